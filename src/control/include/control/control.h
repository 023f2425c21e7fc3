// Program control: the run order from start to end. Start-up reads the
// command line and decides where the text goes; the lookups find COMSPEC and
// the archiver commands; the packet steps get the message file out of the
// packet, and at the end put a reply packet back and clean up; the layout
// step chooses the walk's header layout and writes the hint on it; the
// conference names of NAMES=ON are read from the packet's CONTROL.DAT.
#pragma once

#include <string_view>

#include "control/settings.h"

// The value of the environment entry that begins with name (which ends in
// "="), each entry cut to 255 characters first; empty when none matches.
Text<MaxTextLength> GetEnvValue(std::string_view name);

// "/C " and the command after the first "=" of the first QMAIL.CFG line that
// holds key (upper-cased before the test), or "/C " and fallback.
Text<MaxTextLength> LookupCommand(std::string_view key, std::string_view fallback);

// The value of a QMAIL.CFG setting: what follows the first "=" of the first
// line that holds key (both upper-cased), without the blanks around it;
// empty when no line holds key.
Text<MaxTextLength> LookupSetting(std::string_view key);

// QMAIL.CFG's settings: the archiver commands (PKARC=, PKDEL=, PKXARC=,
// else the defaults), Layout (LAYOUT=STANDARD), LayoutAuto (LAYOUT=AUTO),
// Ansi (ANSI=ON), Qwke (QWKE=ON), Names (NAMES=ON) and OutputText
// (TEXT=UTF-8), each value with blanks around it allowed, in any case;
// never fails. A new setting is one
// field of ConfigSettings and one line here.
ConfigSettings ReadConfigSettings();

// The run order's steps, in the order main calls them. Each ends the
// program itself on the failures it reports. The first ones give their part
// of the run's settings, which main puts together into Run; the steps after
// that read Run.
Text<MaxTextLength> CheckInterpreter();  // COMSPEC's value; it must be set, else exit code 1
void PrintBanner();                      // clears the screen, three lines
ArgumentSettings ReadArguments();        // usage, packet kind, output name and target
Text<MaxTextLength> BuildMemberName(const ArgumentSettings& arguments);  // MESSAGES.DAT, or the packet's name with .MSG
void CheckOutputName();    // the output file must be neither the packet nor the message file
void ExtractMember();      // runs the extract command through COMSPEC
void OpenMessageFile();    // opens the extracted file, skips block 0
// The walk's header layout: with LAYOUT=AUTO the one that finds more
// messages, the usual one on a tie; otherwise QMAIL.CFG's, and the count for
// the hint at the end starts.
HeaderLayout ChooseLayout();
void OpenOutputStream();   // the output file or the standard output
// NAMES=ON in a QWK packet: CONTROL.DAT taken out of the packet by the
// extract command (what it prints not shown) and its conference names read;
// no names, silently, when that fails or the file is damaged. Never fails.
void LoadConferenceNames();
// What the header lines show beyond the header block: QWKE=ON, and the
// names when LoadConferenceNames found any.
HeaderOptions RunHeaderOptions();
// The end-of-run hint on the layout (layout.cpp), for FinishRun: the
// messages of both layouts are counted while the message file is open, and
// the line is written once the output is the console again.
void TallyLayouts();           // no count with LAYOUT=AUTO
bool LayoutHintNamesCounts();  // the other layout would show more messages
void WriteLayoutHint();        // that line, or the one for a walk that found no message
[[noreturn]] void FinishRun();  // closes, restores a reply packet, farewell, exit 0

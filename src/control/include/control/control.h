// Program control: the run order from start to end. Start-up reads the
// command line and decides where the text goes; the lookups find COMSPEC and
// the archiver commands; the packet steps get the message file out of the
// packet, and at the end put a reply packet back and clean up.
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

// Fills AddCommand, DeleteCommand and ExtractCommand, and Layout
// (LAYOUT=STANDARD); never fails.
void LoadArchiverCommands();

// Ansi from QMAIL.CFG: true when the first line holding "ANSI=" has ON after
// its first "=" (blanks around it allowed, any case), and the console's ANSI
// interpreter switched to match; never fails.
void LoadConsoleSettings();

// The run order's steps, in the order main calls them. Each ends the
// program itself on the failures it reports.
void CheckInterpreter();   // COMSPEC must be set, else exit code 1
void PrintBanner();        // clears the screen, three lines
void ReadArguments();      // usage, packet kind, output name and target
void BuildMemberName();    // MESSAGES.DAT, or the packet's name with .MSG
void CheckOutputName();    // the output file must be neither the packet nor the message file
void ExtractMember();      // runs the extract command through COMSPEC
void OpenMessageFile();    // opens the extracted file, skips block 0
void OpenOutputStream();   // the output file or the standard output
[[noreturn]] void FinishRun();  // closes, restores a reply packet, farewell, exit 0

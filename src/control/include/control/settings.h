// The run's settings, decided at start-up. Each start-up step gives its own
// part (COMSPEC's path, the command line's, QMAIL.CFG's, the member name);
// main puts the parts together once, and from then on program control reads
// them through Run. No other layer includes this: the reader is handed what
// it needs as a WalkSettings and the HeaderOptions.
#pragma once

#include "message/message.h"
#include "platform/platform.h"

// What the command line gives.
struct ArgumentSettings {
  Text<MaxTextLength> InputName;   // first argument as typed, ".QWK" added without a "."
  Text<MaxTextLength> OutputName;  // second argument upper-cased, "CON" by default
  bool QwkMode = false;            // true for .QWK, false for .REP
  bool ToFile = false;             // not interactive: no paging, prompts, editing, restore
};

// What QMAIL.CFG gives; each setting is read in ReadConfigSettings
// (config.cpp), and a setting not named there keeps its default here.
struct ConfigSettings {
  Text<MaxTextLength> AddCommand;      // "/C " and the add command (PKARC=)
  Text<MaxTextLength> DeleteCommand;   // "/C " and the delete command (PKDEL=)
  Text<MaxTextLength> ExtractCommand;  // "/C " and the extract command (PKXARC=)
  HeaderLayout Layout = HeaderLayout::Default;  // LAYOUT=STANDARD: the standard one
  bool LayoutAuto = false;             // LAYOUT=AUTO: the walk's layout chosen by ChooseLayout
  bool Ansi = false;                   // ANSI=ON: message text's ANSI sequences act on the screen
  bool Qwke = false;                   // QWKE=ON: leading To:, From:, Subject: lines give the fields whole
  bool Names = false;                  // NAMES=ON: conference names from the packet's CONTROL.DAT
  FileText OutputText = FileText::Pc;  // TEXT=UTF-8: the output file for Linux tools
};

struct RunSettings {
  Text<MaxTextLength> InterpreterPath;  // value of COMSPEC
  ArgumentSettings Arguments;
  ConfigSettings Config;
  Text<MaxTextLength> MemberName;       // the message file inside the packet
};
extern const RunSettings& Run;

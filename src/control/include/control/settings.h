// The run's settings, decided at start-up and read by every layer; written
// only by src/control/.
#pragma once

#include "message/message.h"
#include "platform/platform.h"

struct RunSettings {
  Text<MaxTextLength> InterpreterPath;  // value of COMSPEC
  Text<MaxTextLength> InputName;        // first argument as typed, ".QWK" added without a "."
  Text<MaxTextLength> OutputName;       // second argument upper-cased, "CON" by default
  bool QwkMode = false;       // true for .QWK, false for .REP
  bool ToFile = false;        // not interactive: no paging, prompts, editing, restore
  Text<MaxTextLength> AddCommand;       // "/C " and the add command
  Text<MaxTextLength> DeleteCommand;    // "/C " and the delete command
  Text<MaxTextLength> ExtractCommand;   // "/C " and the extract command
  Text<MaxTextLength> MemberName;       // the message file inside the packet
  HeaderLayout Layout = HeaderLayout::Default;  // LAYOUT=STANDARD in QMAIL.CFG: the standard one
  bool Ansi = false;                    // QMAIL.CFG ANSI=ON: message text's ANSI sequences act on the screen
};
extern const RunSettings& Run;

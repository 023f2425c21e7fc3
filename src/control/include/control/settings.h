// The run's settings, decided at start-up and read by every layer; written
// only by src/control/.
#pragma once

#include "platform/platform.h"

struct RunSettings {
  Text<255> InterpreterPath;  // value of COMSPEC
  Text<255> InputName;        // first argument as typed, ".QWK" added without a "."
  Text<255> OutputName;       // second argument upper-cased, "CON" by default
  bool QwkMode = false;       // true for .QWK, false for .REP
  bool ToFile = false;        // not interactive: no paging, prompts, editing, restore
  Text<255> AddCommand;       // "/C " and the add command
  Text<255> DeleteCommand;    // "/C " and the delete command
  Text<255> ExtractCommand;   // "/C " and the extract command
  Text<255> MemberName;       // the message file inside the packet
};
extern const RunSettings& Run;

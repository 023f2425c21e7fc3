// zib30: the run order, from the first check to the farewell.
#include "control/control.h"
#include "reader/reader.h"

int main(int argc, char** argv) {
  InitArguments(argc, argv);
  InitConsole();
  BindOutputToConsole();
  CheckInterpreter();
  PrintBanner();
  ReadArguments();
  LoadArchiverCommands();
  LoadConsoleSettings();
  BuildMemberName();
  CheckOutputName();
  ExtractMember();
  OpenMessageFile();
  OpenOutputStream();
  WalkMessages(WalkSettings{Run.QwkMode, Run.ToFile, Run.Layout});
  FinishRun();
}

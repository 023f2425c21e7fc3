// zib30: the run order, from the first check to the farewell.
#include "control/control.h"
#include "reader/reader.h"
#include "settings_owner.h"

int main(int argc, char** argv) {
  InitArguments(argc, argv);
  InitConsole();
  BindOutputToConsole();
  RunSettings settings;
  settings.InterpreterPath = CheckInterpreter();
  PrintBanner();
  settings.Arguments = ReadArguments();
  settings.Config = ReadConfigSettings();
  settings.MemberName = BuildMemberName(settings.Arguments);
  RunState = settings;  // the one write; from here on the run's settings are only read
  SetAnsiInterpretation(Run.Config.Ansi);
  CheckOutputName();
  ExtractMember();
  OpenMessageFile();
  HeaderLayout layout = ChooseLayout();
  OpenOutputStream();
  LoadConferenceNames();
  WalkMessages(WalkSettings{Run.Arguments.QwkMode, Run.Arguments.ToFile, layout}, RunHeaderOptions());
  FinishRun();
}

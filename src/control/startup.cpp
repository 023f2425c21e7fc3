// Start-up: the command interpreter must be known, the banner or the usage
// text is shown, the arguments decide the packet kind and where the text
// goes, and the output stream is bound once the message file is open.
// Everything start-up writes goes to the console.
#include "control/control.h"
#include "lines.h"
#include "settings_owner.h"

void WriteLine(std::string_view text) {
  WriteText(text);
  WriteLineEnd();
  EndWrite();
  CheckIo();
}

namespace {

bool StartsWithCon(std::string_view name) { return name.substr(0, 3) == "CON"; }

// The extension: at most three characters after the first ".", upper-cased.
Text<3> Extension(std::string_view name) {
  Text<3> extension;
  std::size_t dot = name.find('.');
  if (dot != std::string_view::npos) Assign(extension, name.substr(dot + 1));
  UpperCase(extension);
  return extension;
}

// A reply packet's message file is named after the packet, so the first "."
// must lie in the packet's own name: one in a directory part would name a
// message file beside that directory.
bool DotInDirectoryPart(std::string_view name) {
  std::size_t slash = name.rfind('/');
  return slash != std::string_view::npos && name.find('.') < slash;
}

}  // namespace

void CheckInterpreter() {
  RunState.InterpreterPath = GetEnvValue("COMSPEC=");
  if (Run.InterpreterPath.Length != 0) return;
  WriteLine("You don't have a 'COMSPEC' in your environment.");
  WriteLine("Something is very wrong.");
  EndProgram(1);
}

void PrintBanner() {
  SetWindow(1, 1, ScreenColumns, ScreenRows);
  ClearWindow();
  WriteLine("ZIB 3.0 - a program to turn QMAIL message files into human-readable text");
  WriteLine("Version 3.0 for Linux.  Reads .QWK and .REP packets through their archivers.");
  WriteLine("");
}

void ReadArguments() {
  if (ArgumentCount() == 0) {
    WriteLine("Usage: zib30 infile outfile");
    WriteLine("");
    WriteLine("See ZIB30.DOC");
    EndProgram(0);
  }
  Assign(RunState.InputName, Argument(1));
  if (Run.InputName.View().find('.') == std::string_view::npos) Append(RunState.InputName, ".QWK");
  Text<3> extension = Extension(Run.InputName.View());
  if (extension.View() == "QWK") {
    RunState.QwkMode = true;
  } else if (extension.View() == "REP" && !DotInDirectoryPart(Run.InputName.View())) {
    RunState.QwkMode = false;
  } else {
    WriteLine("This program will only work on .QWK and .REP files");
    EndProgram(0);
  }
  RunState.ToFile = false;
  Assign(RunState.OutputName, ArgumentCount() >= 2 ? Argument(2) : std::string_view("CON"));
  UpperCase(RunState.OutputName);
  if (Run.OutputName.View() != "CON") {
    RunState.ToFile = true;
    return;
  }
  if (!HaveTerminal()) {
    WriteLine("There is no terminal to show the messages on; name an output file instead.");
    EndProgram(0);
  }
  WriteLine("Press any key to continue");
  SetKeyContext(KeyContext::AnyKey);
  GetKey();
  SetKeyContext(KeyContext::Paging);
  ClearWindow();
}

void CheckOutputName() {
  std::string_view output = Run.OutputName.View();
  if (StartsWithCon(output)) return;  // no file is made
  if (!SameFile(output, Run.InputName.View()) && !SameFile(output, Run.MemberName.View())) return;
  WriteLine("The output file must not be the packet or its message file.");
  EndProgram(0);
}

void OpenOutputStream() {
  if (!StartsWithCon(Run.OutputName.View())) {
    RunState.ToFile = true;
    BindOutputToFile(Run.OutputName.View());
    CheckIo();
  }
  if (!Run.ToFile) BindOutputToStandardOutput();
}

// Start-up: the command interpreter must be known, the banner or the usage
// text is shown, the arguments decide the packet kind and where the text
// goes, and the output stream is bound once the message file is open.
// Everything start-up writes goes to the console.
#include "control/control.h"
#include "lines.h"

void WriteLine(std::string_view text) {
  WriteText(text);
  WriteLineEnd();
  EndWrite();
  CheckIo();
}

namespace {

bool StartsWithCon(std::string_view name) { return name.substr(0, 3) == "CON"; }

// Where the packet's own file name begins: after the last "/".
std::size_t FileNamePart(std::string_view name) {
  std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// The extension: at most three characters after the first "." of the file
// name part, upper-cased; a "." in a directory part is no extension.
Text<3> Extension(std::string_view name) {
  Text<3> extension;
  std::size_t dot = name.find('.', FileNamePart(name));
  if (dot != std::string_view::npos) Assign(extension, name.substr(dot + 1));
  UpperCase(extension);
  return extension;
}

}  // namespace

Text<MaxTextLength> CheckInterpreter() {
  Text<MaxTextLength> interpreter = GetEnvValue("COMSPEC=");
  if (interpreter.Length != 0) return interpreter;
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

ArgumentSettings ReadArguments() {
  if (ArgumentCount() == 0) {
    WriteLine("Usage: zib30 infile outfile");
    WriteLine("");
    WriteLine("See ZIB30.DOC");
    EndProgram(0);
  }
  ArgumentSettings arguments;
  Assign(arguments.InputName, Argument(1));
  std::string_view typed = arguments.InputName.View();
  if (typed.find('.', FileNamePart(typed)) == std::string_view::npos) Append(arguments.InputName, ".QWK");
  Text<3> extension = Extension(arguments.InputName.View());
  if (extension.View() == "QWK") {
    arguments.QwkMode = true;
  } else if (extension.View() == "REP") {
    arguments.QwkMode = false;
  } else {
    WriteLine("This program will only work on .QWK and .REP files");
    EndProgram(0);
  }
  arguments.ToFile = false;
  Assign(arguments.OutputName, ArgumentCount() >= 2 ? Argument(2) : std::string_view("CON"));
  UpperCase(arguments.OutputName);
  if (arguments.OutputName.View() != "CON") {
    arguments.ToFile = true;
    return arguments;
  }
  if (!HaveTerminal()) {
    WriteLine("There is no terminal to show the messages on; name an output file instead.");
    EndProgram(0);
  }
  WriteLine("Press any key to continue");
  SetKeyContext(KeyContext::AnyKey);
  if (GetKey() == 0) GetKey();  // an extended key is one key: its scan code goes with it
  SetKeyContext(KeyContext::Paging);
  ClearWindow();
  return arguments;
}

void CheckOutputName() {
  std::string_view output = Run.Arguments.OutputName.View();
  if (StartsWithCon(output)) return;  // no file is made
  if (!SameFile(output, Run.Arguments.InputName.View()) && !SameFile(output, Run.MemberName.View())) return;
  WriteLine("The output file must not be the packet or its message file.");
  EndProgram(0);
}

// Any name other than "CON" has made ToFile true already.
void OpenOutputStream() {
  if (!StartsWithCon(Run.Arguments.OutputName.View())) {
    BindOutputToFile(Run.Arguments.OutputName.View(), Run.Config.OutputText);
    CheckIo();
  }
  if (!Run.Arguments.ToFile) BindOutputToStandardOutput();
}

// Fuzzes the start-up texts: the environment, the command line (the packet
// and output names), QMAIL.CFG and the files the names meet, through the
// run order's own steps from the COMSPEC check to binding the output, all in
// memory. Each step must do what its rule says, checked against the rule
// written out again here: the interpreter is COMSPEC's value and a missing
// one ends the run with exit code 1; the packet kind, the input, output and
// member names follow from the arguments; each archiver command is "/C " and
// the text after "=" on the first QMAIL.CFG line that holds its key, or the
// default; a run ends early only where its rule ends it, with the exit code
// it gives. Name resolution is checked on a fuzzed name too: it changes only
// the case of a to z, and only to the spelling of an entry that exists.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/control.h"
#include "exit_trap.h"
#include "fuzz_input.h"
#include "platform/platform.h"
#include "console_model.h"
#include "platform_internal.h"
#include "settings_owner.h"
#include "stand_ins.h"

namespace {

enum class Stage { Interpreter, Arguments, Commands, Member, OutputCheck, MessageFile, Output, Done };

struct StartUpRun {
  Stage Reached = Stage::Interpreter;
  RunSettings Parts;            // what the steps gave, as main puts it together
  bool CreateMember = false;    // put the message file there once its name is known
  std::size_t MemberSize = 0;
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_startup: %s\n", what.c_str());
  std::abort();
}

char FlipCase(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperChar(c);
  return upper;
}

std::vector<std::string> Split(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\0') {
      parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

void StartUp(void* context) {
  StartUpRun& run = *static_cast<StartUpRun*>(context);
  run.Reached = Stage::Interpreter;
  run.Parts.InterpreterPath = CheckInterpreter();
  PrintBanner();
  run.Reached = Stage::Arguments;
  run.Parts.Arguments = ReadArguments();
  run.Reached = Stage::Commands;
  run.Parts.Config = ReadConfigSettings();
  run.Reached = Stage::Member;
  run.Parts.MemberName = BuildMemberName(run.Parts.Arguments);
  RunState = run.Parts;
  SetAnsiInterpretation(Run.Config.Ansi);
  run.Reached = Stage::OutputCheck;
  CheckOutputName();
  if (run.CreateMember) {
    std::string name(Run.MemberName.View());
    for (char& c : name) c = FlipCase(c);
    PutFile(name, std::string(run.MemberSize, ' '));
  }
  run.Reached = Stage::MessageFile;
  OpenMessageFile();
  run.Reached = Stage::Output;
  OpenOutputStream();
  run.Reached = Stage::Done;
}

// --- the rules, written out again ---

std::string ExpectedInterpreter(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    std::string cut = entry.substr(0, 255);
    if (cut.compare(0, 8, "COMSPEC=") == 0) return cut.substr(8);
  }
  return {};
}

// What follows the first "=" on the first QMAIL.CFG line that holds key
// once upper-cased: its lines end at CR (an LF right after it skipped) or
// LF, Ctrl-Z or the end ends the file, a line keeps 255 characters.
bool ExpectedValue(const std::string* config, std::string_view key, std::string& value) {
  std::size_t at = 0;
  bool ended = config == nullptr;
  while (!ended && at < config->size() && (*config)[at] != '\x1a') {
    std::string line;
    for (;;) {
      if (at >= config->size() || (*config)[at] == '\x1a') {
        ended = true;
        break;
      }
      char c = (*config)[at++];
      if (c == '\n') break;
      if (c == '\r') {
        if (at < config->size() && (*config)[at] == '\n') ++at;
        break;
      }
      if (line.size() < 255) line += c;
    }
    line = Upper(line);
    if (line.find(key) != std::string::npos) {
      value = line.substr(line.find('=') + 1);
      return true;
    }
  }
  return false;
}

// "/C " and the command QMAIL.CFG gives for key, else the fallback.
std::string ExpectedCommand(const std::string* config, std::string_view key, std::string_view fallback) {
  std::string value;
  if (!ExpectedValue(config, key, value)) value = fallback;
  return ("/C " + value).substr(0, 255);
}

// A setting's value without the blanks and tabs around it.
std::string ExpectedSetting(const std::string* config, std::string_view key) {
  std::string value;
  if (!ExpectedValue(config, key, value)) return {};
  std::size_t first = value.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

void CheckCommands(const RunSettings& given, const std::string* config) {
  struct Expected {
    const Text<255>& Got;
    std::string_view Key;
    std::string_view Fallback;
  };
  const Expected commands[] = {{given.Config.AddCommand, "PKARC=", "PKARC /A"},
                               {given.Config.DeleteCommand, "PKDEL=", "PKARC /D"},
                               {given.Config.ExtractCommand, "PKXARC=", "PKXARC /R"}};
  for (const Expected& command : commands)
    if (command.Got.View() != ExpectedCommand(config, command.Key, command.Fallback))
      Fail("the " + std::string(command.Key) + " command is not what QMAIL.CFG gives");
  if ((given.Config.Layout == HeaderLayout::Standard) != (ExpectedSetting(config, "LAYOUT=") == "STANDARD"))
    Fail("the header layout is not what QMAIL.CFG gives");
  if (given.Config.LayoutAuto != (ExpectedSetting(config, "LAYOUT=") == "AUTO"))
    Fail("LAYOUT=AUTO is not what QMAIL.CFG gives");
  if (given.Config.Ansi != (ExpectedSetting(config, "ANSI=") == "ON")) Fail("the ANSI setting is not what QMAIL.CFG gives");
}

std::string LastComponent(std::string_view name) {
  std::size_t slash = name.rfind('/');
  return Upper(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// The output file is never the packet nor its message file: in the current
// directory a name that is one of theirs but for case ends the run, and only
// a name that could be one of theirs does.
void CheckOutputRule(const StartUpRun& run, int exitCode) {
  const RunSettings& given = run.Parts;
  std::string output = Upper(given.Arguments.OutputName.View());
  if (output.compare(0, 3, "CON") == 0) return;
  auto sameHere = [&output](std::string_view other) {
    return output.find('/') == std::string::npos && other.find('/') == std::string_view::npos && output == Upper(other);
  };
  bool same = sameHere(given.Arguments.InputName.View()) || sameHere(given.MemberName.View());
  bool endedHere = run.Reached == Stage::OutputCheck;
  if (same && !(endedHere && exitCode == 0)) Fail("an output name that is the packet's or its message file's was taken");
  std::string last = LastComponent(output);
  if (endedHere && last != LastComponent(given.Arguments.InputName.View()) && last != LastComponent(given.MemberName.View()))
    Fail("an output name of another file was refused");
}

// The arguments' rules: true when the run must go on past them.
bool CheckArguments(const RunSettings& given) {
  if (ArgumentCount() == 0) return false;
  std::string input(Argument(1).substr(0, 255));
  // The file name part: after the last "/".
  std::size_t part = input.rfind('/') == std::string::npos ? 0 : input.rfind('/') + 1;
  if (input.find('.', part) == std::string::npos) input = (input + ".QWK").substr(0, 255);
  // A name of 255 characters with no "." keeps none after ".QWK" is joined
  // to it, and then it has no extension at all.
  std::size_t dot = input.find('.', part);
  std::string extension = dot == std::string::npos ? "" : Upper(input.substr(dot + 1, 3));
  if (extension != "QWK" && extension != "REP") return false;
  std::string output = Upper(ArgumentCount() >= 2 ? Argument(2).substr(0, 255) : "CON");
  if (output == "CON") return false;  // no terminal: the run ends there
  if (given.Arguments.InputName.View() != input) Fail("the input name is not the first argument as the rule gives it");
  if (given.Arguments.QwkMode != (extension == "QWK")) Fail("the packet kind does not follow the extension");
  if (given.Arguments.OutputName.View() != output || !given.Arguments.ToFile) Fail("the output name is not the second argument upper-cased");
  return true;
}

void CheckMemberName(const RunSettings& given) {
  std::string input(given.Arguments.InputName.View());
  std::size_t part = input.rfind('/') == std::string::npos ? 0 : input.rfind('/') + 1;
  std::string member =
      given.Arguments.QwkMode ? "MESSAGES.DAT" : (input.substr(0, input.find('.', part) + 1) + "MSG").substr(0, 255);
  if (member.find(':') != std::string::npos) member = member.substr(member.find(':') + 1);
  if (given.MemberName.View() != member) Fail("the member name is not what the packet's name gives");
}

// Resolution changes nothing but the case of a to z, and a component only to
// the spelling of an entry that exists.
void CheckResolution(std::string_view name) {
  std::array<char, MaxPathLength> out;
  std::size_t length = ResolveName(name, out);
  std::string_view resolved(out.data(), length);
  if (name.size() < MaxPathLength - 1 && length != name.size()) Fail("resolution changed a name's length");
  if (std::string_view(out.data()).size() != length && name.find('\0') == std::string_view::npos)
    Fail("resolution's result is not terminated at its length");
  for (std::size_t i = 0; i < length; ++i) {
    if (UpperChar(resolved[i]) != UpperChar(name[i])) Fail("resolution changed more than the case of a to z");
    if (resolved[i] == name[i]) continue;
    std::size_t end = resolved.find('/', i);
    if (FindFile(resolved.substr(0, end)) == nullptr) Fail("resolution gave a spelling no entry has");
    i = end == std::string_view::npos ? length : end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  int flags = static_cast<int>(in.Number(0, 255));
  std::vector<std::string> environment = Split(in.Bytes(1024));
  std::vector<std::string> arguments = Split(in.Bytes(600));
  std::string config(in.Bytes(10000));
  std::string directory(in.Bytes(64));
  std::string name(in.Rest());

  ResetStandIns();
  if ((flags & 1) != 0) PutFile((flags & 2) != 0 ? "qmail.cfg" : "QMAIL.CFG", config);
  // A directory spelled as QMAIL.CFG would stand in its way; that case is
  // the readers' own tests'.
  if (!directory.empty() && directory.find('\0') == std::string::npos && Upper(StandInName(directory)) != "QMAIL.CFG")
    PutFile(directory, {}, true);
  StartUpRun run;
  run.CreateMember = (flags & 4) != 0;
  run.MemberSize = (flags & 8) != 0 ? 3 * BlockSize : 100;

  std::vector<char*> argv{const_cast<char*>("zib30")};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (std::string& entry : environment)
    if (!entry.empty()) env.push_back(entry.data());
  env.push_back(nullptr);
  InitArguments(static_cast<int>(argv.size() - 1), argv.data());
  StartConsoleForTest(-1, TerminalStandIn, true);
  BindOutputToConsole();

  char** saved = environ;
  environ = env.data();
  int exitCode = RunGuarded(StartUp, &run);
  environ = saved;
  if (BlockFileIsOpen()) CloseBlockFile();
  if (OutputStreamDestination() == OutputDestination::File) CloseOutput();
  TakeIoError();

  std::vector<std::string> present;
  for (char* entry : env)
    if (entry != nullptr) present.emplace_back(entry);
  std::string interpreter = ExpectedInterpreter(present);
  std::string code = std::to_string(exitCode);
  if (interpreter.empty()) {
    if (run.Reached != Stage::Interpreter || exitCode != 1) Fail("no COMSPEC, yet the run did not end with 1: " + code);
    return 0;
  }
  if (run.Parts.InterpreterPath.View() != interpreter) Fail("the interpreter is not COMSPEC's value");
  if (run.Reached == Stage::Interpreter) Fail("a run with a COMSPEC ended at its check: " + code);
  bool goesOn = CheckArguments(run.Parts);
  if (!goesOn) {
    if (run.Reached != Stage::Arguments || exitCode != 0) Fail("the arguments did not end the run as they should: " + code);
    return 0;
  }
  if (run.Reached == Stage::Arguments || run.Reached == Stage::Commands || run.Reached == Stage::Member)
    Fail("the run ended where nothing may end it: " + code);
  // QMAIL.CFG as the run read it (the output file may have replaced it since).
  CheckCommands(run.Parts, (flags & 1) != 0 ? &config : nullptr);
  CheckMemberName(run.Parts);
  CheckOutputRule(run, exitCode);
  if (run.Reached == Stage::OutputCheck) return 0;
  if (run.Reached == Stage::MessageFile && exitCode != 0 && exitCode != ErrorShortRead)
    Fail("opening the message file ended the run with " + code);
  if (run.Reached == Stage::Output && exitCode != ENOENT && exitCode != EISDIR && exitCode != ENOTDIR)
    Fail("creating the output file ended the run with " + code);
  if (run.Reached == Stage::Done && exitCode != -1) Fail("the run ended after its start-up with " + code);
  CheckResolution(name);
  CheckResolution(run.Parts.Arguments.OutputName.View());
  return 0;
}

// RunCommand as the viewer uses it: the interpreter started with the tail,
// cut to 126 characters, as its one argument, standard input /dev/null, the
// environment passed on, standard output and standard error arriving through
// the console's standard-output path in the order they were written, and
// CommandError 0 for any started program but the errno of a failed start.
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

namespace {

using zibtest::ReadFile;
using zibtest::RunProgram;
using zibtest::RunResult;
using zibtest::TempDir;

struct Outcome {
  RunResult run;                              // the runner: output and report
  std::map<std::string, std::string> record;  // what the stand-in recorded
};

// RunCommand(path, tail) in the runner, the stand-in recording into dir.
Outcome RunInRunner(const TempDir& dir, const std::string& path, const std::string& tail,
            std::vector<std::string> env = {}) {
  env.push_back("RECORD_FILE=" + dir.File("record"));
  Outcome out;
  out.run = RunProgram({COMMAND_RUNNER, path, tail}, dir.Path(), env);
  std::string text = ReadFile(dir.File("record"));
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string line = text.substr(start, nl - start);
    std::size_t eq = line.find('=');
    out.record[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

std::string Report(int result, int status) {
  return "result=" + std::to_string(result) + " status=" + std::to_string(status) + "\n";
}

TEST(RunCommand, PassesTheTailCutTo126CharactersAsOneArgument) {
  std::string longTail = "/C PKXARC /R " + std::string(150, 'A') + ".QWK MESSAGES.DAT";
  struct Case { std::string tail, received; } cases[] = {
      {"/C PKXARC /R MYBBS.QWK MESSAGES.DAT", "/C PKXARC /R MYBBS.QWK MESSAGES.DAT"},
      {longTail, longTail.substr(0, 126)},
      {std::string(126, 'b'), std::string(126, 'b')},
      {"", ""},
      {"  two  blanks ; $(x) ", "  two  blanks ; $(x) "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    TempDir dir;
    Outcome out = RunInRunner(dir, RECORD_ARGS, c.tail, {"RECORD_MARK=passed on"});
    EXPECT_EQ(out.run.Errors, Report(0, 0));
    EXPECT_EQ(out.record["argc"], "2");
    EXPECT_EQ(out.record["arg0"], RECORD_ARGS);
    EXPECT_EQ(out.record["arg1"], c.received);
    EXPECT_EQ(out.record["stdin"], "null");
    EXPECT_EQ(out.record["mark"], "passed on");
  }
}

TEST(RunCommand, AStartedProgramIsSuccessWhateverItsExitStatus) {
  struct Case { std::string env; int status; } cases[] = {
      {"RECORD_STATUS=0", 0},
      {"RECORD_STATUS=3", 3},
      {"RECORD_STATUS=255", 255},
      // The runner ignores SIGTERM; the command gets the default back.
      {"RECORD_SIGNAL=15", 128 + 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    TempDir dir;
    Outcome out = RunInRunner(dir, RECORD_ARGS, "/C X", {c.env});
    EXPECT_EQ(out.run.ExitCode, 0);
    EXPECT_EQ(out.run.Errors, Report(0, c.status));
  }
}

TEST(RunCommand, AFailedStartGivesItsErrorNumber) {
  TempDir dir;
  zibtest::WriteFile(dir.File("plain"), "#!/bin/sh\necho should not run\n");
  chmod(dir.File("plain").c_str(), 0644);
  struct Case { std::string path; int error; } cases[] = {
      {dir.File("missing"), 2},           // ENOENT
      {"/nonexistent/dir/zibcmd", 2},     // ENOENT
      {dir.File("plain"), 13},            // EACCES: not executable
      {dir.Path(), 13},                   // EACCES: a directory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Outcome out = RunInRunner(dir, c.path, "/C X");
    EXPECT_EQ(out.run.ExitCode, 0);
    EXPECT_EQ(out.run.Output, "");
    EXPECT_EQ(out.run.Errors, Report(c.error, -1));
  }
}

TEST(RunCommand, OutputAndErrorsArriveThroughStandardOutputInOrder) {
  TempDir dir;
  Outcome out = RunInRunner(dir, RECORD_ARGS, "/C X", {"RECORD_OUTPUT=1", "RECORD_STATUS=1"});
  EXPECT_EQ(out.run.Output, "one\ntwo\r\n" + std::string(200000, 'x') + "three");
  EXPECT_EQ(out.run.Errors, Report(0, 1));
}

}  // namespace

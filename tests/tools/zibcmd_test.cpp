// zibcmd as COMSPEC runs it: the command word found ignoring case in its
// own directory and then on PATH but never in the current directory, the
// words passed on literally with no shell between, the exit status passed
// back, and "Bad command or file name" for a command that is not there.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

namespace {

using zibtest::Program;
using zibtest::RunProgram;
using zibtest::RunResult;
using zibtest::TempDir;
using zibtest::WriteFile;

// A stand-in command: prints its name tag and then each argument on a line
// of its own, and exits with the given status.
void WriteRecorder(const std::string& path, const std::string& tag, int status = 0) {
  WriteFile(path, "#!/bin/sh\necho " + tag + "\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\nexit " +
                      std::to_string(status) + "\n");
  chmod(path.c_str(), 0755);
}

RunResult Zibcmd(const TempDir& dir, const std::vector<std::string>& words, const std::string& path) {
  std::vector<std::string> argv = {Program("zibcmd")};
  argv.insert(argv.end(), words.begin(), words.end());
  return RunProgram(argv, dir.Path(), {"PATH=" + path});
}

TEST(Zibcmd, FindsTheCommandIgnoringCaseInItsOwnDirectoryBeforePath) {
  // An impostor pkxarc on PATH is not the one run: zibcmd's own directory,
  // where the archivers are installed, comes first.
  TempDir dir;
  std::filesystem::create_directory(dir.File("bin"));
  WriteRecorder(dir.File("bin/pkxarc"), "impostor");
  for (const char* word : {"PKXARC", "pkxarc", "PkXarc.EXE"}) {
    SCOPED_TRACE(word);
    RunResult r = Zibcmd(dir, {std::string("/C ") + word}, dir.File("bin"));
    EXPECT_EQ(r.ExitCode, 2);  // pkxarc's own usage status
    EXPECT_NE(r.Errors.find("usage: pkxarc"), std::string::npos) << r.Errors;
    EXPECT_EQ(r.Output, "");
  }
}

TEST(Zibcmd, SearchesPathInOrderIgnoringCase) {
  TempDir dir;
  for (const char* sub : {"one", "two"}) std::filesystem::create_directory(dir.File(sub));
  WriteRecorder(dir.File("two/Recorder"), "two");
  WriteRecorder(dir.File("two/RECORDER"), "two-upper");
  WriteFile(dir.File("one/recorder"), "not executable");
  WriteRecorder(dir.File("two/Tool"), "tool-capital");
  WriteRecorder(dir.File("two/tool"), "tool-lower");
  std::string path = dir.File("none") + ":" + dir.File("one") + ":" + dir.File("two");
  struct Case { const char* word; const char* tag; } cases[] = {
      {"Recorder", "two"},        // the exact name first
      {"recorder", "two-upper"},  // else the first spelling in byte order
      {"RECORDER.COM", "two-upper"},
      {"TOOL", "tool-lower"},     // the name in lower case before the other spellings
      {"Tool", "tool-capital"},
      {"TOOL.EXE", "tool-capital"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    RunResult r = Zibcmd(dir, {std::string("/C ") + c.word + " x"}, path);
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_EQ(r.Output, std::string(c.tag) + "\nx\n");
  }
}

TEST(Zibcmd, NeverLooksInTheCurrentDirectory) {
  TempDir dir;
  WriteRecorder(dir.File("recorder"), "cwd");
  for (const char* path : {"", ":", ".", "::/nonexistent", "./"}) {
    SCOPED_TRACE(std::string("PATH=") + path);
    RunResult r = Zibcmd(dir, {"/C recorder"}, path);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Output, "");
    EXPECT_EQ(r.Errors, "Bad command or file name\r\n");
  }
  // A word with "/" is a path, and may name the current directory.
  RunResult r = Zibcmd(dir, {"/C ./recorder"}, "");
  EXPECT_EQ(r.ExitCode, 0) << r.Errors;
  EXPECT_EQ(r.Output, "cwd\n");
}

TEST(Zibcmd, PassesWordsLiterallyWhateverTheirCharacters) {
  TempDir dir;
  WriteRecorder(dir.File("recorder"), "rec");
  std::vector<std::string> words = {"a;b", "$(x)", "`x`", "'q'", "\"d\"", "*", "x|y", "m>n", "%PATH%", "&&", "~"};
  std::string line = "/C recorder";
  std::string expected = "rec\n";
  for (const std::string& w : words) {
    line += " " + w;
    expected += w + "\n";
  }
  // One argument holding the whole line, as RunCommand passes it.
  RunResult r = Zibcmd(dir, {line}, dir.Path());
  EXPECT_EQ(r.ExitCode, 0) << r.Errors;
  EXPECT_EQ(r.Output, expected);
  // The words as separate arguments, split again at blanks.
  r = Zibcmd(dir, {"/c", "recorder  a;b\t$(x)", "", "*"}, dir.Path());
  EXPECT_EQ(r.ExitCode, 0) << r.Errors;
  EXPECT_EQ(r.Output, "rec\na;b\n$(x)\n*\n");
}

TEST(Zibcmd, RunsTheArchiverOnAPacketWhoseNameAShellWouldInterpret) {
  for (const char* packet : {"a;b.QWK", "$(x).QWK", "*.QWK", "-r.QWK"}) {
    SCOPED_TRACE(packet);
    TempDir dir;
    ASSERT_TRUE(zibtest::MakeZip(dir.File(packet), {{"messages.dat", "the messages"}}));
    RunResult r = Zibcmd(dir, {std::string("/C PKXARC /R ") + packet + " MESSAGES.DAT"}, "/usr/bin:/bin");
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_EQ(zibtest::ReadFile(dir.File("MESSAGES.DAT")), "the messages");
  }
}

// How many programs the dynamic loader started in a run with LD_DEBUG=files:
// it writes one "transferring control" line for each.
int ProgramStarts(const std::string& errors) {
  int starts = 0;
  for (std::size_t at = errors.find("transferring control:"); at != std::string::npos;
       at = errors.find("transferring control:", at + 1))
    ++starts;
  return starts;
}

TEST(Zibcmd, RunsAnArchiverThatIsItsOwnFileWithoutStartingItAgain) {
  // The archivers beside zibcmd are other names of its file (hard links)
  // and run in zibcmd's process; a copy is another file, started as a
  // program of its own. Both come to the same.
  for (bool linked : {true, false}) {
    SCOPED_TRACE(linked ? "hard link" : "copy");
    TempDir dir;
    std::filesystem::create_directory(dir.File("bin"));
    std::filesystem::copy_file(Program("zibcmd"), dir.File("bin/zibcmd"));
    if (linked) std::filesystem::create_hard_link(dir.File("bin/zibcmd"), dir.File("bin/pkxarc"));
    else std::filesystem::copy_file(dir.File("bin/zibcmd"), dir.File("bin/pkxarc"));
    ASSERT_TRUE(zibtest::MakeZip(dir.File("P.QWK"), {{"MESSAGES.DAT", "the messages"}}));
    for (const char* word : {"PKXARC", "pkxarc.exe"}) {
      SCOPED_TRACE(word);
      std::filesystem::remove(dir.File("MESSAGES.DAT"));
      RunResult r = RunProgram({dir.File("bin/zibcmd"), std::string("/C ") + word + " /R P.QWK MESSAGES.DAT"},
                               dir.Path(), {"PATH=/usr/bin:/bin", "LD_DEBUG=files"});
      EXPECT_EQ(r.ExitCode, 0) << r.Errors;
      EXPECT_EQ(zibtest::ReadFile(dir.File("MESSAGES.DAT")), "the messages");
      EXPECT_EQ(ProgramStarts(r.Errors), linked ? 1 : 2) << r.Errors;
    }
    // Its failures and usage are the archiver's own either way.
    RunResult r = RunProgram({dir.File("bin/zibcmd"), "/C pkxarc /R NONE.QWK MESSAGES.DAT"}, dir.Path(),
                             {"PATH=/usr/bin:/bin"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Errors, "pkxarc: NONE.QWK: no such packet\r\n");
    r = RunProgram({dir.File("bin/zibcmd"), "/C pkxarc"}, dir.Path(), {"PATH=/usr/bin:/bin"});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Errors.find("usage: pkxarc /R PACKET MEMBER"), std::string::npos) << r.Errors;
  }
  // The build's own archivers are such names too.
  TempDir dir;
  ASSERT_TRUE(zibtest::MakeZip(dir.File("P.QWK"), {{"MESSAGES.DAT", "the messages"}}));
  RunResult r = RunProgram({Program("zibcmd"), "/C pkxarc /R P.QWK MESSAGES.DAT"}, dir.Path(),
                           {"PATH=/usr/bin:/bin", "LD_DEBUG=files"});
  EXPECT_EQ(r.ExitCode, 0) << r.Errors;
  EXPECT_EQ(ProgramStarts(r.Errors), 1) << r.Errors;
}

TEST(Zibcmd, ExitsWithTheCommandsStatus) {
  TempDir dir;
  for (int status : {0, 1, 7, 255}) {
    SCOPED_TRACE(status);
    WriteRecorder(dir.File("cmd"), "c", status);
    EXPECT_EQ(Zibcmd(dir, {"/C CMD"}, dir.Path()).ExitCode, status);
  }
}

TEST(Zibcmd, CommandsThatCannotRun) {
  TempDir dir;
  WriteFile(dir.File("plain"), "not a program");
  WriteFile(dir.File("script"), "#!/nonexistent/interpreter\n");
  chmod(dir.File("script").c_str(), 0755);
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string errors;  // the start of standard error
  } cases[] = {
      {{"/C NOSUCHCOMMAND /R X"}, 1, "Bad command or file name\r\n"},
      {{"/C /nonexistent/pkxarc"}, 1, "Bad command or file name\r\n"},
      {{"/C " + dir.File("plain")}, 126, "zibcmd: cannot run " + dir.File("plain") + ": Permission denied"},
      {{"/C " + dir.File("script")}, 126, "zibcmd: cannot run " + dir.File("script") + ": "},
      {{"PKXARC /R X Y"}, 2, "usage: zibcmd /C"},
      {{}, 2, "usage: zibcmd /C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.empty() ? "(nothing)" : c.words[0]);
    RunResult r = Zibcmd(dir, c.words, "/usr/bin:/bin");
    EXPECT_EQ(r.ExitCode, c.status);
    EXPECT_EQ(r.Errors.substr(0, c.errors.size()), c.errors);
  }
}

}  // namespace

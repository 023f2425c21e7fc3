// Start-up as a user meets it: COMSPEC, the banner and usage, the packet
// name's extension, the output target. Runs without a terminal use
// RunProgram (console text then reaches standard output as plain bytes);
// the key wait of a screen run is checked in tmux.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "support/testsupport.h"

using zibtest::FileExists;
using zibtest::Program;
using zibtest::ReadFile;
using zibtest::RunProgram;
using zibtest::TempDir;
using zibtest::WriteFile;

namespace {

const std::string Banner =
    "ZIB 3.0 - a program to turn QMAIL message files into human-readable text\r\n";

// A stand-in interpreter that records each command tail it is given.
std::string MakeRecorder(const TempDir& dir) {
  std::string path = dir.File("recorder.sh");
  WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/commands.log\"\n");
  chmod(path.c_str(), 0755);
  return path;
}

std::string OnlyBlockZero() { return zibtest::MakeBlockZero(); }

// Runs zib30 with the arguments and gives what it wrote after the banner's
// three lines; the run must end with exit code 0.
std::string AfterTheBanner(const std::vector<std::string>& args, const TempDir& dir, const std::string& recorder) {
  std::vector<std::string> argv = {Program("zib30")};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = RunProgram(argv, dir.Path(), {"COMSPEC=" + recorder});
  EXPECT_EQ(r.ExitCode, 0);
  if (r.Output.substr(0, Banner.size()) != Banner) return "(no banner) " + r.Output;
  std::size_t third = r.Output.find("\r\n\r\n");
  if (third == std::string::npos) return "(no banner's third line) " + r.Output;
  return r.Output.substr(third + 4);
}

// The names in the directory, sorted.
std::vector<std::string> Entries(const TempDir& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.Path().c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(StartUp, MissingOrEmptyComspecEndsWithExitCode1) {
  TempDir dir;
  for (const char* env : {"COMSPEC", "COMSPEC="}) {
    SCOPED_TRACE(env);
    auto r = RunProgram({Program("zib30"), "MYBBS.QWK"}, dir.Path(), {env});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Output,
              "You don't have a 'COMSPEC' in your environment.\r\nSomething is very wrong.\r\n");
  }
}

TEST(StartUp, MissingComspecOnATerminalLeavesTheScreenAsItWas) {
  TempDir dir;
  zibtest::Tmux tmux("echo 'ALREADY ON THE SCREEN'; " + zibtest::ShellQuote(Program("zib30")) + " MYBBS.QWK",
                     dir.Path(), {"COMSPEC"});
  EXPECT_EQ(tmux.WaitExit(), 1);
  ASSERT_TRUE(tmux.WaitFor("Something is very wrong.")) << tmux.ScreenText();
  std::vector<std::string> rows = tmux.Screen();
  EXPECT_EQ(rows[0], "ALREADY ON THE SCREEN") << "the screen is not cleared";
  EXPECT_EQ(rows[1], "You don't have a 'COMSPEC' in your environment.");
  EXPECT_EQ(rows[2], "Something is very wrong.");
}

TEST(StartUp, UsageAndRejectedNames) {
  TempDir dir;
  std::string recorder = MakeRecorder(dir);
  struct Case {
    std::vector<std::string> args;
    std::string after;  // what follows the banner's three lines
  } cases[] = {
      {{}, "Usage: zib30 infile outfile\r\n\r\nSee ZIB30.DOC\r\n"},
      {{"MYBBS.QW"}, "This program will only work on .QWK and .REP files\r\n"},
      {{"..\\MYBBS.QWK"}, "This program will only work on .QWK and .REP files\r\n"},
      {{"C:\\BBS.1\\MYBBS.QWK"}, "This program will only work on .QWK and .REP files\r\n"},
      {{"MYBBS.TXT", "OUT.TXT"}, "This program will only work on .QWK and .REP files\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no argument" : c.args[0]);
    EXPECT_EQ(AfterTheBanner(c.args, dir, recorder), c.after);
    EXPECT_FALSE(FileExists(dir.File("commands.log"))) << "nothing is extracted";
  }
}

TEST(StartUp, PacketNamesAndOutputTargets) {
  struct Case {
    std::vector<std::string> args;
    std::string command;   // the extraction line the interpreter receives ("" for none)
    std::string created;   // the output file made ("" for none)
    bool textOnConsole;    // the message text reached the console
  } cases[] = {
      {{"MYBBS", "out.txt"}, "/C PKXARC /R MYBBS.QWK MESSAGES.DAT", "OUT.TXT", false},
      {{"MYBBS.QWKZ", "OUT.TXT"}, "/C PKXARC /R MYBBS.QWKZ MESSAGES.DAT", "OUT.TXT", false},
      {{"mybbs.rep", "x.txt"}, "/C PKXARC /R mybbs.rep mybbs.MSG", "X.TXT", false},
      {{"A:MYBBS.REP", "x.txt"}, "/C PKXARC /R A:MYBBS.REP MYBBS.MSG", "X.TXT", false},
      {{"MYBBS.QWK", "CON:"}, "/C PKXARC /R MYBBS.QWK MESSAGES.DAT", "", true},
      {{"MYBBS.QWK", "CONTENTS.TXT"}, "/C PKXARC /R MYBBS.QWK MESSAGES.DAT", "", true},
      {{"MYBBS.QWK", "out.txt", "third"}, "/C PKXARC /R MYBBS.QWK MESSAGES.DAT", "OUT.TXT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    TempDir dir;
    std::string recorder = MakeRecorder(dir);
    zibtest::HeaderFields fields;
    fields.Subject = "HELLO THERE";
    std::string file = OnlyBlockZero() + zibtest::MakeMessage(fields, "Body line\n");
    std::string member = c.args[0].find(".rep") != std::string::npos   ? "mybbs.MSG"
                         : c.args[0].find("REP") != std::string::npos ? "MYBBS.MSG"
                                                                       : "MESSAGES.DAT";
    WriteFile(dir.File(member), file);
    std::vector<std::string> argv = {Program("zib30")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = RunProgram(argv, dir.Path(), {"COMSPEC=" + recorder});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(ReadFile(dir.File("commands.log")), c.command + "\n");
    if (!c.created.empty()) {
      EXPECT_NE(ReadFile(dir.File(c.created)).find("Subj: HELLO THERE"), std::string::npos);
    }
    EXPECT_EQ(r.Output.find("Subj: HELLO THERE") != std::string::npos, c.textOnConsole);
    EXPECT_FALSE(FileExists(dir.File("CON:")));
    EXPECT_FALSE(FileExists(dir.File("CONTENTS.TXT")));
    EXPECT_FALSE(FileExists(dir.File(member))) << "the extracted file is deleted at the end";
    EXPECT_NE(r.Output.find("Thank you for using Zibview.  I hope you found it useful.\r\n"),
              std::string::npos);
  }
}

TEST(StartUp, ScreenRunWithoutTerminalSaysSoBeforeExtracting) {
  TempDir dir;
  std::string recorder = MakeRecorder(dir);
  auto r = RunProgram({Program("zib30"), "MYBBS.QWK", "con"}, dir.Path(), {"COMSPEC=" + recorder});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_NE(r.Output.find("There is no terminal"), std::string::npos) << r.Output;
  EXPECT_EQ(r.Output.find("Press any key"), std::string::npos);
  EXPECT_FALSE(FileExists(dir.File("commands.log")));
}

TEST(StartUp, OutputFileThatCannotBeCreatedIsARunTimeError) {
  TempDir dir;
  std::string recorder = MakeRecorder(dir);
  WriteFile(dir.File("MESSAGES.DAT"), OnlyBlockZero());
  auto r = RunProgram({Program("zib30"), "MYBBS.QWK", "NODIR/OUT.TXT"}, dir.Path(),
                      {"COMSPEC=" + recorder});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_TRUE(::testing::internal::RE::PartialMatch(r.Output, "Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n$"))
      << r.Output;
  EXPECT_TRUE(FileExists(dir.File("MESSAGES.DAT"))) << "the extracted file stays";
}

TEST(StartUp, ConWaitsForAKeyThenClearsTheScreen) {
  TempDir dir;
  std::string recorder = MakeRecorder(dir);
  zibtest::HeaderFields fields;
  fields.Subject = "FIRST ONE";
  WriteFile(dir.File("MESSAGES.DAT"), OnlyBlockZero() + zibtest::MakeMessage(fields, "Hello\n"));
  zibtest::Tmux tmux(zibtest::ShellQuote(Program("zib30")) + " MYBBS con", dir.Path(),
                     {"COMSPEC=" + recorder});
  ASSERT_TRUE(tmux.WaitFor("Press any key to continue")) << tmux.ScreenText();
  std::vector<std::string> rows = tmux.Screen();
  EXPECT_EQ(rows[0], "ZIB 3.0 - a program to turn QMAIL message files into human-readable text");
  EXPECT_EQ(rows[2], "");
  EXPECT_EQ(rows[3], "Press any key to continue");
  EXPECT_FALSE(FileExists(dir.File("commands.log"))) << "nothing happens before the key";
  tmux.SendKeys({"x"});
  ASSERT_TRUE(tmux.WaitFor("Subj: FIRST ONE")) << tmux.ScreenText();
  EXPECT_EQ(tmux.Screen()[3], "Subj: FIRST ONE");
  tmux.SendKeys({"n"});
  EXPECT_EQ(tmux.WaitExit(), 0);
  EXPECT_EQ(ReadFile(dir.File("commands.log")), "/C PKXARC /R MYBBS.QWK MESSAGES.DAT\n");
}

// An output that is the packet or the message file would destroy what the
// run reads: it is refused before anything is extracted or created, the
// packet untouched. Names are compared as they resolve (ignoring case, "./",
// links), so every spelling of the same file is caught.
TEST(StartUp, AnOutputThatIsThePacketOrItsMessageFileIsRefused) {
  struct Case {
    const char* name;
    std::string packet;                // made in the directory
    std::vector<std::string> args;
    std::string leftover;              // a message file already there ("" for none)
    std::string link;                  // a hard link to the packet made under this name
    std::string symlinkTo = "";        // the output is made a symbolic link to this name
    std::string thenTo = "";           // and that name a symbolic link to this one
  } cases[] = {
      {"the packet in other case", "DEMO.QWK", {"DEMO.QWK", "demo.qwk"}, "", ""},
      {"the packet through ./", "DEMO.QWK", {"DEMO.QWK", "./Demo.Qwk"}, "", ""},
      {"a hard link to the packet", "DEMO.QWK", {"DEMO.QWK", "OTHER.TXT"}, "", "OTHER.TXT"},
      {"a reply packet as its own output", "demo.rep", {"demo.rep", "DEMO.REP"}, "", ""},
      {"the message file before it is extracted", "DEMO.QWK", {"DEMO.QWK", "messages.dat"}, "", ""},
      {"the message file left from a run before", "DEMO.QWK", {"DEMO.QWK", "./MESSAGES.DAT"}, "MESSAGES.DAT", ""},
      {"a reply packet's message file", "DEMO.REP", {"DEMO.REP", "DEMO.MSG"}, "", ""},
      {"a reply packet's message file in other case", "demo.rep", {"demo.rep", "Demo.Msg"}, "", ""},
      {"a link to the message file, which is not there yet", "DEMO.QWK", {"DEMO.QWK", "OUT.TXT"}, "", "",
       "MESSAGES.DAT"},
      {"a link to a link to the message file", "DEMO.QWK", {"DEMO.QWK", "OUT.TXT"}, "", "", "LINK.TXT",
       "MESSAGES.DAT"},
  };
  const std::string refused = "The output file must not be the packet or its message file.\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string recorder = MakeRecorder(dir);
    WriteFile(dir.File(c.packet), "the packet's bytes");
    if (!c.leftover.empty()) WriteFile(dir.File(c.leftover), "left over");
    if (!c.link.empty()) {
      ASSERT_EQ(link(dir.File(c.packet).c_str(), dir.File(c.link).c_str()), 0);
    }
    if (!c.symlinkTo.empty()) {
      ASSERT_EQ(symlink(c.symlinkTo.c_str(), dir.File(c.args[1]).c_str()), 0);
    }
    if (!c.thenTo.empty()) {
      ASSERT_EQ(symlink(c.thenTo.c_str(), dir.File(c.symlinkTo).c_str()), 0);
    }
    EXPECT_EQ(AfterTheBanner(c.args, dir, recorder), refused);
    EXPECT_FALSE(FileExists(dir.File("commands.log"))) << "nothing is extracted";
    EXPECT_EQ(ReadFile(dir.File(c.packet)), "the packet's bytes");
    if (!c.leftover.empty()) {
      EXPECT_EQ(ReadFile(dir.File(c.leftover)), "left over");
    }
    std::vector<std::string> expected = {c.packet, "recorder.sh"};
    if (!c.leftover.empty()) expected.push_back(c.leftover);
    if (!c.link.empty()) expected.push_back(c.link);
    if (!c.symlinkTo.empty()) expected.push_back(c.args[1]);
    if (!c.thenTo.empty()) expected.push_back(c.symlinkTo);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(dir), expected) << "nothing is created";
  }
}

// The extension is taken from the packet's own file name (after the last
// "/"), whatever the directories are called, and a reply packet's message
// file is named from that part, beside the packet. Each row is read through
// the shipped interpreter and archivers, to a file and on the screen; the
// user's files named like a directory are never touched, and the message
// file is gone at the end.
TEST(StartUp, PacketNamesInDirectoriesWithADot) {
  struct Row {
    std::string packet;   // made under this name
    std::string typed;    // the first argument
    std::string member;   // the message file, where the run leaves it
  } rows[] = {
      {"BBS.QWK", "./BBS.QWK", "MESSAGES.DAT"},
      {"mail.d/BBS.QWK", "mail.d/BBS.QWK", "MESSAGES.DAT"},
      {"mail.d/BBS.QWK", "mail.d/BBS", "MESSAGES.DAT"},
      {"BBS.REP", "./BBS.REP", "BBS.MSG"},
      {"sub.rep/BBS.REP", "sub.rep/BBS.REP", "sub.rep/BBS.MSG"},
      {"mail.rep_archive/x.y/BBS.rep", "mail.rep_archive/x.y/BBS.rep", "mail.rep_archive/x.y/BBS.MSG"},
  };
  for (const Row& row : rows) {
    for (bool screen : {false, true}) {
      SCOPED_TRACE(row.typed + (screen ? " on the screen" : " to a file"));
      TempDir dir;
      for (const char* sub : {"mail.d", "sub.rep", "mail.rep_archive", "mail.rep_archive/x.y"})
        mkdir(dir.File(sub).c_str(), 0755);
      for (const char* own : {"mail.MSG", "sub.MSG", "mail.d.MSG", "MESSAGES.DAT.MSG"})
        WriteFile(dir.File(own), "the user's own file");
      bool reply = row.member != "MESSAGES.DAT";
      std::string base = row.member.substr(row.member.rfind('/') + 1);
      zibtest::HeaderFields fields = reply ? zibtest::ReplyFields("12", "JOHN SMITH", "FROM A DOTTED DIRECTORY")
                                           : zibtest::HeaderFields{};
      fields.Subject = "FROM A DOTTED DIRECTORY";
      std::string file = OnlyBlockZero() + zibtest::MakeMessage(fields, "Hello\n");
      ASSERT_TRUE(zibtest::MakeZip(dir.File(row.packet), {{base, file}}));
      if (screen) {
        zibtest::Tmux tmux(zibtest::ShellQuote(Program("zib30")) + " " + zibtest::ShellQuote(row.typed), dir.Path(),
                           zibtest::ShippedEnv());
        ASSERT_TRUE(tmux.WaitFor("Press any key to continue")) << tmux.ScreenText();
        tmux.SendKeys({"x"});
        ASSERT_TRUE(tmux.WaitFor("Subj: FROM A DOTTED DIRECTORY")) << tmux.ScreenText();
        tmux.SendKeys({"n"});
        EXPECT_EQ(tmux.WaitExit(), 0);
        EXPECT_TRUE(tmux.WaitFor(zibtest::Farewell)) << tmux.ScreenText();
      } else {
        auto r = RunProgram({Program("zib30"), row.typed, "OUT.TXT"}, dir.Path(), zibtest::ShippedEnv());
        EXPECT_EQ(r.ExitCode, 0) << r.Output << r.Errors;
        EXPECT_NE(ReadFile(dir.File("OUT.TXT")).find("Subj: FROM A DOTTED DIRECTORY"), std::string::npos) << r.Output;
      }
      EXPECT_FALSE(FileExists(dir.File(row.member))) << "the message file is deleted at the end";
      std::string kept;
      ASSERT_TRUE(zibtest::ReadZipMember(dir.File(row.packet), base, kept));
      EXPECT_EQ(kept, file) << "the packet holds its message file as before";
      for (const char* own : {"mail.MSG", "sub.MSG", "mail.d.MSG", "MESSAGES.DAT.MSG"})
        EXPECT_EQ(ReadFile(dir.File(own)), "the user's own file") << own;
    }
  }
}

}  // namespace

// Packets in and out through the command interpreter: the command lines the
// interpreter receives, the real shipped archivers end to end, and every
// failure of an archiver step, with nothing of the replies lost.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/testsupport.h"

using zibtest::Farewell;
using zibtest::ShippedEnv;

using zibtest::FileExists;
using zibtest::Program;
using zibtest::ReadFile;
using zibtest::RunProgram;
using zibtest::TempDir;
using zibtest::WriteFile;

namespace {


std::string Script(const TempDir& dir, const std::string& name, const std::string& body) {
  std::string path = dir.File(name);
  WriteFile(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
  return path;
}

// Records each tail, then does what `action` says for lines matching it.
std::string Recorder(const TempDir& dir, const std::string& action = "") {
  return Script(dir, "recorder.sh",
                "log=\"$(dirname \"$0\")/commands.log\"\nprintf '%s\\n' \"$1\" >> \"$log\"\n" + action);
}

std::string ReplyFile() {
  return zibtest::MakeBlockZero() + zibtest::MakeMessage(zibtest::ReplyFields("12", "JOHN SMITH", "Mixed Case Subject"),
                                                         "A reply\nof two lines\n");
}


TEST(Packet, CommandLinesAsTheInterpreterReceivesThem) {
  TempDir dir;
  std::string recorder = Recorder(dir);
  WriteFile(dir.File("QMAIL.CFG"),
            "pkxarc=" + std::string(150, 'x') + "\r\n");
  WriteFile(dir.File("MESSAGES.DAT"), zibtest::MakeBlockZero());
  auto r = RunProgram({Program("zib30"), "MYBBS.QWK", "OUT.TXT"}, dir.Path(), {"COMSPEC=" + recorder});
  EXPECT_EQ(r.ExitCode, 0);
  std::string expected = "/C " + std::string(150, 'X') + " MYBBS.QWK MESSAGES.DAT";
  EXPECT_EQ(ReadFile(dir.File("commands.log")), expected.substr(0, 126) + "\n")
      << "the tail is cut to 126 characters";
}

TEST(Packet, ShippedArchiversConvertAQwkPacketAndLeaveItAlone) {
  TempDir dir;
  zibtest::HeaderFields fields;
  fields.Subject = "FROM THE ZIP";
  std::string messages = zibtest::MakeBlockZero() + zibtest::MakeMessage(fields, "Zipped body\n");
  ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.QWK"), {{"CONTROL.DAT", "x\r\n"}, {"messages.dat", messages}}));
  std::string before = ReadFile(dir.File("MYBBS.QWK"));
  auto r = RunProgram({Program("zib30"), "mybbs.qwk", "out.txt"}, dir.Path(), ShippedEnv());
  EXPECT_EQ(r.ExitCode, 0) << r.Output << r.Errors;
  EXPECT_NE(ReadFile(dir.File("OUT.TXT")).find("Subj: FROM THE ZIP"), std::string::npos) << r.Output;
  EXPECT_EQ(ReadFile(dir.File("MYBBS.QWK")), before);
  EXPECT_FALSE(FileExists(dir.File("MESSAGES.DAT")));
  EXPECT_NE(r.Output.find(Farewell), std::string::npos);
}

// Generated packets of some megabytes, so that the output spans many of
// its 256 KiB blocks and headers, bodies and separators fall across block
// ends: the whole job through the shipped archivers writes exactly the text
// a plain reading of the message file gives.
TEST(Packet, LargePacketsConvertToTheTextOfAPlainReading) {
  const std::string source = ZIB_SOURCE_DIR;
  for (const char* kind : {"mixed", "one-line", "long"}) {
    SCOPED_TRACE(kind);
    TempDir dir;
    auto made = RunProgram({"/usr/bin/env", "python3", source + "/bench/make_packet.py", "--size", "3M", "--kind", kind,
                            "--dat", dir.File("PLAIN.DAT"), "--zip", dir.File("BIG.QWK")},
                           dir.Path());
    ASSERT_EQ(made.ExitCode, 0) << made.Errors;
    auto plain = RunProgram({"/usr/bin/env", "python3", source + "/tests/control/qwk_to_text.py", dir.File("PLAIN.DAT"),
                             dir.File("EXPECTED.TXT")},
                            dir.Path());
    ASSERT_EQ(plain.ExitCode, 0) << plain.Errors;
    auto r = RunProgram({Program("zib30"), "BIG.QWK", "OUT.TXT"}, dir.Path(), ShippedEnv());
    EXPECT_EQ(r.ExitCode, 0) << r.Output << r.Errors;
    std::string expected = ReadFile(dir.File("EXPECTED.TXT"));
    EXPECT_GT(expected.size(), 3u << 20);
    EXPECT_TRUE(ReadFile(dir.File("OUT.TXT")) == expected);
    EXPECT_FALSE(FileExists(dir.File("MESSAGES.DAT")));
  }
}

TEST(Packet, ExtractionFailures) {
  struct Case {
    const char* name;
    std::string comspec;  // "" means the shipped zibcmd
    bool makePacket;
    std::string expected;
  } cases[] = {
      {"interpreter missing", "/nonexistent/zibcmd", true, "Cannot get MESSAGES.DAT from MYBBS.QWK.\r\n"},
      {"packet without the member", "", true, "Cannot open MESSAGES.DAT\r\n"},
      {"no packet at all", "", false, "Cannot open MESSAGES.DAT\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.makePacket) {
      ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.QWK"), {{"CONTROL.DAT", "x\r\n"}}));
    }
    std::vector<std::string> env = ShippedEnv();
    if (!c.comspec.empty()) env[0] = "COMSPEC=" + c.comspec;
    auto r = RunProgram({Program("zib30"), "MYBBS.QWK", "OUT.TXT"}, dir.Path(), env);
    EXPECT_EQ(r.ExitCode, 0);
    ASSERT_GE(r.Output.size(), c.expected.size()) << r.Output;
    EXPECT_EQ(r.Output.substr(r.Output.size() - c.expected.size()), c.expected) << r.Output;
    EXPECT_FALSE(FileExists(dir.File("OUT.TXT"))) << "no output file before the message file opens";
  }
}

TEST(Packet, ReplyPacketWrittenToAFileIsNeverChanged) {
  TempDir dir;
  std::string recorder = Recorder(dir);
  WriteFile(dir.File("MYBBS.MSG"), ReplyFile());
  auto r = RunProgram({Program("zib30"), "MYBBS.REP", "OUT.TXT"}, dir.Path(), {"COMSPEC=" + recorder});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(ReadFile(dir.File("commands.log")), "/C PKXARC /R MYBBS.REP MYBBS.MSG\n");
  EXPECT_FALSE(FileExists(dir.File("MYBBS.MSG")));
}

// A reply packet read on the screen: the key wait, N at the first prompt,
// then the restore. Returns the exit code; the screen is left in tmux.
int ReadReplyOnScreen(zibtest::Tmux& tmux) {
  if (!tmux.WaitFor("Press any key to continue")) return -2;
  tmux.SendKeys({"x"});
  if (!tmux.WaitFor("More [Y,N,A,B,C,K,P,S,T]?")) return -3;
  tmux.SendKeys({"n"});
  return tmux.WaitExit();
}

TEST(Packet, ReplyPacketReadOnTheScreenIsPutBack) {
  TempDir dir;
  ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.REP"), {{"MYBBS.MSG", ReplyFile()}}));
  std::vector<std::string> env = ShippedEnv();
  zibtest::Tmux tmux(zibtest::ShellQuote(Program("zib30")) + " MYBBS.REP", dir.Path(), env);
  EXPECT_EQ(ReadReplyOnScreen(tmux), 0) << tmux.ScreenText();
  EXPECT_TRUE(tmux.WaitFor(Farewell)) << tmux.ScreenText();
  EXPECT_EQ(tmux.ScreenText().find("Stopped on request"), std::string::npos)
      << "nobody interrupted the put-back\n" << tmux.ScreenText();
  std::string member;
  ASSERT_TRUE(zibtest::ReadZipMember(dir.File("MYBBS.REP"), "MYBBS.MSG", member));
  EXPECT_EQ(member, ReplyFile());
  EXPECT_FALSE(FileExists(dir.File("MYBBS.MSG")));
}

TEST(Packet, RestoreFailuresKeepTheReplies) {
  // Two whole rows that fit the screen, not one line wrapped mid-word. (After
  // an archiver's own line, which ends in a bare line feed, the first row
  // starts where that line ended.)
  const std::string KeptLines =
      "\nYour replies are kept in MYBBS.MSG; add it to the packet again before you\nsend it.\n";
  struct Case {
    const char* name;
    std::string action;        // what the stand-in does after recording
    std::vector<std::string> lines;  // expected lines, in order, on the last screen
    bool farewell;
  } cases[] = {
      {"delete cannot start",
       "case \"$1\" in *PKXARC*) rm -f \"$0\";; esac\n",
       {"Error 2.", "Cannot delete MYBBS.MSG from MYBBS.REP."}, false},
      {"add cannot start",
       "case \"$1\" in *'PKARC /D'*) rm -f \"$0\";; esac\n",
       {"Error 2.", "Cannot add MYBBS.MSG to MYBBS.REP.", KeptLines}, true},
      {"add fails after the delete",
       "case \"$1\" in *'PKARC /A'*) echo 'pkarc: MYBBS.REP: disk full' >&2; exit 1;; esac\n",
       {"pkarc: MYBBS.REP: disk full", "before you\nsend it.\n"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string recorder = Recorder(dir, c.action);
    WriteFile(dir.File("MYBBS.MSG"), ReplyFile());
    zibtest::Tmux tmux(zibtest::ShellQuote(Program("zib30")) + " MYBBS.REP", dir.Path(),
                       {"COMSPEC=" + recorder});
    EXPECT_EQ(ReadReplyOnScreen(tmux), 0) << tmux.ScreenText();
    std::string screen = tmux.ScreenText();
    std::size_t at = 0;
    for (const std::string& line : c.lines) {
      std::size_t found = screen.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << "\n" << screen;
      if (found != std::string::npos) at = found;
    }
    EXPECT_EQ(screen.find(Farewell) != std::string::npos, c.farewell) << screen;
    if (c.farewell) {
      EXPECT_GT(screen.find(Farewell), at) << "the farewell comes last";
    }
    EXPECT_EQ(ReadFile(dir.File("MYBBS.MSG")), ReplyFile()) << "the replies are still on disk";
  }
}

}  // namespace

// Bad input through the real programs, without a terminal: packets that are
// missing, empty, not ZIP archives, cut short or without their member;
// message files that are empty, shorter than a block, cut inside a block,
// with block counts past the end or made of 0xFF; output files that cannot
// be written; interpreters that cannot start; a QMAIL.CFG that is a
// directory, has endless lines or NUL bytes; overlong packet names. Each row
// says what the user is told, the exit code, and what is on disk afterwards.
// A packet is never changed by a run without a screen, whatever fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <cctype>
#include <cstring>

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



// The run-time error report for the number, anywhere in the output:
// "Runtime error NNN at SSSS:OOOO." and a line end, in upper-case hex.
bool HasRunTimeError(const std::string& output, int number) {
  char head[32];
  std::snprintf(head, sizeof head, "Runtime error %03d at ", number);
  std::size_t at = output.find(head);
  if (at == std::string::npos) return false;
  std::string location = output.substr(at + std::strlen(head), 12);
  if (location.size() != 12 || location.substr(9) != ".\r\n" || location[4] != ':') return false;
  for (std::size_t i : std::initializer_list<std::size_t>{0, 1, 2, 3, 5, 6, 7, 8})
    if (!std::isdigit(static_cast<unsigned char>(location[i])) && (location[i] < 'A' || location[i] > 'F'))
      return false;
  return true;
}

zibtest::HeaderFields Fields(bool qwk, const std::string& count = "1") {
  zibtest::HeaderFields fields;
  fields.Qwk = qwk;
  fields.Number = qwk ? "1" : "12";
  fields.Subject = "ROBUST";
  fields.Count = count;
  return fields;
}

std::string OneMessage(bool qwk) { return zibtest::MakeMessage(Fields(qwk), "first line\nsecond line\n"); }

// Body line n, 127 characters: with its line end it fills one block.
std::string BlockLine(int n) {
  char head[16];
  std::snprintf(head, sizeof head, "LINE %05d ", n);
  return head + std::string(127 - std::strlen(head), '.');
}

// A QWK message file whose first message has one line per body block, then
// two short messages, SECOND and THIRD.
std::string BlockPerLineFile(int firstBodyBlocks) {
  std::string text;
  for (int n = 1; n <= firstBodyBlocks; ++n) text += BlockLine(n) + "\n";
  zibtest::HeaderFields second = Fields(true), third = Fields(true);
  second.Subject = "SECOND";
  third.Subject = "THIRD";
  return zibtest::MakeBlockZero() + zibtest::MakeMessage(Fields(true), text) +
         zibtest::MakeMessage(second, "second message\n") + zibtest::MakeMessage(third, "third message\n");
}

// A header block whose every byte is 0xFF except the block-count text.
std::string HeaderOfFF(bool qwk, const std::string& count) {
  std::string block(128, '\xff');
  block.replace(qwk ? 114 : 113, 5, (count + "     ").substr(0, 5));
  return block;
}

// What one row expects once the program has ended.
struct Expected {
  int exitCode;
  std::vector<std::string> lines;  // texts on standard output, in this order
  bool memberLeft;                 // the extracted message file is still there
  std::function<void(const TempDir&, const zibtest::RunResult&)> more;  // further checks
};

void CheckRun(const TempDir& dir, const std::string& packet, const std::string& member,
              const std::string& packetBefore, const zibtest::RunResult& r, const Expected& e) {
  EXPECT_EQ(r.ExitCode, e.exitCode) << r.Output << r.Errors;
  std::size_t at = 0;
  for (const std::string& line : e.lines) {
    std::size_t found = r.Output.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing: " << line << "\n" << r.Output;
    if (found != std::string::npos) at = found + line.size();
  }
  EXPECT_EQ(FileExists(dir.File(member)), e.memberLeft) << member;
  if (!packetBefore.empty() || FileExists(dir.File(packet))) {
    EXPECT_EQ(ReadFile(dir.File(packet)), packetBefore) << "the packet is never changed here";
  }
  if (e.more) e.more(dir, r);
}

void NoOutputFile(const TempDir& dir, const zibtest::RunResult&) {
  EXPECT_FALSE(FileExists(dir.File("OUT.TXT"))) << "no output file before the message file is open";
}

TEST(Robustness, BadPackets) {
  const std::string cannotOpen = "Cannot open MESSAGES.DAT\r\n";
  std::string messages = zibtest::MakeBlockZero() + OneMessage(true);
  struct Row {
    const char* name;
    std::function<void(const TempDir&)> make;  // lays out MYBBS.QWK
    Expected expected;
  } rows[] = {
      {"no such packet", [](const TempDir&) {}, {0, {cannotOpen}, false, NoOutputFile}},
      {"empty packet", [](const TempDir& d) { WriteFile(d.File("MYBBS.QWK"), ""); },
       {0, {cannotOpen}, false, NoOutputFile}},
      {"not a ZIP archive",
       [](const TempDir& d) { WriteFile(d.File("MYBBS.QWK"), "This is a text file, not a packet.\r\n"); },
       {0, {cannotOpen}, false, NoOutputFile}},
      {"ZIP archive cut in half",
       [&](const TempDir& d) {
         ASSERT_TRUE(zibtest::MakeZip(d.File("FULL.ZIP"), {{"MESSAGES.DAT", messages + std::string(4000, 'x')}}));
         std::string whole = ReadFile(d.File("FULL.ZIP"));
         WriteFile(d.File("MYBBS.QWK"), whole.substr(0, whole.size() / 2));
         unlink(d.File("FULL.ZIP").c_str());
       },
       {0, {cannotOpen}, false, NoOutputFile}},
      {"ZIP archive without its member",
       [](const TempDir& d) { ASSERT_TRUE(zibtest::MakeZip(d.File("MYBBS.QWK"), {{"CONTROL.DAT", "x\r\n"}})); },
       {0, {cannotOpen}, false, NoOutputFile}},
      {"member shorter than one block",
       [](const TempDir& d) { ASSERT_TRUE(zibtest::MakeZip(d.File("MYBBS.QWK"), {{"MESSAGES.DAT", "short"}})); },
       {100, {"Runtime error 100 at "}, true,
        [](const TempDir& d, const zibtest::RunResult& r) {
          EXPECT_TRUE(HasRunTimeError(r.Output, 100)) << r.Output;
          EXPECT_EQ(ReadFile(d.File("MESSAGES.DAT")), "short");
          NoOutputFile(d, r);
        }}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(row.make(dir));
    std::string before = ReadFile(dir.File("MYBBS.QWK"));
    auto r = RunProgram({Program("zib30"), "MYBBS.QWK", "OUT.TXT"}, dir.Path(), ShippedEnv());
    CheckRun(dir, "MYBBS.QWK", "MESSAGES.DAT", before, r, row.expected);
  }
}

// Every row runs for both kinds: MESSAGES.DAT in MYBBS.QWK, MYBBS.MSG in
// MYBBS.REP (written to a file, so the reply packet is not put back).
TEST(Robustness, BadMessageFiles) {
  auto outputIs = [](const std::string& expected) {
    return [expected](const TempDir& d, const zibtest::RunResult&) {
      EXPECT_EQ(ReadFile(d.File("OUT.TXT")), expected);
    };
  };
  auto outputHolds = [](std::vector<std::string> texts, std::vector<std::string> never = {}) {
    return [texts, never](const TempDir& d, const zibtest::RunResult&) {
      std::string out = ReadFile(d.File("OUT.TXT"));
      for (const std::string& t : texts) EXPECT_NE(out.find(t), std::string::npos) << t << "\n" << out;
      for (const std::string& t : never) EXPECT_EQ(out.find(t), std::string::npos) << t << "\n" << out;
    };
  };
  const std::string separator = "\r\n" + std::string(75, '-') + "\r\n\r\n";
  auto shortRead = [](const std::string& member, std::size_t size) {
    return [member, size](const TempDir& d, const zibtest::RunResult& r) {
      EXPECT_TRUE(HasRunTimeError(r.Output, 100)) << r.Output;
      EXPECT_EQ(ReadFile(d.File(member)).size(), size) << "the extracted file is left as it was";
      NoOutputFile(d, r);
    };
  };
  for (bool qwk : {true, false}) {
    std::string member = qwk ? "MESSAGES.DAT" : "MYBBS.MSG";
    std::string packet = qwk ? "MYBBS.QWK" : "MYBBS.REP";
    std::string zero = zibtest::MakeBlockZero();
    std::string message = OneMessage(qwk);
    struct Row {
      const char* name;
      std::string file;
      Expected expected;
    } rows[] = {
        {"0 bytes", "", {100, {"Runtime error 100 at "}, true, shortRead(member, 0)}},
        {"100 bytes", zero.substr(0, 100), {100, {"Runtime error 100 at "}, true, shortRead(member, 100)}},
        {"block 0 only", zero, {0, {Farewell}, false, outputIs("")}},
        {"a part block where the next header would be", zero + message + std::string(50, 'Z'),
         {100, {"Runtime error 100 at "}, true,
          [&](const TempDir& d, const zibtest::RunResult& r) {
            EXPECT_TRUE(HasRunTimeError(r.Output, 100)) << r.Output;
            std::string out = ReadFile(d.File("OUT.TXT"));
            EXPECT_NE(out.find("second line\r\n"), std::string::npos) << "the message before it reaches the file";
            EXPECT_TRUE(out.ends_with(separator)) << out;
            EXPECT_EQ(ReadFile(d.File(member)).size(), zero.size() + message.size() + 50);
          }}},
        {"a part block as the last body block",
         zero + zibtest::MakeHeaderBlock(Fields(qwk, "3")) + zibtest::MakeBody("whole block\n") +
             std::string(60, 'P'),
         {0, {Farewell}, false, outputHolds({"whole block\r\n", separator}, {"PPP"})}},
        {"a count past the end of the file",
         zero + zibtest::MakeHeaderBlock(Fields(qwk, "5")) + zibtest::MakeBody("cut short\n"),
         {0, {Farewell}, false, outputHolds({"Subj: ROBUST", "cut short\r\n", separator})}},
        {"a count of 99999",
         zero + zibtest::MakeHeaderBlock(Fields(qwk, "99999")) + zibtest::MakeBody("huge count\n"),
         {0, {Farewell}, false, outputHolds({"Subj: ROBUST", "huge count\r\n", separator})}},
        {"every header all 0xFF", zero + std::string(4 * 128, '\xff'), {0, {Farewell}, false, outputIs("")}},
        {"a header of 0xFF with a count", zero + HeaderOfFF(qwk, "1") + message,
         {0, {Farewell}, false,
          outputHolds({"Date: " + std::string(8, '\xff') + "   (" + std::string(5, '\xff') + ")",
                       "Subj: " + std::string(25, '\xff'), "Subj: ROBUST"})}},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(qwk ? "QWK: " : "REP: ") + row.name);
      TempDir dir;
      ASSERT_TRUE(zibtest::MakeZip(dir.File(packet), {{member, row.file}}));
      std::string before = ReadFile(dir.File(packet));
      auto r = RunProgram({Program("zib30"), packet, "OUT.TXT"}, dir.Path(), ShippedEnv());
      CheckRun(dir, packet, member, before, r, row.expected);
    }
  }
}

TEST(Robustness, OutputThatCannotBeWritten) {
  auto errorReport = [](int number) {
    return [number](const TempDir& d, const zibtest::RunResult& r) {
      EXPECT_TRUE(HasRunTimeError(r.Output, number)) << r.Output;
      EXPECT_EQ(r.Output.find(Farewell), std::string::npos);
      EXPECT_EQ(ReadFile(d.File("MESSAGES.DAT")), zibtest::MakeBlockZero() + OneMessage(true))
          << "the extracted file is left whole";
    };
  };
  struct Row {
    const char* name;
    std::string output;
    Expected expected;
  } rows[] = {
      {"a directory that does not exist", "NODIR/OUT.TXT", {2, {"Runtime error 002 at "}, true, errorReport(2)}},
      {"a full disk", "/dev/full", {28, {"Runtime error 028 at "}, true, errorReport(28)}},
      {"a name that is a directory", "SUB", {21, {"Runtime error 021 at "}, true, errorReport(21)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    mkdir(dir.File("SUB").c_str(), 0755);
    ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.QWK"), {{"MESSAGES.DAT", zibtest::MakeBlockZero() + OneMessage(true)}}));
    std::string before = ReadFile(dir.File("MYBBS.QWK"));
    auto r = RunProgram({Program("zib30"), "MYBBS.QWK", row.output}, dir.Path(), ShippedEnv());
    CheckRun(dir, "MYBBS.QWK", "MESSAGES.DAT", before, r, row.expected);
  }
}

// An output file left by an earlier run holds afterwards exactly what this
// run wrote, whether the new text is longer or shorter than the old, fills
// whole blocks or not, and when the run writes nothing at all, ending
// normally or with an error.
TEST(Robustness, AnEarlierOutputFileIsReplacedWhole) {
  std::string zero = zibtest::MakeBlockZero();
  std::string many;  // about 2.5 blocks of output
  for (int n = 0; n < 2000; ++n) many += zibtest::MakeMessage(Fields(true), "line " + std::to_string(n) + "\n");
  struct Row {
    const char* name;
    std::string file;  // the message file
    int exitCode;
  } rows[] = {
      {"one short message", zero + OneMessage(true), 0},
      {"output of several blocks", zero + many, 0},
      {"no message: nothing written", zero, 0},
      {"error 100 before anything is written", zero + std::string(50, 'Z'), 100},
      {"error 100 after one message", zero + OneMessage(true) + std::string(50, 'Z'), 100},
  };
  const std::string olds[] = {"", "o", std::string(300, 'o'), std::string(900 * 1024, 'o')};
  for (const Row& row : rows) {
    TempDir fresh;
    ASSERT_TRUE(zibtest::MakeZip(fresh.File("MYBBS.QWK"), {{"MESSAGES.DAT", row.file}}));
    auto r = RunProgram({Program("zib30"), "MYBBS.QWK", "OUT.TXT"}, fresh.Path(), ShippedEnv());
    ASSERT_EQ(r.ExitCode, row.exitCode) << row.name << r.Output;
    ASSERT_TRUE(FileExists(fresh.File("OUT.TXT"))) << row.name;
    std::string expected = ReadFile(fresh.File("OUT.TXT"));
    for (const std::string& old : olds) {
      SCOPED_TRACE(std::string(row.name) + ", the old file " + std::to_string(old.size()) + " bytes");
      TempDir dir;
      ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.QWK"), {{"MESSAGES.DAT", row.file}}));
      WriteFile(dir.File("OUT.TXT"), old);
      chmod(dir.File("OUT.TXT").c_str(), 0640);
      r = RunProgram({Program("zib30"), "MYBBS.QWK", "OUT.TXT"}, dir.Path(), ShippedEnv());
      EXPECT_EQ(r.ExitCode, row.exitCode) << r.Output;
      std::string output = ReadFile(dir.File("OUT.TXT"));
      EXPECT_EQ(output.size(), expected.size());
      EXPECT_TRUE(output == expected) << "the output differs from a run with no earlier file";
      struct stat st;
      ASSERT_EQ(stat(dir.File("OUT.TXT").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file keeps its permissions";
    }
  }
}

TEST(Robustness, OutputInAReadOnlyDirectory) {
  TempDir dir;
  mkdir(dir.File("RO").c_str(), 0555);
  ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.QWK"), {{"MESSAGES.DAT", zibtest::MakeBlockZero() + OneMessage(true)}}));
  std::string before = ReadFile(dir.File("MYBBS.QWK"));
  // Root may write anywhere: the run is then made as an unprivileged user.
  if (!zibtest::PrepareUnprivileged(dir)) GTEST_SKIP() << "running as root with no way to switch to uid 65534";
  auto r = RunProgram(zibtest::Unprivileged({Program("zib30"), "MYBBS.QWK", "RO/OUT.TXT"}), dir.Path(), ShippedEnv());
  CheckRun(dir, "MYBBS.QWK", "MESSAGES.DAT", before, r,
           {13, {"Runtime error 013 at "}, true, [](const TempDir& d, const zibtest::RunResult& run) {
              EXPECT_TRUE(HasRunTimeError(run.Output, 13)) << run.Output;
              EXPECT_FALSE(FileExists(d.File("RO/OUT.TXT")));
            }});
  chmod(dir.File("RO").c_str(), 0755);  // so that the directory can be removed
}

TEST(Robustness, InterpreterThatCannotStart) {
  struct Row {
    const char* name;
    std::function<std::string(const TempDir&)> comspec;
  } rows[] = {
      {"a missing program", [](const TempDir& d) { return d.File("NOSUCH/zibcmd"); }},
      {"a file that is not executable",
       [](const TempDir& d) {
         WriteFile(d.File("plain.txt"), "#!/bin/sh\nexit 0\n");
         chmod(d.File("plain.txt").c_str(), 0644);
         return d.File("plain.txt");
       }},
      {"a directory", [](const TempDir& d) { return d.Path(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.QWK"), {{"MESSAGES.DAT", zibtest::MakeBlockZero() + OneMessage(true)}}));
    std::string before = ReadFile(dir.File("MYBBS.QWK"));
    auto r = RunProgram({Program("zib30"), "MYBBS.QWK", "OUT.TXT"}, dir.Path(),
                        {"COMSPEC=" + row.comspec(dir), "PATH=/usr/bin:/bin"});
    CheckRun(dir, "MYBBS.QWK", "MESSAGES.DAT", before, r,
             {0, {"Cannot get MESSAGES.DAT from MYBBS.QWK.\r\n"}, false, NoOutputFile});
  }
}

// None of these stops the run: the lookups fall back or find their key.
TEST(Robustness, OddConfigurationFiles) {
  std::string longLine(10000, 'x');
  struct Row {
    const char* name;
    std::function<void(const TempDir&)> make;
  } rows[] = {
      {"QMAIL.CFG is a directory", [](const TempDir& d) { mkdir(d.File("QMAIL.CFG").c_str(), 0755); }},
      {"lines of 10,000 characters",
       [&](const TempDir& d) {
         // The key past the 255th character of a line is not seen, so the
         // second line's command is the one used.
         WriteFile(d.File("QMAIL.CFG"), longLine + "PKXARC=NOSUCH /R\r\n" + longLine + "\r\nPKXARC=PKXARC /R\r\n" +
                                            "PKARC=" + longLine + "\r\n");
       }},
      {"NUL bytes",
       [](const TempDir& d) {
         const char config[] = "\0\0junk\0\r\n\0PKXARC=PKXARC /R\r\n\0\0\0";
         WriteFile(d.File("QMAIL.CFG"), std::string(config, sizeof config - 1));
       }},
      // Not regular files: opening them must not wait (a FIFO without a
      // writer) and reading them must not go on for ever (/dev/zero); they
      // count as no QMAIL.CFG.
      {"QMAIL.CFG is a FIFO", [](const TempDir& d) { ASSERT_EQ(mkfifo(d.File("QMAIL.CFG").c_str(), 0644), 0); }},
      {"QMAIL.CFG is a link to /dev/zero",
       [](const TempDir& d) { ASSERT_EQ(symlink("/dev/zero", d.File("qmail.cfg").c_str()), 0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    row.make(dir);
    ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.QWK"), {{"MESSAGES.DAT", zibtest::MakeBlockZero() + OneMessage(true)}}));
    std::string before = ReadFile(dir.File("MYBBS.QWK"));
    auto r = RunProgram({Program("zib30"), "MYBBS.QWK", "OUT.TXT"}, dir.Path(), ShippedEnv(), std::chrono::seconds(30));
    CheckRun(dir, "MYBBS.QWK", "MESSAGES.DAT", before, r,
             {0, {Farewell}, false, [](const TempDir& d, const zibtest::RunResult&) {
                EXPECT_NE(ReadFile(d.File("OUT.TXT")).find("second line"), std::string::npos);
              }});
  }
}

// The extract command leaves something other than a regular file under the
// message file's name: that is a failed open, said as for a missing file,
// and the run never waits on it.
TEST(Robustness, MessageFileThatIsNotARegularFile) {
  struct Row {
    const char* name;
    std::string make;  // what the stand-in extractor does in the directory
  } rows[] = {
      {"a FIFO", "mkfifo \"$5\""},
      {"a link to /dev/zero", "ln -s /dev/zero \"$5\""},
      {"a link to /dev/null", "ln -s /dev/null \"$5\""},
  };
  for (bool qwk : {true, false}) {
    std::string member = qwk ? "MESSAGES.DAT" : "MYBBS.MSG";
    std::string packet = qwk ? "MYBBS.QWK" : "MYBBS.REP";
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(qwk ? "QWK: " : "REP: ") + row.name);
      TempDir dir;
      WriteFile(dir.File("standin.sh"), "#!/bin/sh\nset -- $1\ncase \"$3\" in /R) " + row.make + ";; esac\n");
      chmod(dir.File("standin.sh").c_str(), 0755);
      ASSERT_TRUE(zibtest::MakeZip(dir.File(packet), {{member, zibtest::MakeBlockZero() + OneMessage(qwk)}}));
      std::string before = ReadFile(dir.File(packet));
      auto r = RunProgram({Program("zib30"), packet, "OUT.TXT"}, dir.Path(), {"COMSPEC=" + dir.File("standin.sh")},
                          std::chrono::seconds(30));
      CheckRun(dir, packet, member, before, r, {0, {"Cannot open " + member + "\r\n"}, true, NoOutputFile});
    }
  }
}

// Standard output fails from the first write on and there is no terminal:
// the banner's write is checked like any other, so the run ends there with
// the run-time error's number, before anything is extracted or created.
TEST(Robustness, StandardOutputThatFailsAtTheBanner) {
  struct Row {
    const char* name;
    int errorNumber;
  } rows[] = {{"/dev/full", 28}, {"closed", 9}, {"a pipe whose reader has gone", 32}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    std::string recorder = dir.File("recorder.sh");
    WriteFile(recorder, "#!/bin/sh\necho \"$1\" >> commands.log\n");
    chmod(recorder.c_str(), 0755);
    ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.QWK"), {{"MESSAGES.DAT", zibtest::MakeBlockZero() + OneMessage(true)}}));
    int gone[2];
    ASSERT_EQ(pipe(gone), 0);
    close(gone[0]);
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      if (chdir(dir.Path().c_str()) != 0) _exit(126);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 2);
      if (row.errorNumber == 28) dup2(open("/dev/full", O_WRONLY), 1);
      if (row.errorNumber == 9) close(1);
      if (row.errorNumber == 32) dup2(gone[1], 1);
      setenv("COMSPEC", recorder.c_str(), 1);
      std::string zib30 = Program("zib30");
      execl(zib30.c_str(), zib30.c_str(), "MYBBS.QWK", "OUT.TXT", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(gone[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), row.errorNumber);
    EXPECT_FALSE(FileExists(dir.File("commands.log"))) << "nothing is extracted";
    EXPECT_FALSE(FileExists(dir.File("MESSAGES.DAT")));
    EXPECT_FALSE(FileExists(dir.File("OUT.TXT")));
  }
}

// One block of the message file cannot be read (EIO), once: only that block
// is missing from the output; every other line and every later message is
// as a clean run writes it. The bad spot lies inside what one read-ahead
// would take, or just where a read-ahead starts (256 KiB in).
TEST(Robustness, AFailedBlockReadLosesOnlyThatBlock) {
  struct Row {
    const char* name;
    int firstBodyBlocks;  // body blocks of the first message
    int badBlock;         // block number of the bad spot, in that body
  } rows[] = {{"inside a read-ahead", 6, 5}, {"where a read-ahead starts", 2100, 2048}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string file = BlockPerLineFile(row.firstBodyBlocks);
    TempDir clean, faulty;
    for (const TempDir* d : {&clean, &faulty}) {
      ASSERT_TRUE(zibtest::MakeZip(d->File("MYBBS.QWK"), {{"MESSAGES.DAT", file}}));
    }
    auto r = RunProgram({Program("zib30"), "MYBBS.QWK", "OUT.TXT"}, clean.Path(), ShippedEnv());
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    std::string expected = ReadFile(clean.File("OUT.TXT"));
    std::string lost = BlockLine(row.badBlock - 1) + "\r\n";  // block 2 holds line 1
    std::size_t at = expected.find(lost);
    ASSERT_NE(at, std::string::npos);
    expected.erase(at, lost.size());

    std::vector<std::string> env = ShippedEnv();
    for (const std::string& e : zibtest::ReadFaultEnv("zib30", "MESSAGES.DAT", 128LL * row.badBlock)) env.push_back(e);
    r = RunProgram({zibtest::PreloadableZib30(), "MYBBS.QWK", "OUT.TXT"}, faulty.Path(), env);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    std::string output = ReadFile(faulty.File("OUT.TXT"));
    EXPECT_EQ(output.size(), expected.size());
    EXPECT_TRUE(output == expected) << "the output differs from a clean run's beyond the lost block";
    EXPECT_NE(output.find("Subj: THIRD"), std::string::npos);
  }
}

TEST(Robustness, OverlongPacketNames) {
  struct Row {
    const char* name;
    std::string packet;
    std::string told;
  } rows[] = {
      // Cut to 255 characters the name loses its ".QWK" and has no room for
      // another: it is refused like any other extension.
      {"300 characters", std::string(296, 'A') + ".QWK",
       "This program will only work on .QWK and .REP files\r\n"},
      // It fits, but the command tail is cut to 126 characters: the archiver
      // is given part of the name and finds no packet.
      {"250 characters", std::string(246, 'A') + ".QWK", "Cannot open MESSAGES.DAT\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    auto r = RunProgram({Program("zib30"), row.packet, "OUT.TXT"}, dir.Path(), ShippedEnv());
    CheckRun(dir, row.packet, "MESSAGES.DAT", "", r, {0, {row.told}, false, NoOutputFile});
  }
}

}  // namespace

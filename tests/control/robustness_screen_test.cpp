// Screen runs that are cut off, in tmux at 80x25: Ctrl-C at each kind of
// wait, a hang-up at a prompt (the signal alone, and the terminal closed
// under the program), SIGTERM while a reply packet is being put back; and a
// message full of terminal escape sequences, which must reach the screen as
// glyphs and leave the terminal as it was. For a reply packet each row
// checks that the edited replies are still somewhere: in the packet, or in
// the extracted file.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "support/testsupport.h"

using zibtest::Farewell;
using zibtest::ShippedEnv;

using zibtest::FileExists;
using zibtest::Program;
using zibtest::ReadFile;
using zibtest::ShellQuote;
using zibtest::TempDir;
using zibtest::Tmux;
using zibtest::WriteFile;

namespace {

const std::string EndPrompt = "More [Y,N,A,B,C,K,P,S,T]?";  // capture-pane trims the blank after it
const std::string MidPrompt = "More [Y,N,S]?";
const std::string ChangesNote = "Your changes are in MYBBS.MSG; add it to the packet before you read it again.";

// The reply file: a short message (the one edited) and a long one with a
// mid-body prompt.
std::string ReplyFile() {
  zibtest::HeaderFields first = zibtest::ReplyFields("12", "JOHN SMITH", "FIRST REPLY");
  zibtest::HeaderFields second = first;
  second.Subject = "LONG REPLY";
  std::string lines;
  for (int i = 1; i <= 30; ++i) lines += "long line " + std::to_string(i) + "\n";
  return zibtest::MakeBlockZero() + zibtest::MakeMessage(first, "A short reply\n") +
         zibtest::MakeMessage(second, lines);
}

// K at the first message's end sets its Status byte (block 1, offset 122) to 226.
bool HoldsTheEdit(const std::string& file) {
  return file.size() == ReplyFile().size() && file[128 + 122] == '\xe2' &&
         file.substr(256) == ReplyFile().substr(256);
}

std::string PacketMember(const TempDir& dir) {
  std::string member;
  if (!zibtest::ReadZipMember(dir.File("MYBBS.REP"), "MYBBS.MSG", member)) return "";
  return member;
}

// The pid of the zib30 process under the pane's shell; 0 when there is none.
int ProgramPid(Tmux& tmux) {
  std::string shell = tmux.Query("list-panes -F '#{pane_pid}'");
  std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
  int pid = 0;
  while (children >> pid) {
    std::string comm = ReadFile("/proc/" + std::to_string(pid) + "/comm");
    if (comm == "zib30\n") return pid;
  }
  return 0;
}

bool WaitForProcessEnd(int pid, std::chrono::seconds limit = std::chrono::seconds(30)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty() || stat.find(") Z ") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  return false;
}

bool WaitForFile(const std::string& path, std::chrono::seconds limit = std::chrono::seconds(30)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (FileExists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  return false;
}

// Lets a stand-in waiting on the FIFO go on: writes one line once it reads.
bool Release(const std::string& fifo, std::chrono::seconds limit = std::chrono::seconds(30)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      bool written = write(fd, "go\n", 3) == 3;
      close(fd);
      return written;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The waits a screen run of the reply file goes through, in order; the line
// input of the addressee prompt branches off the edited message's end.
enum class Wait { AnyKey, FirstEnd, EditedEnd, LineInput, MidBody };

// Drives the run up to the wait; false (with the screen in the failure) when
// the screen never got there.
bool Reach(Tmux& tmux, Wait wait) {
  if (!tmux.WaitFor("Press any key to continue")) return false;
  if (wait == Wait::AnyKey) return true;
  tmux.SendKeys({"x"});
  if (!tmux.WaitFor(EndPrompt)) return false;
  if (wait == Wait::FirstEnd) return true;
  tmux.SendKeys({"k"});
  if (!tmux.WaitFor("D E L E T E D")) return false;
  if (!tmux.WaitFor(EndPrompt)) return false;
  if (wait == Wait::EditedEnd) return true;
  if (wait == Wait::LineInput) {
    tmux.SendKeys({"a"});
    return tmux.WaitFor("To?");
  }
  tmux.SendKeys({"Enter"});
  return tmux.WaitFor(MidPrompt);
}

std::string Zib30Command() { return ShellQuote(Program("zib30")) + " MYBBS.REP"; }


const char* WaitName(Wait wait) {
  switch (wait) {
    case Wait::AnyKey: return "at Press any key to continue";
    case Wait::FirstEnd: return "at the first end-of-message prompt";
    case Wait::EditedEnd: return "at the end-of-message prompt after an edit";
    case Wait::LineInput: return "at the addressee's line input after an edit";
    case Wait::MidBody: return "at a mid-body prompt after an edit";
  }
  return "";
}

// Ctrl-C: "^C", exit code 255 and no further step. Before the extraction
// nothing is on disk; after it the extracted file keeps every edit made so
// far and the packet is as it was.
TEST(RobustScreen, CtrlCAtEachKindOfWait) {
  for (Wait wait : {Wait::AnyKey, Wait::EditedEnd, Wait::LineInput, Wait::MidBody}) {
    SCOPED_TRACE(WaitName(wait));
    TempDir dir;
    ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.REP"), {{"MYBBS.MSG", ReplyFile()}}));
    std::string before = ReadFile(dir.File("MYBBS.REP"));
    Tmux tmux(Zib30Command(), dir.Path(), ShippedEnv());
    ASSERT_TRUE(Reach(tmux, wait)) << tmux.ScreenText();
    tmux.SendKeys({"C-c"});
    EXPECT_EQ(tmux.WaitExit(), 255) << tmux.ScreenText();
    EXPECT_TRUE(tmux.WaitFor("^C")) << tmux.ScreenText();
    EXPECT_EQ(tmux.ScreenText().find(Farewell), std::string::npos);
    EXPECT_EQ(ReadFile(dir.File("MYBBS.REP")), before) << "the packet is not touched";
    if (wait == Wait::AnyKey) {
      EXPECT_FALSE(FileExists(dir.File("MYBBS.MSG"))) << "nothing was extracted yet";
      EXPECT_EQ(tmux.ScreenText().find(ChangesNote), std::string::npos) << tmux.ScreenText();
    } else {
      EXPECT_TRUE(HoldsTheEdit(ReadFile(dir.File("MYBBS.MSG")))) << "the edit stays in the extracted file";
      std::string screen = tmux.ScreenText();
      EXPECT_NE(screen.find("\n" + ChangesNote + "\n", screen.find("^C")), std::string::npos)
          << "the user is told where the changes are, on the line after ^C\n" << screen;
    }
  }
}

// Ctrl-C with nothing changed: "^C" alone, whether a reply packet's file
// is open unchanged or a QWK packet is read.
TEST(RobustScreen, CtrlCWithoutChangesSaysNothingMore) {
  for (const char* packet : {"MYBBS.REP", "MYBBS.QWK"}) {
    SCOPED_TRACE(packet);
    TempDir dir;
    bool reply = std::string(packet) == "MYBBS.REP";
    std::string member = reply ? "MYBBS.MSG" : "MESSAGES.DAT";
    zibtest::HeaderFields fields;
    fields.Subject = "FIRST REPLY";
    std::string file = reply ? ReplyFile() : zibtest::MakeBlockZero() + zibtest::MakeMessage(fields, "Hello\n");
    ASSERT_TRUE(zibtest::MakeZip(dir.File(packet), {{member, file}}));
    Tmux tmux(ShellQuote(Program("zib30")) + " " + packet, dir.Path(), ShippedEnv());
    ASSERT_TRUE(tmux.WaitFor("Press any key to continue")) << tmux.ScreenText();
    tmux.SendKeys({"x"});
    ASSERT_TRUE(tmux.WaitFor("Subj: FIRST REPLY")) << tmux.ScreenText();
    tmux.SendKeys({"C-c"});
    EXPECT_EQ(tmux.WaitExit(), 255) << tmux.ScreenText();
    EXPECT_TRUE(tmux.WaitFor("^C")) << tmux.ScreenText();
    EXPECT_EQ(tmux.ScreenText().find("Your changes"), std::string::npos) << tmux.ScreenText();
    EXPECT_EQ(ReadFile(dir.File(member)), file);
  }
}

// The extracted file is deleted, or replaced by another, while the reply
// packet is on the screen: the file the run has open (edits included) is
// written back under its name before the packet is touched, and put back.
// When that cannot be done (a directory now has the name) the packet is
// left as it was and the user is told so.
TEST(RobustScreen, AMessageFileRemovedDuringTheRunIsWrittenBack) {
  struct Row {
    const char* name;
    std::string change;  // shell commands run in the directory at the prompt
    bool writtenBack;
  } rows[] = {
      {"deleted", "rm MYBBS.MSG", true},
      {"replaced by another file", "echo other > NEW && mv NEW MYBBS.MSG", true},
      {"replaced by another file in other case", "rm MYBBS.MSG && echo other > mybbs.msg", true},
      {"replaced by a directory", "rm MYBBS.MSG && mkdir MYBBS.MSG", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.REP"), {{"MYBBS.MSG", ReplyFile()}}));
    std::string before = ReadFile(dir.File("MYBBS.REP"));
    Tmux tmux(Zib30Command(), dir.Path(), ShippedEnv());
    ASSERT_TRUE(Reach(tmux, Wait::EditedEnd)) << tmux.ScreenText();
    ASSERT_EQ(system(("cd " + ShellQuote(dir.Path()) + " && " + row.change).c_str()), 0);
    tmux.SendKeys({"n"});
    EXPECT_EQ(tmux.WaitExit(), 0) << tmux.ScreenText();
    std::string screen = tmux.ScreenText();
    EXPECT_NE(screen.find(Farewell), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Your replies are kept"), std::string::npos) << screen;
    if (row.writtenBack) {
      EXPECT_TRUE(HoldsTheEdit(PacketMember(dir))) << "the packet holds the edited replies\n" << screen;
      EXPECT_FALSE(FileExists(dir.File("MYBBS.MSG"))) << "put back, the extracted file goes";
    } else {
      EXPECT_NE(screen.find("Cannot write MYBBS.MSG back; MYBBS.REP is left as it was."), std::string::npos)
          << screen;
      EXPECT_EQ(ReadFile(dir.File("MYBBS.REP")), before) << "the packet is left as it was";
      struct stat st;
      EXPECT_TRUE(stat(dir.File("MYBBS.MSG").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << "the directory stays";
    }
    DIR* listing = opendir(dir.Path().c_str());
    ASSERT_NE(listing, nullptr);
    while (dirent* entry = readdir(listing)) {
      std::string name = entry->d_name;
      EXPECT_EQ(name.find("MYBBS.MSG."), std::string::npos) << "a temporary file is left: " << name;
    }
    closedir(listing);
  }
}

// One body block cannot be read, once (EIO): on the screen that block's line
// is missing and the walk stays in step, so the next message shows whole.
TEST(RobustScreen, AFailedBlockReadLosesOnlyThatBlock) {
  TempDir dir;
  zibtest::HeaderFields first, second;
  first.Subject = "FIRST";
  second.Subject = "SECOND";
  std::string lines;
  for (int n = 1; n <= 6; ++n) lines += "LINE " + std::to_string(n) + std::string(127 - 6, '.') + "\n";
  ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.QWK"),
                               {{"MESSAGES.DAT", zibtest::MakeBlockZero() + zibtest::MakeMessage(first, lines) +
                                                     zibtest::MakeMessage(second, "second message\nits last line\n")}}));
  std::vector<std::string> env = ShippedEnv();
  // Block 5 holds the first message's fourth line.
  for (const std::string& e : zibtest::ReadFaultEnv("zib30", "MESSAGES.DAT", 5 * 128)) env.push_back(e);
  Tmux tmux(ShellQuote(zibtest::PreloadableZib30()) + " MYBBS.QWK", dir.Path(), env);
  ASSERT_TRUE(tmux.WaitFor("Press any key to continue")) << tmux.ScreenText();
  tmux.SendKeys({"x"});
  ASSERT_TRUE(tmux.WaitFor("More [Y,N,B,S]?")) << tmux.ScreenText();
  std::string screen = tmux.ScreenText();
  for (int n : {1, 2, 3, 5, 6}) {
    EXPECT_NE(screen.find("LINE " + std::to_string(n) + "....."), std::string::npos) << n << "\n" << screen;
  }
  EXPECT_EQ(screen.find("LINE 4"), std::string::npos) << screen;
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Subj: SECOND")) << tmux.ScreenText();
  EXPECT_TRUE(tmux.WaitFor("its last line")) << tmux.ScreenText();
  tmux.SendKeys({"n"});
  EXPECT_EQ(tmux.WaitExit(), 0) << tmux.ScreenText();
}

// SIGHUP with the terminal still there: the keyboard counts as gone, so
// every wait answers as for the normal end, and the reply packet is put back
// with the edits made before.
TEST(RobustScreen, HangUpSignalAtEachKindOfWait) {
  for (Wait wait : {Wait::AnyKey, Wait::EditedEnd, Wait::LineInput, Wait::MidBody}) {
    SCOPED_TRACE(WaitName(wait));
    TempDir dir;
    ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.REP"), {{"MYBBS.MSG", ReplyFile()}}));
    Tmux tmux(Zib30Command(), dir.Path(), ShippedEnv());
    ASSERT_TRUE(Reach(tmux, wait)) << tmux.ScreenText();
    int pid = ProgramPid(tmux);
    ASSERT_GT(pid, 0);
    kill(pid, SIGHUP);
    EXPECT_EQ(tmux.WaitExit(), 0) << tmux.ScreenText();
    std::string member = PacketMember(dir);
    if (wait == Wait::AnyKey) {
      EXPECT_EQ(member, ReplyFile());
    } else {
      EXPECT_TRUE(HoldsTheEdit(member)) << "the packet holds the edited replies";
    }
    EXPECT_FALSE(FileExists(dir.File("MYBBS.MSG"))) << "put back, the extracted file goes";
  }
}

// The terminal itself goes away (its tmux server ends) while a prompt
// waits: the program runs on to its normal end and puts the packet back.
TEST(RobustScreen, TerminalClosedAtAPrompt) {
  TempDir dir;
  ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.REP"), {{"MYBBS.MSG", ReplyFile()}}));
  Tmux tmux(Zib30Command(), dir.Path(), ShippedEnv());
  ASSERT_TRUE(Reach(tmux, Wait::EditedEnd)) << tmux.ScreenText();
  int pid = ProgramPid(tmux);
  ASSERT_GT(pid, 0);
  tmux.Query("kill-server");
  ASSERT_TRUE(WaitForProcessEnd(pid)) << "zib30 still runs after its terminal went away";
  std::string member = PacketMember(dir);
  std::string extracted = ReadFile(dir.File("MYBBS.MSG"));
  EXPECT_TRUE(HoldsTheEdit(member) || HoldsTheEdit(extracted)) << "the edited replies are lost";
  EXPECT_TRUE(HoldsTheEdit(member)) << "the normal end puts the packet back";
  EXPECT_FALSE(FileExists(dir.File("MYBBS.MSG")));
}

// A hang-up while a header question waits, with part of an answer typed:
// that answer was never given, so the header block stays as it was, and the
// run goes on to its normal end, which puts back the edit confirmed before
// it. By the signal alone, and by the terminal going away.
TEST(RobustScreen, HangUpDuringAHeaderQuestionLeavesThatHeader) {
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "the terminal closed" : "SIGHUP");
    TempDir dir;
    ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.REP"), {{"MYBBS.MSG", ReplyFile()}}));
    Tmux tmux(Zib30Command(), dir.Path(), ShippedEnv());
    ASSERT_TRUE(Reach(tmux, Wait::EditedEnd)) << tmux.ScreenText();
    tmux.SendKeys({"t"});
    ASSERT_TRUE(tmux.WaitFor("Subject? FIRST REPLY")) << tmux.ScreenText();
    tmux.SendKeys({"-l", "HALF"});
    ASSERT_TRUE(tmux.WaitFor("Subject? HALFT REPLY")) << tmux.ScreenText();
    int pid = ProgramPid(tmux);
    ASSERT_GT(pid, 0);
    if (closed) {
      tmux.Query("kill-server");
    } else {
      kill(pid, SIGHUP);
    }
    ASSERT_TRUE(WaitForProcessEnd(pid)) << "zib30 still runs after the hang-up";
    if (!closed) {
      EXPECT_EQ(tmux.WaitExit(), 0) << tmux.ScreenText();
    }
    std::string expected = ReplyFile();
    expected[128 + 122] = '\xe2';  // the K confirmed before the question
    EXPECT_EQ(PacketMember(dir), expected) << "the subject is as it was, the earlier edit put back";
    EXPECT_FALSE(FileExists(dir.File("MYBBS.MSG"))) << "put back, the extracted file goes";
  }
}

// A crash-type signal at a prompt: the terminal is put back (its modes as
// the shell left them, autowrap on), and the signal ends the run as it
// would have: the shell sees it in the exit status.
TEST(RobustScreen, CrashSignalsLeaveTheTerminalAsFound) {
  for (int crash : {SIGSEGV, SIGABRT, SIGQUIT, SIGBUS, SIGFPE, SIGILL}) {
    SCOPED_TRACE(strsignal(crash));
    TempDir dir;
    ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.REP"), {{"MYBBS.MSG", ReplyFile()}}));
    std::string command = "ulimit -c 0; stty -a > stty.before; " + Zib30Command() +
                          "; code=$?; stty -a > stty.after; (exit $code)";
    std::vector<std::string> env = ShippedEnv();
    env.push_back(zibtest::CrashSignalsAsInANormalBuild());
    Tmux tmux(command, dir.Path(), env);
    ASSERT_TRUE(Reach(tmux, Wait::EditedEnd)) << tmux.ScreenText();
    int pid = ProgramPid(tmux);
    ASSERT_GT(pid, 0);
    kill(pid, crash);
    EXPECT_EQ(tmux.WaitExit(), 128 + crash) << tmux.ScreenText();
    EXPECT_FALSE(ReadFile(dir.File("stty.before")).empty());
    EXPECT_EQ(ReadFile(dir.File("stty.after")), ReadFile(dir.File("stty.before")));
    EXPECT_EQ(tmux.Query("display-message -p -t 0 '#{wrap_flag}'"), "1") << "autowrap is back on";
  }
}

// A key sequence whose number is larger than any key's is swallowed whole.
// 4294967316 is 20 (F9, whose scan code is C, the conference editor) once it
// wraps around 32 bits; the K typed after it must reach the prompt.
TEST(RobustScreen, AKeyWithAHugeNumberIsSwallowed) {
  TempDir dir;
  ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.REP"), {{"MYBBS.MSG", ReplyFile()}}));
  Tmux tmux(Zib30Command(), dir.Path(), ShippedEnv());
  ASSERT_TRUE(Reach(tmux, Wait::FirstEnd)) << tmux.ScreenText();
  tmux.SendKeys({"-l", "\x1b[4294967316~\x1b[123456789012345678~k"});
  ASSERT_TRUE(tmux.WaitUntil([](const std::vector<std::string>& rows) {
    for (const std::string& row : rows)
      if (row.find("D E L E T E D") != std::string::npos || row.find("Conference number?") != std::string::npos)
        return true;
    return false;
  })) << tmux.ScreenText();
  EXPECT_EQ(tmux.ScreenText().find("Conference number?"), std::string::npos) << tmux.ScreenText();
  ASSERT_TRUE(tmux.WaitFor(EndPrompt)) << tmux.ScreenText();
  tmux.SendKeys({"n"});
  EXPECT_EQ(tmux.WaitExit(), 0) << tmux.ScreenText();
  EXPECT_TRUE(HoldsTheEdit(PacketMember(dir)));
}

// An arrow or function key sends 0 and then its scan code; the two are one
// key. Pressed at "Press any key to continue" it starts the run and leaves
// nothing for the first prompt; at a prompt it is refused with one tone,
// whatever letter its scan code would be (Left K, Down P, Del S, F7 A,
// F8 B, F9 C, Up H, PgDn Q); while a header value is typed it is ignored.
// The tones are counted in what the program sent to the terminal.
TEST(RobustScreen, AnExtendedKeyIsOneKey) {
  TempDir dir;
  ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.REP"), {{"MYBBS.MSG", ReplyFile()}}));
  Tmux tmux(Zib30Command(), dir.Path(), ShippedEnv());
  std::string sent = dir.File("sent.raw");
  tmux.Query("pipe-pane -o -t 0 " + ShellQuote("cat >> " + ShellQuote(sent)));
  ASSERT_TRUE(tmux.WaitFor("Press any key to continue")) << tmux.ScreenText();
  tmux.SendKeys({"Left"});
  ASSERT_TRUE(tmux.WaitFor(EndPrompt)) << tmux.ScreenText();
  const std::vector<std::string> refused = {"Left", "Down", "DC", "F7", "F8", "F9", "Up", "NPage"};
  for (const std::string& key : refused) tmux.SendKeys({key});
  tmux.SendKeys({"t"});
  ASSERT_TRUE(tmux.WaitFor("Subject?")) << tmux.ScreenText();
  tmux.SendKeys({"Left"});
  tmux.SendKeys({"-l", "NEW"});
  tmux.SendKeys({"Right", "Enter"});
  ASSERT_TRUE(tmux.WaitFor("Subj: NEWST REPLY")) << tmux.ScreenText();
  ASSERT_TRUE(tmux.WaitFor(EndPrompt)) << tmux.ScreenText();
  tmux.SendKeys({"n"});
  EXPECT_EQ(tmux.WaitExit(), 0) << tmux.ScreenText();
  // The farewell is the run's last text: once it is in the file, so is every tone.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ReadFile(sent).find(Farewell) == std::string::npos && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  std::string bytes = ReadFile(sent);
  ASSERT_NE(bytes.find(Farewell), std::string::npos);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\a'), static_cast<long>(refused.size()))
      << "one tone for each refused key";
  std::string expected = ReplyFile();
  expected.replace(128 + 71, 3, "NEW");
  EXPECT_EQ(PacketMember(dir), expected) << "only the typed subject changed the reply";
}

// Keys pressed while the archiver extracts (the terminal then in its normal
// mode, which takes Enter in as a line feed and Ctrl-D as a 0 byte) reach
// the first prompt as the keys they were: Ctrl-D is refused there, and three
// Enters show the fourth message. A stand-in interpreter
// holds the extraction until the test has typed them; the terminal's echo
// of each Enter moves its cursor down a row, which tells that the terminal
// has them.
TEST(RobustScreen, EnterTypedWhileTheArchiverRunsReachesThePromptAsEnter) {
  TempDir dir;
  std::string messages = zibtest::MakeBlockZero();
  for (const char* subject : {"A", "B", "C", "D", "E"}) {
    zibtest::HeaderFields fields;
    fields.Subject = subject;
    messages += zibtest::MakeMessage(fields, std::string("text of ") + subject + "\n");
  }
  ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.QWK"), {{"MESSAGES.DAT", messages}}));
  ASSERT_EQ(mkfifo(dir.File("go").c_str(), 0600), 0);
  std::string standIn = dir.File("standin.sh");
  WriteFile(standIn, "#!/bin/sh\nd=" + ShellQuote(dir.Path()) + "\ncase \"$1\" in *'PKXARC /R'*) touch \"$d/held\"; " +
                         "read line < \"$d/go\";; esac\nexec " + ShellQuote(Program("zibcmd")) + " \"$1\"\n");
  chmod(standIn.c_str(), 0755);
  Tmux tmux(ShellQuote(Program("zib30")) + " MYBBS.QWK", dir.Path(),
            {"COMSPEC=" + standIn, "PATH=/usr/bin:/bin:" + zibtest::BinDir()});
  ASSERT_TRUE(tmux.WaitFor("Press any key to continue")) << tmux.ScreenText();
  tmux.SendKeys({"x"});
  ASSERT_TRUE(WaitForFile(dir.File("held"))) << tmux.ScreenText();
  int row = std::stoi(tmux.PaneFormat("#{cursor_y}"));
  tmux.SendKeys({"C-d", "Enter", "Enter", "Enter"});
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::stoi(tmux.PaneFormat("#{cursor_y}")) < row + 3 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(std::stoi(tmux.PaneFormat("#{cursor_y}")), row + 3) << "the terminal echoed the three Enters";
  ASSERT_TRUE(Release(dir.File("go")));
  ASSERT_TRUE(tmux.WaitUntil([](const std::vector<std::string>& rows) {
    return rows[3] == "Subj: D" && rows[23] == "More [Y,N,B,S]?";
  })) << tmux.ScreenText();
  tmux.SendKeys({"n"});
  EXPECT_EQ(tmux.WaitExit(), 0) << tmux.ScreenText();
}

// SIGTERM while the archivers put the reply packet back. A stand-in
// interpreter runs the shipped one and holds the run at the chosen point;
// it marks when it is held there, and when each command it runs has ended.
// checkTold: also require that the last screen names the file that holds
// the replies.
// Interrupts the restore at each of its steps, by SIGTERM or by Ctrl-C on
// the terminal, and checks that the restore finishes first.
void InterruptTheRestore(bool byBreak) {
  struct Row {
    const char* name;
    std::string script;  // what the stand-in does with one command tail
  } rows[] = {
      {"before the delete", "case \"$1\" in *'PKARC /D'*) hold;; esac\n\"$real\" \"$1\"\n"},
      {"between the delete and the add", "\"$real\" \"$1\"\ncase \"$1\" in *'PKARC /D'*) hold;; esac\n"},
      {"during the add", "case \"$1\" in *'PKARC /A'*) hold;; esac\n\"$real\" \"$1\"\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.REP"), {{"MYBBS.MSG", ReplyFile()}}));
    // The handshake: held marks that the stand-in waits, and it waits until
    // the test writes a line into the FIFO go.
    ASSERT_EQ(mkfifo(dir.File("go").c_str(), 0600), 0);
    std::string standIn = dir.File("standin.sh");
    WriteFile(standIn, "#!/bin/sh\nd=" + ShellQuote(dir.Path()) + "\nreal=" + ShellQuote(Program("zibcmd")) +
                           "\nhold() { touch \"$d/held\"; read line < \"$d/go\"; }\nrm -f \"$d/ended\"\n" +
                           row.script + "touch \"$d/ended\"\n");
    chmod(standIn.c_str(), 0755);
    // Ctrl-C on a terminal in its normal mode signals the whole foreground
    // group; the pane's own shell must outlive it to report the exit code.
    Tmux tmux("trap '' INT; " + Zib30Command(), dir.Path(),
              {"COMSPEC=" + standIn, "PATH=/usr/bin:/bin:" + zibtest::BinDir()});
    ASSERT_TRUE(Reach(tmux, Wait::EditedEnd)) << tmux.ScreenText();
    tmux.SendKeys({"n"});
    ASSERT_TRUE(WaitForFile(dir.File("held"))) << tmux.ScreenText();
    if (byBreak) {
      // The terminal, in its normal mode while a command runs, echoes the
      // ^C once it has sent the signal.
      tmux.SendKeys({"C-c"});
      ASSERT_TRUE(tmux.WaitFor("^C")) << tmux.ScreenText();
    } else {
      int pid = ProgramPid(tmux);
      ASSERT_GT(pid, 0);
      kill(pid, SIGTERM);
    }
    ASSERT_TRUE(Release(dir.File("go"))) << "the stand-in never waited";
    EXPECT_EQ(tmux.WaitExit(), byBreak ? 255 : 143) << tmux.ScreenText();
    // The stand-in was not signalled; let it finish before looking.
    EXPECT_TRUE(WaitForFile(dir.File("ended")));
    std::string member = PacketMember(dir);
    std::string extracted = ReadFile(dir.File("MYBBS.MSG"));
    EXPECT_TRUE(HoldsTheEdit(member) || HoldsTheEdit(extracted))
        << "the edited replies are lost; packet member " << member.size() << " bytes, extracted file "
        << extracted.size() << " bytes";
    EXPECT_TRUE(HoldsTheEdit(extracted)) << "the run ended before the extracted file could be deleted";
    EXPECT_TRUE(HoldsTheEdit(member)) << "the restore is finished before the run ends";
    if (byBreak) {
      EXPECT_NE(tmux.ScreenText().find("^C"), std::string::npos) << tmux.ScreenText();
    }
    EXPECT_NE(tmux.ScreenText().find("Stopped on request; your replies are in MYBBS.REP."), std::string::npos)
        << "the user is not told where the replies are\n" << tmux.ScreenText();
  }
}


// SIGTERM or Ctrl-C while the packet is put back waits for the add, and the
// user is told that the replies are in the packet.
TEST(RobustScreen, TerminateDuringTheRestoreSaysWhereTheRepliesAre) { InterruptTheRestore(false); }
TEST(RobustScreen, BreakDuringTheRestoreSaysWhereTheRepliesAre) { InterruptTheRestore(true); }

// A message whose header fields and body hold escape sequences: colour,
// cursor moves, a title change, a clipboard write, a full reset. They must
// show as glyphs (ESC as a left arrow), and the terminal must be left as it
// was found: its modes (stty -a), the pane's title, no clipboard buffer.
TEST(RobustScreen, EscapeSequencesInAMessageAreShownAsGlyphs) {
  TempDir dir;
  zibtest::HeaderFields fields;
  fields.From = "\x1b[2J\x1b[H\x1b]0;FROMTITLE\x07";
  fields.Subject = "\x1b]0;SUBJTITLE\x07\x1b[5m";
  std::string body =
      "\x1b[31mRED TEXT\x1b[0m\n"
      "\x1b]52;c;cHduZWQ=\x07 clipboard\n"
      "\x1b[10;10HMOVED\x1b[1A\n"
      "\x1b]2;BODYTITLE\x1b\\ title\n"
      "\x1b" "c reset\n";
  ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.QWK"),
                   {{"MESSAGES.DAT", zibtest::MakeBlockZero() + zibtest::MakeMessage(fields, body)}}));
  std::string command = "stty -a > stty.before; " + ShellQuote(Program("zib30")) + " MYBBS.QWK; code=$?; " +
                        "stty -a > stty.after; exit $code";
  Tmux tmux("(" + command + ")", dir.Path(), ShippedEnv());
  tmux.Query("set-option -g set-clipboard on");
  ASSERT_TRUE(tmux.WaitFor("Press any key to continue")) << tmux.ScreenText();
  std::string title = tmux.Query("display-message -p -t 0 '#{pane_title}'");
  tmux.SendKeys({"x"});
  ASSERT_TRUE(tmux.WaitFor("More [Y,N,B,S]?")) << tmux.ScreenText();
  std::string screen = tmux.ScreenText();
  for (const char* shown : {"From: \u2190[2J\u2190[H\u2190]0;FROMTITLE", "Subj: \u2190]0;SUBJTITLE\u2190[5m",
                            "\u2190[31mRED TEXT\u2190[0m", "\u2190]52;c;cHduZWQ= clipboard",
                            "\u2190[10;10HMOVED\u2190[1A", "\u2190]2;BODYTITLE\u2190\\ title", "\u2190c reset"}) {
    EXPECT_NE(screen.find(shown), std::string::npos) << shown << "\n" << screen;
  }
  EXPECT_EQ(tmux.ScreenText(true).find("\x1b[31m"), std::string::npos) << "no text was drawn in red";
  tmux.SendKeys({"n"});
  EXPECT_EQ(tmux.WaitExit(), 0) << tmux.ScreenText();
  EXPECT_EQ(tmux.Query("display-message -p -t 0 '#{pane_title}'"), title);
  EXPECT_EQ(tmux.Query("list-buffers"), "") << "no clipboard write reached the terminal";
  EXPECT_FALSE(ReadFile(dir.File("stty.before")).empty());
  EXPECT_EQ(ReadFile(dir.File("stty.after")), ReadFile(dir.File("stty.before")));
}

}  // namespace

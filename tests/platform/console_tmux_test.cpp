// The console in a real 80x25 terminal: a small program runs a script of
// console calls in tmux, and the tests compare what the terminal shows with
// the model, read keys the way tmux sends them, and check that every way
// out leaves the terminal in its normal mode and on its normal screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/testsupport.h"

using zibtest::ReadFile;
using zibtest::ShellQuote;
using zibtest::TempDir;
using zibtest::Tmux;
using zibtest::WriteFile;

namespace {

std::string Demo() { return CONSOLE_DEMO; }

// The pane's command: a line of the shell's own, the demo, then the
// terminal's modes into stty.txt, then a 90-character line that wraps only
// if autowrap is back on; the demo's exit code is what the pane reports.
const std::string BeforeTheRun = "Before the run";
std::string DemoThenCheck(const std::string& redirect = "") {
  return "ulimit -c 0; echo " + BeforeTheRun + "; " + ShellQuote(Demo()) + " s.txt" + redirect +
         "; rc=$?; stty -a > stty.txt; printf '%090d\\n' 7; (exit $rc)";
}


// The pane's terminal in its normal mode: echo, canonical input, signals.
void ExpectNormalMode(const TempDir& dir) {
  std::string modes = " " + ReadFile(dir.File("stty.txt"));
  for (char& c : modes)
    if (c == '\n' || c == ';') c = ' ';
  for (const char* flag : {" echo ", " icanon ", " isig ", " icrnl ", " opost "})
    EXPECT_NE(modes.find(flag), std::string::npos) << flag << " missing in: " << modes;
}

bool HasRow(const std::vector<std::string>& rows, const std::string& row) {
  for (const std::string& r : rows)
    if (r == row) return true;
  return false;
}

// The row reads wanted, or, when wanted ends in "*", begins with the rest.
bool RowIs(const std::string& row, const std::string& wanted) {
  if (wanted.empty() || wanted.back() != '*') return row == wanted;
  std::size_t n = wanted.size() - 1;
  return row.compare(0, n, wanted, 0, n) == 0;
}

int DemoPid(const TempDir& dir) {
  for (int i = 0; i < 500; ++i) {
    std::string pid = ReadFile(dir.File("demo.pid"));
    if (!pid.empty() && pid.back() == '\n') return std::atoi(pid.c_str());
    usleep(10000);
  }
  return -1;
}

TEST(ConsoleInTmux, TheTerminalShowsWhatTheModelHolds) {
  TempDir dir;
  auto hex = [](int from, int to) {
    std::string escapes;
    for (int c = from; c < to; ++c)
      escapes += std::string("\\x") + "0123456789abcdef"[c / 16] + "0123456789abcdef"[c % 16];
    return escapes;
  };
  std::string high1 = hex(0x80, 0xC0), high2 = hex(0xC0, 0xFF);
  WriteFile(dir.File("s.txt"),
            "c Top line\\r\\n\n"
            "c " + high1 + "\\r\\n\n"
            "c " + high2 + "\\r\\n\n"
            "c Esc: \\e[2J\\e[31mRED\\e[H\\e]0;title\\e\\\\ still here\\r\\n\n"
            "window 10 8 30 11\n"
            "fg 14\nbg 1\nclear\n"
            "c Yellow on blue, wrapping at the window's edge and scrolling it up once it reaches the bottom\n"
            "fg 7\nbg 0\n"
            "window 1 1 80 25\nmove 1 20\n"
            "o Standard output\\tafter a tab\\r\\n\n"
            "move 70 24\n"
            "c ten chars!and the rest wraps\n"
            "dump\nkey\n");
  Tmux tmux(ShellQuote(Demo()) + " s.txt", dir.Path());
  ASSERT_TRUE(tmux.WaitFor("the rest wraps")) << tmux.ScreenText();
  ASSERT_TRUE(zibtest::FileExists(dir.File("demo.model")));
  // Python's cp437 codec is the reference for 0x20-0xFE; ESC and 0x00 are
  // the only other bytes in the model here.
  std::string expected = zibtest::CaptureCommand(
      "python3 -c 'import sys; t = open(sys.argv[1], \"rb\").read().decode(\"cp437\");"
      " sys.stdout.write(\"\\n\".join(r.rstrip(\" \") for r in t.replace(\"\\x1b\", \"\\u2190\").replace(\"\\x00\", \" \").split(\"\\n\")[:25]))' " +
      ShellQuote(dir.File("demo.model")));
  std::vector<std::string> rows = tmux.Screen();
  std::vector<std::string> wanted;
  std::size_t start = 0;
  for (int r = 0; r < 25; ++r) {
    std::size_t end = expected.find('\n', start);
    wanted.push_back(expected.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? expected.size() : end + 1;
  }
  for (std::size_t r = 0; r < 25; ++r) EXPECT_EQ(rows[r], wanted[r]) << "row " << r + 1;
  EXPECT_EQ(rows[0], "Top line") << "the ESC in the text did not clear the screen";
  EXPECT_EQ(rows[3], "Esc: \u2190[2J\u2190[31mRED\u2190[H\u2190]0;title\u2190\\ still here");

  std::vector<std::string> coloured = tmux.Screen(true);
  EXPECT_NE(coloured[7].find("\x1b[93m"), std::string::npos) << coloured[7];
  EXPECT_NE(coloured[7].find("\x1b[44m"), std::string::npos) << coloured[7];
  EXPECT_EQ(coloured[3].find("\x1b[3"), std::string::npos) << "text changed the colours: " << coloured[3];
  tmux.SendKeys({"q"});
  EXPECT_EQ(tmux.WaitExit(), 0);
}

struct WayOut {
  const char* Name;
  std::string Script;
  int Signal;        // sent to the demo once it waits; 0: none
  const char* Keys;  // sent once it waits; nullptr: none
  int ExitCode;
  // The rows below the shell's line on the screen afterwards, in this order
  // (nothing else of the run's screen is there).
  std::vector<std::string> Rows;
  std::string Log;      // demo.log afterwards
  std::string Output;   // what the demo wrote to out.txt
  std::string Term{};   // TERM for the run; empty: tmux's own
};

// A run that waits for keys is drawn on the terminal's alternate screen:
// every way out goes back to the normal screen, which shows the shell's line
// from before the run, and the lines written after that below it. A
// terminal with no entry in the terminfo database is drawn on as before.
TEST(ConsoleInTmux, EveryWayOutLeavesTheTerminalAsFound) {
  std::vector<WayOut> cases = {
      {"normal end: the last screen's lines down to the cursor come along",
       "c Waiting\\r\\n\nkey\nc Last words\\r\\n\n", 0, "x", 0, {"Waiting", "Last words"}, "120\n", ""},
      {"normal end after the normal screen is back: only what was written since",
       "c Waiting\\r\\n\nkey\nnormalscreen\nc Last\\r\\n\no words\\tafter a tab\\r\\n\n", 0, "x", 0,
       {"Last", "words   after a tab"}, "120\n", ""},
      {"keyboard break at a key read", "c Waiting\\r\\n\nkey\nc never\\r\\n\n", 0, "C-c", 255, {"^C"}, "", ""},
      {"keyboard break by SIGINT, acted on after the pause", "c Waiting\\r\\n\npause 2000\nc never\\r\\n\n",
       SIGINT, nullptr, 255, {"^C"}, "", ""},
      {"run-time error after a wait", "c Waiting\\r\\n\nkey\nerror 2\n", 0, "x", 2, {"Runtime error 002 at *"},
       "120\n", ""},
      {"SIGTERM", "c Waiting\\r\\n\nkey\nc never\\r\\n\n", SIGTERM, nullptr, 143, {}, "", ""},
      {"hang-up: no keyboard from then on (a line input is never ended), the run goes on to its end",
       "c Waiting\\r\\n\nkey\nkey\nanykey\nkey\nline 5 abcde\no done\\r\\n\n", SIGHUP, nullptr, 0,
       {}, "78\n78\n13\nline lost=0:abcde\n", "done\r\n"},
      {"no terminfo entry: the run's screen is drawn over the shell's and stays",
       "c Waiting\\r\\n\nkey\nc Last words\\r\\n\n", 0, "x", 0, {"Waiting", "Last words"}, "120\n", "",
       "zib-no-such-terminal"},
  };
  // Crash-type signals end the program as they would have (the shell sees
  // the signal and says so in a line of its own), the terminal put back first.
  for (int crash : {SIGSEGV, SIGABRT, SIGQUIT, SIGBUS, SIGFPE, SIGILL})
    cases.push_back({strsignal(crash), "c Waiting\\r\\n\nkey\nc never\\r\\n\n", crash, nullptr, 128 + crash,
                     {"*"}, "", ""});
  for (const WayOut& test : cases) {
    SCOPED_TRACE(test.Name);
    TempDir dir;
    WriteFile(dir.File("s.txt"), test.Script);
    std::vector<std::string> env = {zibtest::CrashSignalsAsInANormalBuild()};
    if (!test.Term.empty()) env.push_back("TERM=" + test.Term);
    Tmux tmux(DemoThenCheck(test.Output.empty() ? "" : " > out.txt"), dir.Path(), env);
    ASSERT_TRUE(tmux.WaitFor("Waiting")) << tmux.ScreenText();
    int pid = DemoPid(dir);
    ASSERT_GT(pid, 0);
    if (test.Signal != 0) {
      // The draw before the wait has been sent once "Waiting" shows.
      kill(pid, test.Signal);
    }
    if (test.Keys != nullptr) tmux.SendKeys({test.Keys});
    EXPECT_EQ(tmux.WaitExit(), test.ExitCode);
    ASSERT_TRUE(tmux.WaitFor("0000000007")) << tmux.ScreenText();
    std::vector<std::string> rows = tmux.Screen();
    // The shell's line, if the run left it, then the run's rows, then the check's.
    std::vector<std::string> expected;
    if (test.Term.empty()) expected.push_back(BeforeTheRun);
    expected.insert(expected.end(), test.Rows.begin(), test.Rows.end());
    expected.push_back(std::string(80, '0'));
    expected.push_back("000000000" "7");
    for (std::size_t r = 0; r < expected.size(); ++r)
      EXPECT_TRUE(RowIs(rows[r], expected[r])) << "row " << r + 1 << " should read " << expected[r] << "\n"
                                               << tmux.ScreenText();
    EXPECT_EQ(tmux.ScreenText().find("never"), std::string::npos);
    EXPECT_TRUE(HasRow(rows, "000000000" "7")) << "autowrap is back on:\n" << tmux.ScreenText();
    EXPECT_EQ(ReadFile(dir.File("demo.log")), test.Log);
    if (!test.Output.empty()) {
      EXPECT_EQ(ReadFile(dir.File("out.txt")), test.Output);
    }
    ExpectNormalMode(dir);
  }
}

TEST(ConsoleInTmux, RunTimeErrorReportIsOnTheScreen) {
  TempDir dir;
  WriteFile(dir.File("s.txt"), "c Working\\r\\n\nerror 2\n");
  Tmux tmux(DemoThenCheck(), dir.Path());
  EXPECT_EQ(tmux.WaitExit(), 2);
  ASSERT_TRUE(tmux.WaitFor("0000000007")) << tmux.ScreenText();
  EXPECT_NE(tmux.ScreenText().find("Runtime error 002 at "), std::string::npos) << tmux.ScreenText();
  ExpectNormalMode(dir);
}

TEST(ConsoleInTmux, KeysAsTmuxSendsThem) {
  TempDir dir;
  std::string script = "c Ready\\r\\n\n";
  for (int i = 0; i < 39; ++i) script += "key\n";
  script += "c Done\\r\\n\nkey\n";
  WriteFile(dir.File("s.txt"), script);
  Tmux tmux(ShellQuote(Demo()) + " s.txt", dir.Path());
  ASSERT_TRUE(tmux.WaitFor("Ready"));
  tmux.SendKeys({"Up", "Down", "Left", "Right", "Home", "End", "PPage", "NPage", "IC", "DC", "F1", "F5",
                 "F10", "F11", "F12", "BTab", "M-x", "Enter", "BSpace", "Tab", "a"});
  // A lone Esc, told from a sequence by the wait after it.
  auto logged = [&] { return ReadFile(dir.File("demo.log")); };
  auto count = [&] {
    std::string log = logged();
    return std::count(log.begin(), log.end(), '\n');
  };
  for (int i = 0; i < 1000 && count() < 38; ++i) usleep(10000);
  ASSERT_EQ(count(), 38) << logged();
  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(tmux.WaitFor("Done"));
  tmux.SendKeys({"q"});
  EXPECT_EQ(tmux.WaitExit(), 0);
  EXPECT_EQ(logged(),
            "0\n72\n0\n80\n0\n75\n0\n77\n0\n71\n0\n79\n0\n73\n0\n81\n0\n82\n0\n83\n0\n59\n0\n63\n"
            "0\n68\n0\n133\n0\n134\n0\n15\n0\n45\n13\n8\n9\n97\n27\n113\n");
}

TEST(ConsoleInTmux, StandardOutputElsewhereGetsTheBytesThemselves) {
  TempDir dir;
  WriteFile(dir.File("s.txt"),
            "c On the screen\\r\\n\no \\e[2Jraw\\x80\\x07\\r\\n\nflush\nc Waiting\\r\\n\nkey\n");
  Tmux tmux(ShellQuote(Demo()) + " s.txt > out.txt", dir.Path());
  ASSERT_TRUE(tmux.WaitFor("Waiting"));
  EXPECT_EQ(ReadFile(dir.File("out.txt")), "\x1b[2Jraw\x80\x07\r\n");
  EXPECT_EQ(tmux.ScreenText().find("raw"), std::string::npos);
  EXPECT_EQ(tmux.Screen()[0], "On the screen");
  tmux.SendKeys({"q"});
  EXPECT_EQ(tmux.WaitExit(), 0);
}

TEST(ConsoleInTmux, AResizeRedrawsEverything) {
  TempDir dir;
  WriteFile(dir.File("s.txt"), "c Kept across the resize\\r\\n\nkey\n");
  Tmux tmux(ShellQuote(Demo()) + " s.txt", dir.Path());
  ASSERT_TRUE(tmux.WaitFor("Kept across the resize"));
  // Something that is not the model's lands on the terminal...
  std::string tty = tmux.Query("display -p -t 0 '#{pane_tty}'");
  int fd = open(tty.c_str(), O_WRONLY | O_NOCTTY);
  ASSERT_GE(fd, 0) << tty;
  ASSERT_EQ(write(fd, "\x1b[10;10HSTRAY", 14), 14);
  close(fd);
  ASSERT_TRUE(tmux.WaitFor("STRAY"));
  // ...and a resize draws the model again from scratch.
  tmux.Query("resize-window -t 0 -x 100 -y 25");
  ASSERT_TRUE(tmux.WaitUntil([](const std::vector<std::string>& rows) {
    std::string all;
    for (const std::string& r : rows) all += r;
    return all.find("STRAY") == std::string::npos;
  })) << tmux.ScreenText();
  EXPECT_EQ(tmux.Screen()[0], "Kept across the resize");
  tmux.SendKeys({"q"});
  EXPECT_EQ(tmux.WaitExit(), 0);
}

TEST(ConsoleWithoutTerminal, ConsoleTextIsPlainOutputAndKeysNeverWait) {
  TempDir dir;
  WriteFile(dir.File("s.txt"),
            "c Hello \\e[2J\\x80\\r\\n\nclear\nmove 5 5\nkey\nanykey\nkey\nline 3 abc\no std\\r\\n\n");
  zibtest::RunResult run = zibtest::RunProgram({Demo(), "s.txt"}, dir.Path());
  EXPECT_EQ(run.ExitCode, 0);
  // A line input that no keyboard can end takes nothing and ends no line.
  EXPECT_EQ(run.Output, "Hello \x1b[2J\x80\r\nstd\r\n");
  EXPECT_EQ(ReadFile(dir.File("demo.log")), "78\n13\nline lost=0:abc\n");
}

// On a terminal smaller than the screen the notice comes with the first
// wait, on the lowest blank row, and goes with the next draw; a run whose
// first draw is its last leaves no notice behind.
TEST(ConsoleInTmux, TheNoticeOfASmallerTerminalComesAtAWaitAndNeverOutlivesTheRun) {
  const std::string notice = "The screen is 80x25; this terminal is 80x24. Rows are shown as they fit.";
  struct Case {
    const char* Name;
    std::string Script;
    bool Waits;
  };
  const Case cases[] = {
      {"at a wait", "clear\nc Waiting\\r\\n\nkey\nc Last words\\r\\n\n", true},
      {"the end as the first draw", "clear\nc Waiting\\r\\n\nc Last words\\r\\n\n", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.Name);
    TempDir dir;
    WriteFile(dir.File("s.txt"), test.Script);
    Tmux tmux(ShellQuote(Demo()) + " s.txt; rc=$?; echo ended; (exit $rc)", dir.Path(), {}, {80, 24});
    if (test.Waits) {
      ASSERT_TRUE(tmux.WaitUntil([&](const std::vector<std::string>& rows) {
        return rows[0] == "Waiting" && rows[23] == notice;
      })) << tmux.ScreenText();
      tmux.SendKeys({"x"});
    }
    EXPECT_EQ(tmux.WaitExit(), 0);
    ASSERT_TRUE(tmux.WaitFor("ended")) << tmux.ScreenText();
    EXPECT_TRUE(HasRow(tmux.Screen(), "Last words")) << tmux.ScreenText();
    EXPECT_EQ(tmux.ScreenText().find("The screen is"), std::string::npos) << tmux.ScreenText();
  }
}

// Where no shell can take the job back (the pane's /bin/sh has no job
// control) Ctrl-Z cannot stop the program: it draws again and the wait goes
// on; the key is not read as a key.
TEST(ConsoleInTmux, CtrlZWithoutJobControlRedrawsAndTheWaitGoesOn) {
  TempDir dir;
  WriteFile(dir.File("s.txt"), "clear\nc Waiting\\r\\n\nkey\nc Done\\r\\n\nkey\n");
  Tmux tmux(ShellQuote(Demo()) + " s.txt", dir.Path());
  ASSERT_TRUE(tmux.WaitFor("Waiting")) << tmux.ScreenText();
  tmux.SendKeys({"C-z"});
  tmux.SendKeys({"a"});
  ASSERT_TRUE(tmux.WaitFor("Done")) << tmux.ScreenText();
  EXPECT_EQ(tmux.Screen()[0], "Waiting");
  tmux.SendKeys({"q"});
  EXPECT_EQ(tmux.WaitExit(), 0);
  EXPECT_EQ(ReadFile(dir.File("demo.log")), "97\n113\n");
}

}  // namespace

// The ANSI interpreter of standard-output text, in process: a table of
// input bytes and the cells, attributes and cursor they leave in the screen
// model; the default without it; and a draw after hostile sequences, which
// must send the terminal nothing of them.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "console_model.h"
#include "model_cases.h"
#include "platform/platform.h"
#include "platform_internal.h"

namespace {

using modeltest::AttrAt;
using modeltest::ModelCase;
using modeltest::Padded;
using modeltest::Row;
using modeltest::TextOf;

// The table's text goes through the standard-output path, the one the interpreter reads; the case
// for the console device calls ConsoleWrite instead and expects its bytes as plain characters.
void Out(const std::string& bytes) { StandardOutputWrite(bytes); }

TEST(ConsoleAnsi, SequencesGiveTheExpectedCells) {
  // After the name and steps come the rows as {row, text}, the cursor as column then row, and
  // attributes as {column, row, value}. An attribute holds the background in the high digit and
  // the foreground in the low one, in PC order, where red is 4 and blue is 1: 34;43 gives 0x61.
  // Bright adds 0x08 and blink 0x80.
  const std::vector<ModelCase> cases = {
      {"SGR colours in the PC palette, 0 back to 0x07",
       [] { Out("\x1b[32mGreen\x1b[0m and \x1b[31mRed\x1b[0m."); },
       {{1, "Green and Red."}}, 15, 1,
       {{1, 1, 0x02}, {5, 1, 0x02}, {6, 1, 0x07}, {11, 1, 0x04}, {13, 1, 0x04}, {14, 1, 0x07}}},
      {"every colour 30-37 and 40-47",
       [] { Out("\x1b[30;47mK\x1b[34;43mB\x1b[35;46mM\x1b[36;45mC\x1b[33;44mY\x1b[37;41mW\x1b[32;42mG"); },
       {{1, "KBMCYWG"}}, 8, 1,
       {{1, 1, 0x70}, {2, 1, 0x61}, {3, 1, 0x35}, {4, 1, 0x53}, {5, 1, 0x16}, {6, 1, 0x47}, {7, 1, 0x22}}},
      {"bright, blink, their offs and the defaults",
       [] { Out("\x1b[1;33;44mA\x1b[5mB\x1b[22mC\x1b[25mD\x1b[39mE\x1b[49mF"); },
       {{1, "ABCDEF"}}, 7, 1,
       {{1, 1, 0x1E}, {2, 1, 0x9E}, {3, 1, 0x96}, {4, 1, 0x16}, {5, 1, 0x17}, {6, 1, 0x07}}},
      {"reverse and concealed shape the attribute, 27 undoes reverse",
       [] { Out("\x1b[31;42mA\x1b[7mB\x1b[27mC\x1b[8mD\x1b[0;1;7mE\x1b[0mF"); },
       {{1, "ABCDEF"}}, 7, 1,
       {{1, 1, 0x24}, {2, 1, 0x42}, {3, 1, 0x24}, {4, 1, 0x22}, {5, 1, 0x78}, {6, 1, 0x07}}},
      {"an empty parameter means 0",
       [] { Out("\x1b[31mA\x1b[mB\x1b[31mC\x1b[31;mD\x1b[;32mE"); },
       {{1, "ABCDE"}}, 6, 1, {{1, 1, 0x04}, {2, 1, 0x07}, {3, 1, 0x04}, {4, 1, 0x07}, {5, 1, 0x02}}},
      {"extended colours 38 and 48 are read whole, not as modes",
       [] { Out("\x1b[38;5;1mA\x1b[48;2;5;7;1mB\x1b[38mC"); },
       {{1, "ABC"}}, 4, 1, {{1, 1, 0x07}, {2, 1, 0x07}, {3, 1, 0x07}}},
      {"A B C D move the cursor, held to the screen",
       [] {
         // X lands at column 10 of row 5, Y at column 11 of row 3, Z at column 12 of row 25. W in
         // column 80 of row 24 wraps the cursor to row 25, so 99D has nowhere to go and V takes
         // column 1. The count 0 in the last move acts as 1, which puts U on row 24.
         Out("\x1b[5;10HX\x1b[2AY\x1b[99BZ\x1b[99C\x1b[1AW\x1b[99DV\x1b[0AU");
       },
       {{3, "          Y"}, {5, "         X"}, {24, " U" + std::string(77, ' ') + "W"}, {25, "V          Z"}},
       3, 24},
      {"H and f: 1-based, defaults 1, held to the screen",
       [] { Out("\x1b[HA\x1b[;5HB\x1b[3HC\x1b[0;0fD\x1b[99;70HE\x1b[12;99fF"); },
       {{1, "D   B"}, {3, "C"}, {12, std::string(79, ' ') + "F"}, {25, std::string(69, ' ') + "E"}}, 1, 13},
      {"s saves the cursor, u puts it back",
       [] { Out("ab\x1b[s\x1b[10;10Hxy\x1b[uZ"); },
       {{1, "abZ"}, {10, "         xy"}}, 4, 1},
      {"u with nothing saved goes home",
       [] { Out("\x1b[5;5H\x1b[uQ"); },
       {{1, "Q"}}, 2, 1},
      {"J 2 clears the window in the colours and homes the cursor there; other J are dropped",
       [] {
         // Each row gets its own label, so the rows outside the window can be told from the
         // cleared ones.
         for (int r = 1; r <= 25; ++r) Out("\x1b[" + std::to_string(r) + "HR" + std::to_string(r));
         SetWindow(1, 7, 80, 24);
         // The first two J must leave the labels and the cursor alone. The 2 J then fills rows 7
         // to 24 with 0x17 and homes to the window's corner, so X lands on row 7, not on row 1.
         Out("\x1b[J\x1b[1J\x1b[44m\x1b[2JX");
       },
       {{6, "R6"}, {7, "X"}, {8, ""}, {24, ""}, {25, "R25"}}, 2, 7,
       {{1, 6, 0x07}, {1, 7, 0x17}, {80, 24, 0x17}, {1, 25, 0x07}}},
      {"K erases to the line end in the colours, the cursor stays; 1 K and 2 K are dropped",
       [] {
         Out("abcdef\r\nsecond");
         // K runs from column 4 to 80 and colours those cells 0x47, while columns 1 to 3 keep
         // 0x07. The two dropped K are sent from the middle of "second", where either would erase
         // part of it.
         Out("\x1b[1;4H\x1b[41m\x1b[K\x1b[2;3H\x1b[2K\x1b[1K");
       },
       {{1, "abc"}, {2, "second"}}, 3, 2, {{3, 1, 0x07}, {4, 1, 0x47}, {80, 1, 0x47}, {1, 2, 0x07}}},
      {"every other sequence is dropped whole",
       [] {
         // A letter follows each sequence, so a byte leaking out or a letter swallowed breaks the
         // run a to l. The literals are split after \x1b and \x07 because a hex escape would
         // otherwise take in the next hex digit, as in "7e".
         Out("a\x1b[?25lb\x1b[5nc\x1b(Bd\x1b" "7e\x1b]0;title\x07" "f\x1bPq#0;2;0;0;0\x1b\\g\x1b_apc\x1b\\h"
             "\x1b[>1;2mi\x1b[4:3mj\x1b[1 qk\x1b[?2J\x1b[=5Kl");
       },
       {{1, "abcdefghijkl"}}, 13, 1, {{9, 1, 0x07}, {10, 1, 0x07}}},
      {"a sequence split over writes is read as one",
       [] {
         Out("\x1b");
         Out("[");
         Out("3");
         Out("2mG\x1b]0;ti");
         // The string's two-byte terminator is split as well: ESC ends this write and the
         // backslash opens the next, so H must be the first character shown.
         Out("tle\x1b");
         Out("\\H");
       },
       {{1, "GH"}}, 3, 1, {{1, 1, 0x02}}},
      {"a control byte ends a sequence unfinished and then acts",
       [] { Out("\x1b[31\r\nX\x1b[\bY\x1b(\tZ"); },
       {{2, "Y       Z"}}, 10, 2, {{1, 2, 0x07}}},
      {"a byte above 0x7E ends a sequence and is a character",
       [] { Out("\x1b[3\xdbY\x1b\x80Z"); },
       {{1, "\xdbY\x80Z"}}, 5, 1, {{1, 1, 0x07}, {2, 1, 0x07}}},
      {"CAN and SUB cancel a sequence and are not shown",
       [] { Out("\x1b[31\x18Z\x1b]junk\x1aW\x1bP\x18V"); },
       {{1, "ZWV"}}, 4, 1, {{1, 1, 0x07}}},
      {"ESC inside a string ends it and starts a sequence",
       [] { Out("\x1b]0;x\x1b[31mR"); },
       {{1, "R"}}, 2, 1, {{1, 1, 0x04}}},
      {"an unfinished sequence at the end is dropped",
       [] {
         Out("A\x1b]title with no end");
         // Without this call the open title would swallow B. After the second call the pending 31
         // is gone, so "mC" is plain text and C stays 0x07.
         DropUnfinishedSequence();
         Out("B\x1b[31");
         DropUnfinishedSequence();
         Out("mC");
       },
       {{1, "ABmC"}}, 5, 1, {{3, 1, 0x07}}},
      {"huge parameters are held, not wrapped",
       [] {
         // 4294967296 is 2 to the 32nd and would wrap to 0 in 32 bits, moving up one row; held, it
         // reaches row 1. The second number exceeds 64 bits and must stop at row 25.
         Out("\x1b[10;5H\x1b[4294967296AX\x1b[99999999999999999999;1HY");
         // The empty parameters count as 0 and undo the 31. The 32 comes after a hundred
         // separators and is expected to have no effect, so Q is 0x07, not 0x02.
         Out("\x1b[31m\x1b[" + std::string(100, ';') + "32mQ");
       },
       {{1, "    X"}, {25, "YQ"}}, 3, 25, {{2, 25, 0x07}}},
      {"characters take TextAttribute, not the cell's",
       [] {
         // The cells become 0x17 while the text attribute returns to 0x07, so the two can be told
         // apart: a and b take 0x07, and the untouched column 4 keeps 0x17.
         SetBackground(1);
         ClearWindow();
         SetBackground(0);
         Out("ab\x1b[35mc");
       },
       {{1, "abc"}}, 4, 1, {{1, 1, 0x07}, {3, 1, 0x05}, {4, 1, 0x17}}},
      {"the console device's text is never read for sequences",
       [] { ConsoleWrite("\x1b[31mX"); },
       {{1, "\x1b[31mX"}}, 7, 1, {{6, 1, 0x07}}},
      {"teletype rules stand for the text between sequences",
       [] { Out("\x1b[25;1Hlast\x1b[1mline\r\nnext\ttab"); },
       {{24, "lastline"}, {25, "next    tab"}}, 12, 25, {{5, 24, 0x0F}, {9, 25, 0x0F}}},
  };
  for (const ModelCase& test : cases) {
    SCOPED_TRACE(test.Name);
    StartConsoleForTest(-1, -1);
    // This must follow the start, which leaves interpretation off.
    SetAnsiInterpretation(true);
    test.Steps();
    modeltest::ExpectModel(test);
  }
  StartConsoleForTest(-1, -1);
}

TEST(ConsoleAnsi, OffByDefaultEverySequenceByteIsACharacter) {
  StartConsoleForTest(-1, -1);
  EXPECT_FALSE(AnsiInterpretationOn());
  // Cells of 0x17 under a text attribute of 0x07 show which of the two a plain write uses.
  SetBackground(1);
  ClearWindow();
  SetBackground(0);
  StandardOutputWrite("\x1b[32mGreen\x1b[2J");
  EXPECT_EQ(Row(1), Padded("\x1b[32mGreen\x1b[2J"));
  EXPECT_EQ(AttrAt(1, 1), 0x17) << "the cells keep their attribute";
  SetAnsiInterpretation(true);
  SetAnsiInterpretation(false);
  StandardOutputWrite("\x1b[31mX");
  // The first write filled 14 columns, escape bytes included, so the second begins at index 14.
  EXPECT_EQ(Row(1).substr(14, 6), "\x1b[31mX") << "switched off again, sequences are characters";
}

TEST(ConsoleAnsi, ColoursComeBackWholeAndSetForegroundEndsTheModes) {
  StartConsoleForTest(-1, -1);
  SetAnsiInterpretation(true);
  ConsoleColours start = TextColours();
  // Bright red on blue would be 0x1C; reverse swaps 4 and 1 and keeps the bright bit, giving 0x49.
  StandardOutputWrite("\x1b[1;31;44;7m");
  EXPECT_EQ(TextAttribute(), 0x49) << "reverse swaps the colours, bright stays in the foreground";
  ConsoleColours body = TextColours();
  SetTextColours(start);
  EXPECT_EQ(TextAttribute(), 0x07);
  SetTextColours(body);
  StandardOutputWrite("\x1b[27mX");
  EXPECT_EQ(AttrAt(1, 1), 0x1C) << "the reverse mode came back with the colours";
  SetForeground(14);
  SetBackground(0);
  EXPECT_EQ(TextAttribute(), 0x0E);
  // Had reverse outlived SetForeground, this 27 would change the colours; 0x0E must stay as set.
  StandardOutputWrite("\x1b[27mY");
  EXPECT_EQ(AttrAt(2, 1), 0x0E);
}

TEST(ConsoleAnsi, HostileSequencesNeverReachTheTerminal) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // The console writes to one end of the pair and the test reads the other, so the bytes sent can
  // be examined without a terminal.
  StartConsoleForTest(-1, fds[0]);
  SetAnsiInterpretation(true);
  DrawScreen();
  std::string hostile =
      "ok\x1b]0;owned\x07\x1b]52;c;ZXZpbA==\x1b\\\x1bP$q\"p\x1b\\\x1b[99999999;99999999H\x1b[6n\x1b[c"
      "\x1b[?1049h\x1b[?1000h\x1b" "c\x1b[" + std::string(5000, '9') + "m\x1b[" + std::string(5000, ';') +
      "m|\x1b]8;;file:///etc/passwd\x07link\x1b]8;;\x07|\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;31m" "end"
      "\x1b]2;never ends";
  StandardOutputWrite(hostile);
  DrawScreen();
  std::string sent(1 << 16, '\0');
  // MSG_DONTWAIT makes an empty socket fail the next assertion instead of blocking the test.
  ssize_t n = recv(fds[1], sent.data(), sent.size(), MSG_DONTWAIT);
  ASSERT_GT(n, 0);
  sent.resize(static_cast<std::size_t>(n));
  std::string text = TextOf(sent);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "a sequence of the text reached the terminal: " << text;
  for (char c : text) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "a control byte reached the terminal";
  // These searches use the raw bytes, since TextOf might have removed a payload along with its
  // sequence.
  EXPECT_EQ(sent.find("owned"), std::string::npos);
  EXPECT_EQ(sent.find("passwd"), std::string::npos);
  EXPECT_EQ(sent.find("6n"), std::string::npos);
  EXPECT_EQ(sent.find("1049"), std::string::npos);
  // The unfinished title after "end" must add nothing, so "end" closes the text.
  EXPECT_EQ(text.find("end"), text.size() - 3) << text;
  // Restarting without descriptors comes before the closes, so the console is not left with a
  // closed one.
  StartConsoleForTest(-1, -1);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace

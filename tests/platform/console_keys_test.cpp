// Key decoding and line input on scripted key bytes: the bytes go into a
// pipe that stands in for the terminal, so the decoder's waits and the end
// of input behave as they do on a real one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console_model.h"
#include "platform/platform.h"
#include "platform_internal.h"

namespace {

// The console gets the pipe's read end as its input and -1 as its output. The test holds the write
// end, and closing that is what the console sees as the end of input.
class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    StartConsoleForTest(fds_[0], -1);
  }
  void TearDown() override {
    // The console lets go of the read end before it is closed, because the system may give the
    // same number to the next pipe.
    StartConsoleForTest(-1, -1);
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  // The bytes wait in the pipe's buffer, so a short script can be typed in full before the first
  // GetKey. A failed ASSERT here leaves only this function, not the test.
  void Type(const std::string& bytes) { ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  void EndInput() {
    close(fds_[1]);
    // TearDown closes the write end only while this is not -1, so a number already closed is not
    // closed twice.
    fds_[1] = -1;
  }
  // The count is of GetKey calls, not key presses: Up takes two, 0 and then 72. The cast keeps
  // codes above 127 positive, so the second half of F11 compares as 133 even where char is signed.
  std::vector<int> Keys(std::size_t count) {
    std::vector<int> keys;
    for (std::size_t i = 0; i < count; ++i) keys.push_back(static_cast<unsigned char>(GetKey()));
    return keys;
  }
  int fds_[2] = {-1, -1};
};

// Both column bounds are included and blanks at the end are kept: Row(5, 10, 34) gives 25
// characters.
std::string Row(int row, int from, int to) {
  std::string text;
  for (int c = from; c <= to; ++c) {
    unsigned char ch, attr;
    ReadCell(c, row, ch, attr);
    text += static_cast<char>(ch);
  }
  return text;
}

struct KeyCase {
  const char* Name;
  std::string Bytes;
  std::vector<int> Keys;
  bool KeepOpen = false;  // the input stays open: the decoder's own wait ends it
};

TEST_F(Keyboard, SequencesGiveThePcKeys) {
  // Literals such as "\x1b" "1" are split because a hex escape would take the digit into itself.
  // Among the large numbers, 4294967299 is 2^32 + 3: kept in 32 bits it would wrap to 3, the
  // number of Del, yet it must give no key. Leading zeros do not make a number large, so
  // 00000000000003 is still Del.
  const std::vector<KeyCase> cases = {
      {"Enter", "\r", {13}},
      {"Backspace as DEL", "\x7f", {8}},
      {"Backspace as BS", "\x08", {8}},
      {"Tab", "\t", {9}},
      {"letters as they are", "aZ5", {'a', 'Z', '5'}},
      {"xterm arrows", "\x1b[A\x1b[B\x1b[D\x1b[C", {0, 72, 0, 80, 0, 75, 0, 77}},
      {"application-mode arrows", "\x1bOA\x1bOB\x1bOD\x1bOC", {0, 72, 0, 80, 0, 75, 0, 77}},
      {"Home and End, xterm", "\x1b[H\x1b[F\x1bOH\x1bOF", {0, 71, 0, 79, 0, 71, 0, 79}},
      {"Home and End, tmux and the Linux console", "\x1b[1~\x1b[4~", {0, 71, 0, 79}},
      {"Home and End, rxvt", "\x1b[7~\x1b[8~", {0, 71, 0, 79}},
      {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0, 82, 0, 83, 0, 73, 0, 81}},
      {"F1-F4, xterm", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 59, 0, 60, 0, 61, 0, 62}},
      {"F1-F5, rxvt", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
      {"F1-F5, Linux console", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
      {"F6-F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {0, 64, 0, 65, 0, 66, 0, 67, 0, 68}},
      {"F11 F12", "\x1b[23~\x1b[24~", {0, 133, 0, 134}},
      {"Shift-Tab", "\x1b[Z", {0, 15}},
      {"a modified arrow gives the arrow", "\x1b[1;5C", {0, 77}},
      {"modified F1, xterm", "\x1b[1;2P", {0, 59}},
      {"Alt with a letter", "\x1bx\x1bQ", {0, 45, 0, 16}},
      {"unknown sequences are swallowed whole", "\x1b[200~a\x1b[?1;2cb\x1b[Ic\x1bOxd\x1b[[Ze", {'a', 'b', 'c', 'd', 'e'}},
      {"numbers too large for any key are swallowed whole",
       "\x1b[12345678901~a\x1b[4294967299~b\x1b[99999999999999999999;5~c\x1b[00000000000003~", {'a', 'b', 'c', 0, 83}},
      {"Esc then a digit", "\x1b" "1", {27, '1'}},
      {"Esc Esc", "\x1b\x1b", {27, 27}},
      {"a lone Esc after its wait", "\x1b", {27}, true},
      {"a lone Esc at the end of input", "\x1b", {27}},
      {"a sequence cut short: its bytes in order", "\x1b[1;", {27, '[', '1', ';'}, true},
      {"a sequence broken by a control byte", "\x1b[1\r", {27, '[', '1', 13}},
      {"UTF-8 typed, as code page 437", "\xc3\xa9\xe2\x96\x91\xe2\x82\xac", {0x82, 0xB0, '?'}},
  };
  for (const KeyCase& test : cases) {
    SCOPED_TRACE(test.Name);
    // The framework runs these two once for the whole test, so each case calls them itself to get
    // an empty pipe and a restarted console.
    TearDown();
    SetUp();
    Type(test.Bytes);
    if (!test.KeepOpen) EndInput();  // a key too few then gives N, not a hang
    EXPECT_EQ(Keys(test.Keys.size()), test.Keys);
    // The keys above were read with the write end still open, so only the decoder's wait can have
    // ended the sequence. Closing it now lets the next read answer 'N' instead of waiting.
    if (test.KeepOpen) EndInput();
    EXPECT_EQ(GetKey(), 'N') << "bytes left over";
  }
}

TEST_F(Keyboard, EscThenALetterAfterTheWaitIsTwoKeys) {
  Type("\x1b");
  // The pipe is empty but open here, so the Esc is settled before the x exists. Typed together,
  // the two bytes would be Alt-X, which reads as 0 and 45.
  EXPECT_EQ(GetKey(), 27);
  Type("x");
  EndInput();
  EXPECT_EQ(GetKey(), 'x');
  EXPECT_EQ(GetKey(), 'N');
}

TEST_F(Keyboard, NoKeyboardAnswersByContextAndNeverWaits) {
  Type("y");
  EndInput();
  EXPECT_EQ(GetKey(), 'y');
  EXPECT_EQ(GetKey(), 'N');
  SetKeyContext(KeyContext::AnyKey);
  EXPECT_EQ(GetKey(), '\r');
  EXPECT_EQ(GetKey(), 'N') << "the context holds for one key read";
  char chars[4] = {'a', 'b', 'c', 'd'};
  std::size_t length = 4;
  // The failed call must leave the caller's length and characters as they were, which is why both
  // are set to known values first.
  EXPECT_FALSE(InputLine(chars, length, 4)) << "a line the keyboard never ended";
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(std::string(chars, 4), "abcd");
}

TEST_F(Keyboard, NoKeyboardWithoutADescriptor) {
  // The fixture's pipe stays open but is no longer the console's input; TearDown still closes it.
  StartConsoleForTest(-1, -1);
  EXPECT_EQ(GetKey(), 'N');
  SetKeyContext(KeyContext::AnyKey);
  EXPECT_EQ(GetKey(), '\r');
}

// Each case checks the buffer, the length and the screen apart, since they differ after an erase.
// Typing ABC and a Backspace over JOHN gives length 2 and "ABHN": the third place holds its
// initial H again, while its cell on the screen is blank.
struct LineCase {
  const char* Name;
  std::string Initial;
  std::size_t Maximum;
  std::string Typed;
  std::string Chars;         // the buffer afterwards, all of Initial's length
  std::size_t Length;
  std::string Screen;        // row 5 from column 10, as long as Initial
};

TEST_F(Keyboard, LineInputOvertypesErasesAndEnds) {
  const std::string john = "JOHN SMITH               ";
  const std::vector<LineCase> cases = {
      {"overtype into a longer buffer", john, 25, "BOB\r", "BOBN SMITH               ", 3,
       "BOB" + std::string(22, '.')},
      {"Backspace removes the last character and blanks its cell", john, 25, "ABC\x7f\r",
       "ABHN SMITH               ", 2, "AB " + std::string(22, '.')},
      {"Backspace then more typing", john, 25, "AB\x7f\x08Z\r", "ZOHN SMITH               ", 1,
       "Z " + std::string(23, '.')},
      {"Esc removes them all", john, 25, "ABC\x1b\r", john, 0, "   " + std::string(22, '.')},
      {"typing after Esc starts again", john, 25, "ABC\x1b" "12\r", "12HN SMITH               ", 2,
       "12 " + std::string(22, '.')},
      {"characters beyond the maximum are ignored", "12", 2, "3456\r", "34", 2, "34"},
      {"Enter alone", john, 25, "\r", john, 0, std::string(25, '.')},
      {"extended keys are ignored", john, 25, "A\x1b[DB\x1bOP\r", "ABHN SMITH               ", 2,
       "AB" + std::string(23, '.')},
      {"Backspace with nothing typed erases nothing", "xy", 2, "\x7f\x7f" "a\r", "ay", 1, "a."},
  };
  for (const LineCase& test : cases) {
    SCOPED_TRACE(test.Name);
    TearDown();
    SetUp();
    // Dots tell an untouched cell from one that erasing has blanked. 24 full rows leave the cursor
    // on row 25, so nothing scrolls.
    ConsoleWrite(std::string(ScreenColumns * 24, '.'));
    SetWindow(1, 1, 80, 20);
    // This has to follow SetWindow, which moves the cursor to the window's top left corner. The
    // window starts at column 1, row 1, so these are screen coordinates too.
    MoveCursor(10, 5);
    Type(test.Typed);
    EndInput();
    std::string chars = test.Initial;
    // No case expects 99, so a length that InputLine failed to set would show, even where 0 is
    // right.
    std::size_t length = 99;
    EXPECT_TRUE(InputLine(chars.data(), length, test.Maximum));
    EXPECT_EQ(chars, test.Chars);
    EXPECT_EQ(length, test.Length);
    EXPECT_EQ(Row(5, 10, 9 + static_cast<int>(test.Initial.size())), test.Screen);
    int column = 0, row = 0;
    ReadCursor(column, row);
    EXPECT_EQ(column, 1) << "Enter writes CR LF";
    EXPECT_EQ(row, 6);
  }
}

TEST_F(Keyboard, LineInputEchoesInTheWindowAndErasesAcrossTheWrap) {
  ConsoleWrite(std::string(ScreenColumns * 3, '.'));
  SetWindow(1, 1, 10, 3);
  SetBackground(1);
  MoveCursor(9, 1);
  // A and B fill columns 9 and 10, C and D wrap to row 2. The three Backspaces blank D, C and then
  // B, the last one going back over the wrap to column 10 of row 1.
  Type("ABCD\x7f\x7f\x7f\r");
  EndInput();
  char chars[4] = {'w', 'x', 'y', 'z'};
  std::size_t length = 0;
  EXPECT_TRUE(InputLine(chars, length, 4));
  EXPECT_EQ(std::string(chars, 4), "Axyz");
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(Row(1, 8, 11), ".A .");
  EXPECT_EQ(Row(2, 1, 3), "  .");
  unsigned char ch, attr;
  ReadCell(10, 1, ch, attr);
  EXPECT_EQ(attr, 0x17) << "the echo and its erasing are in TextAttribute";
}

TEST_F(Keyboard, EscAfterTheWindowScrolledReturnsToTheStart) {
  SetWindow(1, 1, 5, 2);
  MoveCursor(1, 2);
  // The first InputLine stops at its own Enter and leaves "X\r" in the pipe for the second.
  // Starting on the window's bottom row, "abcde" fills it and "fg" needs a new one, so the start
  // of the input moves up to row 1 before Esc erases it.
  Type("abcdefg\x1b\rX\r");
  EndInput();
  char chars[8] = {};
  std::size_t length = 0;
  EXPECT_TRUE(InputLine(chars, length, 8));
  EXPECT_EQ(length, 0u);
  // The input scrolled the window once; Esc erased it all, back onto the
  // row above, and Enter then went down one row.
  EXPECT_EQ(Row(1, 1, 5), "     ");
  EXPECT_EQ(Row(2, 1, 5), "     ");
  EXPECT_TRUE(InputLine(chars, length, 8));
  EXPECT_EQ(std::string(chars, length), "X");
}

}  // namespace

// The console's screen model and its drawing, in process: the two write
// paths (console device and standard output) against expected cells, and
// the bytes a draw sends to the terminal.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <cctype>
#include <string>
#include <vector>

#include "console_model.h"
#include "model_cases.h"
#include "platform/platform.h"
#include "platform_internal.h"

namespace {

using modeltest::AttrAt;
using modeltest::ModelCase;
using modeltest::Row;
using modeltest::TextOf;

// MoveCursor counts from the window's corner, so this is called while the window is still the
// whole screen. No line end follows a label, so even 25 rows do not scroll.
void Fill(int rows) {  // "R01", "R02", ... at the start of each screen row
  for (int r = 1; r <= rows; ++r) {
    MoveCursor(1, r);
    char label[8];
    std::snprintf(label, sizeof label, "R%02d", r);
    ConsoleWrite(label);
  }
}

TEST(ConsoleModel, WritePathsGiveTheExpectedCells) {
  // After the steps, a case lists the expected rows, then the cursor's column and row on the
  // screen, not in the window, and last any attributes to check as column, row and value.
  const std::vector<ModelCase> cases = {
      {"console device wraps at column 80",
       [] { ConsoleWrite(std::string(80, 'a') + "bc"); },
       {{1, std::string(80, 'a')}, {2, "bc"}}, 3, 2},
      {"console device wraps at the window's right edge",
       [] {
         SetWindow(11, 3, 20, 5);
         // SetWindow has put the cursor at column 11, row 3. The window is ten columns wide, so
         // the digits fill it to column 20, and AB goes to row 4 and leaves the cursor at column
         // 13.
         ConsoleWrite("0123456789AB");
       },
       {{3, "          0123456789"}, {4, "          AB"}}, 13, 4},
      {"console device scrolls only the window",
       [] {
         Fill(5);
         SetWindow(5, 2, 20, 4);
         // Four lines in a window of three rows scroll it once, so L1 is lost. The labels in
         // columns 1 to 3 lie left of the window and stay where they are.
         ConsoleWrite("L1\r\nL2\r\nL3\r\nL4");
       },
       {{1, "R01"}, {2, "R02 L2"}, {3, "R03 L3"}, {4, "R04 L4"}, {5, "R05"}}, 7, 4},
      {"console device: the window's new row is blank in TextAttribute",
       [] {
         SetWindow(1, 1, 10, 2);
         // The row that scrolls in becomes 0x17 inside the window, while column 11 of the same
         // row, just outside, keeps 0x07.
         SetBackground(1);
         ConsoleWrite("x\r\ny\r\nz");
       },
       {{1, "y"}, {2, "z"}}, 2, 2, {{5, 2, 0x17}, {11, 2, 0x07}}},
      {"standard output scrolls the whole screen whatever the window",
       [] {
         Fill(25);
         SetWindow(1, 7, 80, 24);
         // Row 18 of a window that starts at row 7 is screen row 24. The first line feed reaches
         // row 25 and the second scrolls the whole screen by one, so R01 is lost although it lies
         // above the window.
         MoveCursor(1, 18);
         StandardOutputWrite("\r\n\r\nX");
       },
       {{1, "R02"}, {23, "R24"}, {24, "R25"}, {25, "X"}}, 2, 25},
      {"standard output wraps at column 80, not at the window",
       [] {
         SetWindow(11, 1, 20, 3);
         // Writing starts at column 11, so 70 of the dashes fit on row 1. The other five and the
         // ten digits go to row 2 from column 1, left of the window, and the cursor ends at column
         // 16.
         StandardOutputWrite(std::string(75, '-') + "0123456789");
       },
       {{1, "          " + std::string(70, '-')}, {2, "-----0123456789"}}, 16, 2},
      {"standard output's new bottom row takes the attribute under the cursor",
       [] {
         SetWindow(1, 25, 80, 25);
         SetBackground(4);
         ClearWindow();
         SetWindow(1, 1, 80, 25);
         // TextAttribute goes back to 0x07 while the bottom row's cells hold 0x47, so the expected
         // 0x47 can only come from the cell under the cursor. The line feed keeps the column,
         // which is why the cursor ends at column 7.
         SetBackground(0);
         MoveCursor(5, 25);
         StandardOutputWrite("ab\n");
       },
       {{24, "    ab"}, {25, ""}}, 7, 25, {{1, 24, 0x47}, {1, 25, 0x47}, {80, 25, 0x47}}},
      {"standard output keeps each cell's attribute",
       [] {
         SetBackground(1);
         SetForeground(14);
         ClearWindow();
         // From here TextAttribute is 0x07 over cells of 0x1E. The first three characters leave
         // 0x1E in place, the next two bring 0x07, and column 6 shows that nothing beyond them
         // changed.
         SetForeground(7);
         SetBackground(0);
         StandardOutputWrite("abc");
         ConsoleWrite("de");
       },
       {{1, "abcde"}}, 6, 1, {{1, 1, 0x1E}, {3, 1, 0x1E}, {4, 1, 0x07}, {6, 1, 0x1E}}},
      {"console device: CR to the window's left edge, BS stops there",
       [] {
         SetWindow(3, 1, 20, 3);
         // BS moves without erasing: after CR, the J at column 3 is overwritten by X because the
         // second BS cannot go further left, which leaves "Xello". The next line then writes abc,
         // steps back once and puts Z over the c.
         ConsoleWrite("hello\rJ\b\bX");
         ConsoleWrite("abc\bZ");
       },
       {{1, "  XabZo"}}, 7, 1},
      {"standard output: CR to column 1, BS stops at column 1",
       [] {
         SetWindow(5, 1, 20, 3);
         // The line feed does not return to column 1: X leaves the cursor at column 2, so "ab"
         // starts there on row 2, and c replaces the b.
         StandardOutputWrite("hello\rJ\b\bX\nab\bc");
       },
       {{1, "X   hello"}, {2, " ac"}}, 4, 2},
      {"standard output: TAB writes blanks to the next multiple of 8 plus 1",
       [] {
         // The dots show that TAB overwrites the cells it passes, here columns 2 to 8, and does
         // not just move the cursor.
         ConsoleWrite("................................");
         MoveCursor(1, 1);
         StandardOutputWrite("a\tb\r\n1234567\tX\r\n12345678\tY\r\n");
         // From column 1 the four stops are 9, 17, 25 and 33, so T stands at column 33 and the
         // cursor ends at 34.
         StandardOutputWrite("\t\t\t\tT");
       },
       {{1, "a       b" + std::string(23, '.')},
        {2, "1234567 X"},
        {3, "12345678        Y"},
        {4, std::string(32, ' ') + "T"}},
       34, 4},
      {"console device: TAB and ESC are characters, BEL is not",
       [] { ConsoleWrite("a\tb\x1b[2J\ac"); },
       {{1, "a\tb\x1b[2Jc"}}, 9, 1},
      {"ClearWindow fills the window in TextAttribute and homes the cursor",
       [] {
         Fill(4);
         SetWindow(2, 2, 4, 3);
         SetBackground(2);
         ClearWindow();
       },
       {{1, "R01"}, {2, "R  "}, {3, "R  "}, {4, "R04"}}, 2, 2, {{2, 2, 0x27}, {4, 3, 0x27}, {5, 3, 0x07}}},
      {"SetWindow with bad values and MoveCursor outside the window are ignored",
       [] {
         // The one valid window, 11 columns by 2 rows. Each call after it breaks one limit: a
         // zero, left beyond right, column 81, or top below bottom.
         SetWindow(10, 5, 20, 6);
         SetWindow(0, 1, 80, 25);
         SetWindow(5, 1, 4, 25);
         SetWindow(1, 1, 81, 25);
         SetWindow(1, 3, 80, 2);
         // The one valid move, to screen column 12, row 6. The three after it ask for column 12 of
         // 11, row 3 of 2 and column 0, so k must still land here.
         MoveCursor(3, 2);
         MoveCursor(12, 1);
         MoveCursor(1, 3);
         MoveCursor(0, 1);
         ConsoleWrite("k");
       },
       {{6, "           k"}}, 13, 6},
  };
  for (const ModelCase& test : cases) {
    SCOPED_TRACE(test.Name);
    // With -1 for both descriptors there is neither keyboard nor terminal, and each case starts
    // from a fresh model.
    StartConsoleForTest(-1, -1);
    test.Steps();
    modeltest::ExpectModel(test);
  }
}

TEST(ConsoleModel, AttributeHalvesAndCursorRow) {
  StartConsoleForTest(-1, -1);
  EXPECT_EQ(TextAttribute(), 0x07);
  SetForeground(30);  // 30 & 15 = 14
  EXPECT_EQ(TextAttribute(), 0x0E);
  SetBackground(9);  // 9 & 7 = 1, the blink bit stays off
  EXPECT_EQ(TextAttribute(), 0x1E);
  SetWindow(1, 7, 80, 24);
  MoveCursor(1, 18);
  // The row is counted from the window's top: 18 is screen row 24, the window's last. After the
  // line feed it reads 19, although the window has only 18 rows.
  EXPECT_EQ(CursorRow(), 18);
  StandardOutputWrite("\n");  // below the window now
  EXPECT_EQ(CursorRow(), 19);
}

// Every cell and the cursor, as one comparable text.
std::string WholeModel() {
  // The string may hold zero bytes, which std::string compares like any other, so a difference in
  // a single attribute is enough to make two models unequal.
  std::string cells;
  for (int r = 1; r <= ScreenRows; ++r)
    for (int c = 1; c <= ScreenColumns; ++c) {
      unsigned char ch, attr;
      ReadCell(c, r, ch, attr);
      cells += static_cast<char>(ch);
      cells += static_cast<char>(attr);
    }
  int column = 0, row = 0;
  ReadCursor(column, row);
  return cells + std::to_string(column) + "," + std::to_string(row);
}

// A long text in one standard-output write leaves the screen as the same
// bytes written one at a time: runs that fill rows part by part and scroll
// the screen, from any column and row, over cells of mixed attributes, in
// the cells' own attributes and in TextAttribute.
TEST(ConsoleModel, LongTeletypeTextEndsAsWrittenByteByByte) {
  std::string rows;
  // Neighbouring rows differ in their letter, so a row that ends up one too high or too low shows.
  // 60 rows are more than the screen holds, so the text must scroll it.
  for (int r = 0; r < 60; ++r) rows += std::string(ScreenColumns, static_cast<char>('A' + r % 26));
  struct Case {
    const char* Name;
    std::string Text;
    int Column, Row;  // where the cursor starts, 1-based
  };
  const std::vector<Case> cases = {
      {"part of a row", "abc", 7, 3},
      {"exactly the rest of a row", std::string(70, 'x'), 11, 5},
      {"many rows from the top", rows, 1, 1},
      {"many rows from the bottom's middle", rows + "tail", 33, 25},
      {"rows scrolled from the bottom row's start", std::string(26 * ScreenColumns, 'y'), 1, 25},
      {"a row short of its end", std::string(25 * ScreenColumns - 1, 'z'), 1, 25},
      {"controls among long runs", rows + "\r\n\tq\b\x07" + rows.substr(5) + "\n" + rows, 40, 12},
  };
  for (bool coloured : {false, true}) {
    for (const Case& test : cases) {
      SCOPED_TRACE(std::string(test.Name) + (coloured ? ", coloured" : ""));
      std::string results[2];
      // Pass 0 writes the whole text in one call and pass 1 one byte per call, both from the same
      // prepared screen.
      for (int bytewise = 0; bytewise < 2; ++bytewise) {
        StartConsoleForTest(-1, -1);
        for (int r = 1; r <= ScreenRows; ++r) {  // the bottom row's cells in mixed attributes
          MoveCursor(1, r);
          SetForeground(r % 16);
          // Half a row cannot wrap, so preparing the bottom row does not scroll. The other half
          // keeps its starting attribute, which gives each row two parts to carry along.
          ConsoleWrite(std::string(ScreenColumns / 2, '.'));
        }
        // This comes after the loop, whose SetForeground calls would change it. The loop's cells
        // have background 0, so 0x1E is not found in any of them and the two sources of attributes
        // can be told apart.
        SetTextColours(ConsoleColours{0x1E});
        SetAnsiInterpretation(coloured);
        // PlaceCursorOnScreen counts from 0 and ignores the window, while the cases count from 1.
        PlaceCursorOnScreen(test.Column - 1, test.Row - 1);
        if (bytewise == 1)
          for (char c : test.Text) TeletypeWrite(std::string_view(&c, 1));
        else
          TeletypeWrite(test.Text);
        results[bytewise] = WholeModel();
      }
      EXPECT_EQ(results[0], results[1]);
    }
  }
  // The setting is put back so that tests run later in this process do not start with it on.
  SetAnsiInterpretation(false);
  StartConsoleForTest(-1, -1);
}

// --- drawing ---

// A socket pair keeps each write apart, so a draw can be seen to be one.
class Draw : public ::testing::Test {
 protected:
  void SetUp() override {
    // SOCK_SEQPACKET keeps message boundaries, so one recv returns exactly one write. A stream
    // socket could join two writes and hide a draw that was split.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds_), 0);
    StartConsoleForTest(-1, fds_[0]);
  }
  void TearDown() override {
    StartConsoleForTest(-1, -1);
    close(fds_[0]);
    close(fds_[1]);
  }
  // The writes since the last call.
  std::vector<std::string> Writes() {
    std::vector<std::string> writes;
    // A message longer than the buffer would be cut short by recv, so this has to stay larger than
    // the longest frame.
    std::string buffer(256 * 1024, '\0');
    for (;;) {
      // The draw ran in this same process, so its writes are already queued. MSG_DONTWAIT makes
      // recv fail once the queue is empty, which ends the loop instead of blocking it.
      ssize_t n = recv(fds_[1], buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n <= 0) break;
      writes.emplace_back(buffer.data(), static_cast<std::size_t>(n));
    }
    return writes;
  }
  // This fails when a draw makes no write as well as when it makes several, so a draw expected to
  // be silent has to use DrawScreen and Writes directly.
  std::string OneDraw() {
    DrawScreen();
    std::vector<std::string> writes = Writes();
    EXPECT_EQ(writes.size(), 1u);
    return writes.empty() ? "" : writes[0];
  }
  int fds_[2] = {-1, -1};
};

// The program is put between single quotes for the shell, so it must not contain one itself. The
// result is empty when nothing could be run, and the caller has to check for that.
std::string Python(const std::string& program) {
  std::string command = "python3 -c '" + program + "'";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  std::size_t n;
  while (pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (pipe != nullptr) pclose(pipe);
  return out;
}

TEST_F(Draw, TextNeverReachesTheTerminalAsItself) {
  // The first draw after a start is taken out of the way, so the next frame holds just the text
  // under test.
  OneDraw();
  // The bytes include whole terminal commands: a clear, a title and a colour change. Each control
  // byte must come out as its code page 437 picture, ESC as a left arrow for one. The split after
  // \x9b keeps "31" out of the hex escape.
  std::string hostile = "\x1b[2J\x1b]0;title\x1b\\\x9b" "31m\x0e\x7f\x01\x1f";
  ConsoleWrite(hostile);
  std::string text = TextOf(OneDraw());
  for (char c : text) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "a control byte reached the terminal";
  EXPECT_NE(text.find("\u2190[2J\u2190]0;title\u2190\\"), std::string::npos) << text;
  EXPECT_NE(text.find("\u00a231m\u266b\u2302\u263a\u25bc"), std::string::npos) << text;
}

TEST_F(Draw, CodePage437ComesOutAsUnicode) {
  OneDraw();
  std::string high;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never reach 0x100.
  for (int c = 0x80; c < 0x100; ++c) high += static_cast<char>(c);
  ConsoleWrite(high);
  std::string expected =
      Python("import sys; sys.stdout.buffer.write(bytes(range(128,256)).decode(\"cp437\").encode())");
  ASSERT_FALSE(expected.empty()) << "python3 is needed";
  std::string text = TextOf(OneDraw());
  // The 128 characters run over two rows: 80 on the first, 48 on the second.
  EXPECT_EQ(text, expected);
}

TEST_F(Draw, AsciiFallbackWhenTheLocaleIsNotUtf8) {
  // The third argument turns UTF-8 output off. The double-line corner 0xC9 then becomes '+', the
  // ESC arrow '<', the face 0x01 '?', and a zero byte a blank.
  StartConsoleForTest(-1, fds_[0], false);
  OneDraw();
  ConsoleWrite(std::string("A\xC9\x01z\x1b", 5));
  ConsoleWrite(std::string(1, '\0'));
  ConsoleWrite("!");
  EXPECT_EQ(TextOf(OneDraw()), "A+?z< !");
}

TEST_F(Draw, ColoursInThePcPalette) {
  OneDraw();
  // The blink bit, which only the standard output's path keeps, is drawn
  // in draw_test.cpp from a model made by hand.
  struct Case {
    int Fg, Bg;
    const char* Sgr;
  };
  // PC colours and SGR codes number blue and red the other way round: PC 1 is blue, SGR 4, and PC
  // 4 is red, SGR 1, so {1, 4} gives 34;41. Foregrounds from 8 up use the 90s: 14 is 8 + 6,
  // yellow, hence 93. Colour 7 on 0 is the reset alone.
  const Case cases[] = {
      {7, 0, "\x1b[0mX"},          {14, 1, "\x1b[0;93;44mX"},
      {4, 0, "\x1b[0;31;40mX"},    {0, 7, "\x1b[0;30;47mX"},
      {1, 4, "\x1b[0;34;41mX"},    {3, 6, "\x1b[0;36;43mX"},
      {9, 3, "\x1b[0;94;46mX"},    {15, 0, "\x1b[0;97;40mX"},
  };
  SetForeground(0);  // black on black first, so that even 0x07 must be asked for
  ConsoleWrite("-");
  OneDraw();
  for (const Case& test : cases) {
    // Skipping the first byte, ESC, keeps the trace message from acting on the terminal that shows
    // it.
    SCOPED_TRACE(test.Sgr + 1);
    SetForeground(test.Fg);
    SetBackground(test.Bg);
    ConsoleWrite("X");
    std::string frame = OneDraw();
    EXPECT_NE(frame.find(test.Sgr), std::string::npos) << frame;
    SetForeground(0);  // black on black for the next one, so every case changes colour
    SetBackground(0);
    ConsoleWrite("-");
    OneDraw();
  }
}

TEST_F(Draw, OnlyChangedCellsAndNothingWhenNothingChanged) {
  ConsoleWrite("Hello, world");
  OneDraw();
  // OneDraw would fail here, since it demands a write.
  DrawScreen();
  EXPECT_TRUE(Writes().empty()) << "a draw with nothing changed writes nothing";
  MoveCursor(8, 1);
  ConsoleWrite("W");
  std::string frame = OneDraw();
  EXPECT_EQ(TextOf(frame), "W");
  // The colour is unchanged, so no SGR is sent. After the W the terminal's cursor already stands
  // at column 9, where the model has it, so no final move is needed either.
  EXPECT_EQ(frame, "\x1b[?25l\x1b[1;8HW\x1b[?25h") << "the cursor hidden while the cells go out";
}

TEST_F(Draw, TheCursorEndsWhereTheModelHasIt) {
  OneDraw();
  MoveCursor(30, 12);
  // The terminal takes the row first, so column 30, row 12 becomes 12;30. With no cell to send,
  // the cursor is not hidden.
  EXPECT_EQ(OneDraw(), "\x1b[12;30H");
}

TEST_F(Draw, ToneRingsOnceWithTheNextDraw) {
  OneDraw();
  StartTone(200);
  // Stopping the tone before the draw does not cancel the ring. The draw uses it up, as the last
  // frame, which has no BEL, shows.
  StopTone();
  EXPECT_EQ(OneDraw(), "\x07");
  ConsoleWrite("\a");
  EXPECT_EQ(OneDraw(), "\x07");
  ConsoleWrite("x");
  EXPECT_EQ(OneDraw().find('\x07'), std::string::npos);
}

TEST_F(Draw, APageCostsOneWriteOfAtMostTwiceItsText) {
  OneDraw();
  // Lines are 40 to 78 characters long, so none wraps, and 22 of them do not scroll. The return
  // value counts the lines' characters without their CR LF, as the measure for the frame's size.
  auto page = [](char letter, int seed) {
    std::size_t visible = 0;
    ClearWindow();
    for (int r = 0; r < 22; ++r) {
      std::string line;
      int length = 40 + (r * 7 + seed) % 39;
      for (int i = 0; i < length; ++i) line += (i % 6 == 5) ? ' ' : static_cast<char>(letter + i % 5);
      ConsoleWrite(line + "\r\n");
      visible += line.size();
    }
    return visible;
  };
  std::size_t first = page('a', 0);
  EXPECT_LE(OneDraw().size(), 2 * first);
  // The second page has other letters and other line lengths, so its frame must change nearly
  // every text cell and also blank what is left of longer old lines, within the same limit.
  std::size_t second = page('k', 3);
  EXPECT_LE(OneDraw().size(), 2 * second);
}

TEST_F(Draw, FullRedrawAfterAResume) {
  ConsoleWrite("kept");
  OneDraw();
  SuspendTerminal();
  // Whatever suspending wrote is dropped here, so the frame below is the redraw alone. The model
  // has not changed since the last draw, so "kept" is sent again only because the resume made the
  // terminal's contents unknown.
  Writes();
  ResumeTerminal();
  std::string frame = OneDraw();
  EXPECT_NE(frame.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(TextOf(frame), "kept");
}

}  // namespace

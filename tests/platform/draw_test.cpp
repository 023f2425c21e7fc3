// The draw as bytes, with no terminal and no descriptor: screen models
// handed to BuildFrame against the exact bytes a terminal would be sent,
// on terminals of the screen's size and of others (the rows chosen, the
// columns cut, the notice), and plain text as the terminal's own lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw.h"

namespace {

std::string Bytes(const DrawBytes& out) { return std::string(out.Bytes, out.Used); }

// A draw of cells: the cursor hidden first and shown again last.
std::string Hidden(const std::string& draw) { return "\x1b[?25l" + draw + "\x1b[?25h"; }

// A model as ResetScreenModel leaves one: blank in 0x07, cursor home.
ConsoleState BlankModel() { return ConsoleState{}; }

// What the terminal shows after a first draw of a blank model.
ShownScreen ShownBlank() {
  ShownScreen shown;
  static DrawBytes out;
  ConsoleState model = BlankModel();
  BuildFrame(model, true, TerminalSize{}, shown, out);
  return shown;
}

TEST(DrawBytes, TheFirstDrawClearsAndTheNextOfTheSameModelSendsNothing) {
  static DrawBytes out;
  ShownScreen shown;
  ConsoleState model = BlankModel();
  BuildFrame(model, true, TerminalSize{}, shown, out);
  EXPECT_EQ(Bytes(out), Hidden("\x1b[?7l\x1b[0m\x1b[H\x1b[2J"));
  BuildFrame(model, true, TerminalSize{}, shown, out);
  EXPECT_EQ(Bytes(out), "");
}

TEST(DrawBytes, ChangedCellsOnly) {
  struct Case {
    const char* Name;
    void (*Change)(ConsoleState&);
    bool Utf8;
    std::string Expected;
  };
  const Case cases[] = {
      {"one cell in colour, then the cursor back home",
       [](ConsoleState& m) { m.Cells[2][5] = ScreenCell{'A', 0x1E}; }, true,
       Hidden("\x1b[3;6H\x1b[0;93;44mA\x1b[1;1H")},
      {"a cp437 glyph in UTF-8", [](ConsoleState& m) { m.Cells[0][0] = ScreenCell{0xC9, 0x07}; }, true,
       Hidden("\xe2\x95\x94\x1b[1;1H")},
      {"the same glyph without UTF-8", [](ConsoleState& m) { m.Cells[0][0] = ScreenCell{0xC9, 0x07}; }, false,
       Hidden("?\x1b[1;1H")},
      {"an escape byte is drawn as its glyph", [](ConsoleState& m) { m.Cells[0][0] = ScreenCell{0x1B, 0x07}; },
       true, Hidden("\xe2\x86\x90\x1b[1;1H")},
      {"a short unchanged gap is sent again",
       [](ConsoleState& m) {
         m.Cells[0][0] = ScreenCell{'a', 0x07};
         m.Cells[0][3] = ScreenCell{'b', 0x07};
         m.Column = 4;
       },
       true, Hidden("a  b")},
      {"the bell goes out after the cells", [](ConsoleState& m) { m.BellPending = true; }, true, "\x07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ShownScreen shown = ShownBlank();
    ConsoleState model = BlankModel();
    c.Change(model);
    static DrawBytes out;
    BuildFrame(model, c.Utf8, TerminalSize{}, shown, out);
    EXPECT_EQ(Bytes(out), c.Expected);
    model.BellPending = false;
    BuildFrame(model, c.Utf8, TerminalSize{}, shown, out);
    EXPECT_EQ(Bytes(out), "") << "the terminal already shows the model";
  }
}

TEST(DrawBytes, ColoursInThePcPaletteWithBlink) {
  struct Case {
    unsigned char Attribute;
    const char* Sgr;
  };
  const Case cases[] = {
      {0x07, "\x1b[0mX"},       {0x1E, "\x1b[0;93;44mX"}, {0x84, "\x1b[0;31;40;5mX"},
      {0x70, "\x1b[0;30;47mX"}, {0x41, "\x1b[0;34;41mX"}, {0xE3, "\x1b[0;36;43;5mX"},
      {0x39, "\x1b[0;94;46mX"}, {0x0F, "\x1b[0;97;40mX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sgr + 1);
    ShownScreen shown = ShownBlank();
    shown.Last.Attribute = 0;  // the pen in black on black: even 0x07 is asked for
    ConsoleState model = BlankModel();
    model.Cells[0][0] = ScreenCell{'X', c.Attribute};
    model.Column = 1;
    static DrawBytes out;
    BuildFrame(model, true, TerminalSize{}, shown, out);
    EXPECT_EQ(Bytes(out), Hidden(c.Sgr));
  }
}

TEST(DrawBytes, PlainTextKeepsLineEndsAndShowsEveryOtherByteAsItsGlyph) {
  static DrawBytes out;
  BuildPlainText("ok\r\n\x1b[2J", true, out);
  EXPECT_EQ(Bytes(out), "ok\r\n\xe2\x86\x90[2J");
  BuildPlainText("\x1b", false, out);
  EXPECT_EQ(Bytes(out), "?");
}

// ---------------------------------------------------------------------------
// Terminals of other sizes
// ---------------------------------------------------------------------------

TEST(DrawRows, TheCursorsRowAndTheRowsAboveTheWindowStayInSight) {
  struct Case {
    const char* Name;
    int Top, CursorRow, TerminalRows;  // 0-based rows
    std::vector<int> Shown;            // 1-based screen rows, top to bottom
  };
  auto from = [](int first, int last) {
    std::vector<int> rows;
    for (int r = first; r <= last; ++r) rows.push_back(r);
    return rows;
  };
  auto join = [](std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"25 rows show the screen as it is", 6, 23, 25, from(1, 25)},
      {"more rows than the screen's", 0, 24, 40, from(1, 25)},
      {"80x24 at a prompt: rows 1-24", 6, 23, 24, from(1, 24)},
      {"80x24, the whole screen the window, cursor on row 25: rows 2-25", 0, 24, 24, from(2, 25)},
      {"80x24, the whole screen the window, cursor on row 5: rows 1-24", 0, 4, 24, from(1, 24)},
      {"80x24, cursor below the body region: the header stays", 6, 24, 24, join(from(1, 6), from(8, 25))},
      {"20 rows at a prompt: the header, then the body's last rows", 6, 23, 20, join(from(1, 6), from(11, 24))},
      {"7 rows: the header and the prompt's row", 6, 23, 7, join(from(1, 6), {24})},
      {"3 rows: the header's first two and the prompt's row", 6, 23, 3, {1, 2, 24}},
      {"1 row: the cursor's", 6, 23, 1, {24}},
      {"no size known counts as one row", 6, 23, 0, {24}},
      {"a cursor high in the window: the window from its top", 6, 8, 20, join(from(1, 6), from(7, 20))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ConsoleState model;
    model.Top = c.Top;
    model.Row = c.CursorRow;
    int rows[ScreenRows];
    int count = ChooseRows(model, c.TerminalRows, rows);
    std::vector<int> shown;
    for (int t = 0; t < count; ++t) shown.push_back(rows[t] + 1);
    EXPECT_EQ(shown, c.Shown);
  }
}

// The draw's text with its sequences left out.
std::string TextOf(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') {
      text += bytes[i];
      continue;
    }
    while (i + 1 < bytes.size() && !((bytes[i + 1] >= 'A' && bytes[i + 1] <= 'Z') || (bytes[i + 1] >= 'a' && bytes[i + 1] <= 'z')))
      ++i;
    ++i;
  }
  return text;
}

TEST(DrawSizes, ANarrowTerminalGetsOnlyTheColumnsThatFit) {
  static DrawBytes out;
  ConsoleState model = BlankModel();
  for (int c = 0; c < ScreenColumns; ++c) model.Cells[0][c] = ScreenCell{static_cast<unsigned char>('a' + c % 26), 0x07};
  model.Column = 70;  // past the terminal's edge: the cursor stands in its last column
  ShownScreen shown;
  BuildFrame(model, true, TerminalSize{60, 25}, shown, out);
  std::string bytes = Bytes(out);
  std::string text = TextOf(bytes);
  ASSERT_EQ(text.size(), 60u + 60u) << "row 1 cut at 60 columns, then the notice on row 25";
  EXPECT_EQ(text.substr(0, 60), std::string("abcdefghijklmnopqrstuvwxyz").append("abcdefghijklmnopqrstuvwxyz").append("abcdefgh"));
  EXPECT_EQ(text.substr(60), std::string("The screen is 80x25; this terminal is 60x25. Rows are shown as they fit.").substr(0, 60));
  EXPECT_NE(bytes.find("\x1b[25;1H"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.substr(bytes.size() - 13), "\x1b[1;60H\x1b[?25h") << "the cursor in the last column";
}

TEST(DrawSizes, AWiderTerminalKeepsItsOwnColoursRightOfTheScreen) {
  static DrawBytes out;
  ConsoleState model = BlankModel();
  for (int c = 0; c < ScreenColumns; ++c) {
    model.Cells[0][c] = ScreenCell{' ', 0x0E};  // yellow on black: EL would paint right of column 80
    model.Cells[1][c] = ScreenCell{c < 2 ? static_cast<unsigned char>('x') : static_cast<unsigned char>(' '), 0x07};
  }
  ShownScreen shown;
  for (TerminalSize size : {TerminalSize{120, 40}, TerminalSize{80, 25}}) {
    SCOPED_TRACE(size.Columns);
    shown.Valid = false;
    BuildFrame(model, true, size, shown, out);
    std::string bytes = Bytes(out);
    std::size_t row2 = bytes.find("\x1b[2;1H");
    ASSERT_NE(row2, std::string::npos) << bytes;
    std::string first = bytes.substr(0, row2);
    if (size.Columns > ScreenColumns) {
      EXPECT_EQ(first.find("\x1b[K"), std::string::npos) << "no EL in colour: " << first;
      EXPECT_EQ(TextOf(first), std::string(80, ' '));
    } else {
      EXPECT_NE(first.find("\x1b[K"), std::string::npos) << first;
    }
    EXPECT_EQ(TextOf(bytes.substr(row2)), "xx") << "no EL needed where the terminal is already blank";
  }
}

TEST(DrawSizes, TheNoticeComesOnceForEachSmallerSizeAndGoesAtTheNextDraw) {
  static DrawBytes out;
  const std::string notice24 = "The screen is 80x25; this terminal is 80x24. Rows are shown as they fit.";
  ConsoleState model = BlankModel();
  model.Cells[0][0] = ScreenCell{'A', 0x07};
  model.Row = 23;  // the cursor on row 24, which is the terminal's last at 80x24
  ShownScreen shown;
  BuildFrame(model, true, TerminalSize{80, 24}, shown, out);
  EXPECT_EQ(TextOf(Bytes(out)), "A" + notice24) << "on row 23, the lowest blank row without the cursor";
  EXPECT_NE(Bytes(out).find("\x1b[23;1H"), std::string::npos) << Bytes(out);
  BuildFrame(model, true, TerminalSize{80, 24}, shown, out);
  EXPECT_EQ(TextOf(Bytes(out)), "") << "the next draw takes the notice away";
  EXPECT_NE(Bytes(out).find("\x1b[23;1H\x1b[K"), std::string::npos) << Bytes(out);
  BuildFrame(model, true, TerminalSize{80, 24}, shown, out);
  EXPECT_EQ(Bytes(out), "") << "and does not bring it again";
  BuildFrame(model, true, TerminalSize{60, 20}, shown, out);
  EXPECT_NE(TextOf(Bytes(out)).find("this terminal is 60x20"), std::string::npos) << "a new smaller size says so";
  BuildFrame(model, true, TerminalSize{80, 25}, shown, out);
  EXPECT_EQ(TextOf(Bytes(out)), "A") << "the full size clears the notice with everything else";
  BuildFrame(model, true, TerminalSize{80, 24}, shown, out);
  EXPECT_EQ(TextOf(Bytes(out)), "A" + notice24) << "smaller again after the full size: said again";
}

TEST(DrawSizes, WithNoBlankRowTheNoticeWaitsForOne) {
  static DrawBytes out;
  ConsoleState model = BlankModel();
  for (auto& row : model.Cells) row[0] = ScreenCell{'#', 0x07};
  ShownScreen shown;
  BuildFrame(model, true, TerminalSize{80, 24}, shown, out);
  EXPECT_EQ(TextOf(Bytes(out)).find("The screen is"), std::string::npos);
  model.Cells[10][0] = ScreenCell{' ', 0x07};
  BuildFrame(model, true, TerminalSize{80, 24}, shown, out);
  EXPECT_NE(TextOf(Bytes(out)).find("The screen is 80x25; this terminal is 80x24."), std::string::npos);
}

}  // namespace

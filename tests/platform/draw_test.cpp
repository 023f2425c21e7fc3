// The draw as bytes, with no terminal and no descriptor: screen models
// handed to BuildFrame against the exact bytes a terminal would be sent,
// on terminals of the screen's size and of others (the rows chosen, the
// columns cut, the notice), and plain text as the terminal's own lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw.h"

namespace {

// The length comes from Used, not from a terminating NUL, so a 0x00 that slipped into a draw would
// show up in the comparison. It also keeps out what an earlier, longer draw left in the same
// static buffer.
std::string Bytes(const DrawBytes& out) { return std::string(out.Bytes, out.Used); }

// A draw of cells: the cursor hidden first and shown again last.
std::string Hidden(const std::string& draw) { return "\x1b[?25l" + draw + "\x1b[?25h"; }

// A model as ResetScreenModel leaves one: blank in 0x07, cursor home.
ConsoleState BlankModel() { return ConsoleState{}; }

// What the terminal shows after a first draw of a blank model.
ShownScreen ShownBlank() {
  // Starting from a ShownScreen that has seen no draw makes this a first draw, which clears the
  // terminal and records it as blank. The bytes are dropped: callers want just the record, so that
  // their next BuildFrame sends nothing but the difference from a blank screen.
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
  // Wrap off, colours reset, cursor home, then the erase. The reset comes before the erase because
  // many terminals erase in the current background colour, and a colour left by an earlier program
  // would fill the screen.
  EXPECT_EQ(Bytes(out), Hidden("\x1b[?7l\x1b[0m\x1b[H\x1b[2J"));
  // An unchanged model gives no bytes at all, not even the hide and show of the cursor, so drawing
  // again without need costs the terminal nothing.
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
  // Cells count from 0 and the terminal from 1, so Cells[2][5] is addressed as 3;6. Attribute 0x1E
  // is foreground 14 on background 1, bright yellow on blue, hence 93 and 44. In the cases that
  // leave Row and Column alone, the draw must end by moving the cursor back to 1;1, since writing
  // a cell has pushed it one column right.
  const Case cases[] = {
      {"one cell in colour, then the cursor back home",
       [](ConsoleState& m) { m.Cells[2][5] = ScreenCell{'A', 0x1E}; }, true,
       Hidden("\x1b[3;6H\x1b[0;93;44mA\x1b[1;1H")},
      {"a cp437 glyph in UTF-8", [](ConsoleState& m) { m.Cells[0][0] = ScreenCell{0xC9, 0x07}; }, true,
       Hidden("\xe2\x95\x94\x1b[1;1H")},
      {"the same glyph without UTF-8", [](ConsoleState& m) { m.Cells[0][0] = ScreenCell{0xC9, 0x07}; }, false,
       Hidden("+\x1b[1;1H")},
      {"an escape byte is drawn as its glyph", [](ConsoleState& m) { m.Cells[0][0] = ScreenCell{0x1B, 0x07}; },
       true, Hidden("\xe2\x86\x90\x1b[1;1H")},
      {"a short unchanged gap is sent again",
       [](ConsoleState& m) {
         m.Cells[0][0] = ScreenCell{'a', 0x07};
         m.Cells[0][3] = ScreenCell{'b', 0x07};
         // The cursor is put where writing "a  b" leaves it, so no move follows the text. The two
         // unchanged blanks between the letters cost two bytes, while a move to column 4 would
         // cost six.
         m.Column = 4;
       },
       true, Hidden("a  b")},
      {"the bell goes out after the cells", [](ConsoleState& m) { m.BellPending = true; }, true, "\x07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh record for each case: cells drawn by the case before would otherwise count as shown
    // and have to be taken away again in this draw.
    ShownScreen shown = ShownBlank();
    ConsoleState model = BlankModel();
    c.Change(model);
    static DrawBytes out;
    BuildFrame(model, c.Utf8, TerminalSize{}, shown, out);
    EXPECT_EQ(Bytes(out), c.Expected);
    // With the bell out of the model, the second draw has just cells, colours and cursor to
    // compare. An empty result then proves that BuildFrame wrote into shown what it had sent.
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
  // The low four bits are the foreground, the next three the background, the top bit blink. The PC
  // counts blue as 1 and red as 4, the terminal the other way round, so the two must be swapped:
  // 0x41 is blue on red and becomes 34;41. Foregrounds 8 to 15 use the bright codes from 90, so
  // 0x39 gives 94;46. 0xE3 is blink, background 6 and foreground 3, thus 36;43;5. 0x07 is the bare
  // reset, which leaves the terminal its own default colours.
  const Case cases[] = {
      {0x07, "\x1b[0mX"},       {0x1E, "\x1b[0;93;44mX"}, {0x84, "\x1b[0;31;40;5mX"},
      {0x70, "\x1b[0;30;47mX"}, {0x41, "\x1b[0;34;41mX"}, {0xE3, "\x1b[0;36;43;5mX"},
      {0x39, "\x1b[0;94;46mX"}, {0x0F, "\x1b[0;97;40mX"},
  };
  for (const Case& c : cases) {
    // Skips the escape byte, so that a failure message prints the sequence as text and does not
    // recolour the terminal it is read on.
    SCOPED_TRACE(c.Sgr + 1);
    ShownScreen shown = ShownBlank();
    shown.Last.Attribute = 0;  // the pen in black on black: even 0x07 is asked for
    ConsoleState model = BlankModel();
    model.Cells[0][0] = ScreenCell{'X', c.Attribute};
    // The cursor stands just right of the X, where the write leaves it, so the expected bytes need
    // no closing move.
    model.Column = 1;
    static DrawBytes out;
    BuildFrame(model, true, TerminalSize{}, shown, out);
    EXPECT_EQ(Bytes(out), Hidden(c.Sgr));
  }
}

TEST(DrawBytes, PlainTextKeepsLineEndsAndShowsEveryOtherByteAsItsGlyph) {
  static DrawBytes out;
  // CR and LF go through as they are, but the escape byte turns into a left arrow, so the
  // clear-screen sequence in the text arrives as four visible characters and is not obeyed.
  BuildPlainText("ok\r\n\x1b[2J", true, out);
  EXPECT_EQ(Bytes(out), "ok\r\n\xe2\x86\x90[2J");
  BuildPlainText("\x1b", false, out);
  EXPECT_EQ(Bytes(out), "<");
  // Standard output's TAB, BS and BEL act on the terminal as on the screen.
  BuildPlainText("a\tb\x08" "c\x07\x0e\r\n", true, out, true);
  // With the last argument true, 0x09, 0x08 and 0x07 go out as control bytes, while 0x0E is still
  // drawn as its glyph. The literals are split after \x08 because a hex escape takes in all hex
  // digits that follow, and the letter c is one.
  EXPECT_EQ(Bytes(out), "a\tb\x08" "c\x07\xe2\x99\xab\r\n");
  BuildPlainText("a\tb", true, out);
  EXPECT_EQ(Bytes(out), "a\xe2\x97\x8b" "b") << "the console device shows TAB as its glyph";
}

// The last screen's rows as lines: down to the lowest row at or above the
// cursor that holds anything, each without its trailing blanks.
TEST(DrawBytes, PlainRowsDownToTheCursor) {
  static DrawBytes out;
  ConsoleState model = BlankModel();
  BuildPlainRows(model, true, out);
  EXPECT_EQ(Bytes(out), "") << "a blank screen gives no lines";
  // The fourth cell is a blank in colour 0x1E. It is still cut from the end of the line, which
  // shows that trailing blanks are judged by their character and not by their attribute.
  for (int c = 0; c < 4; ++c) model.Cells[0][c] = ScreenCell{static_cast<unsigned char>("Top "[c]), 0x1E};
  model.Cells[2][0] = ScreenCell{0xC9, 0x07};
  // Code 0x00 prints as a space here because a character follows it in the row.
  model.Cells[2][1] = ScreenCell{0x00, 0x07};
  model.Cells[2][2] = ScreenCell{'!', 0x07};
  model.Cells[6][0] = ScreenCell{'x', 0x07};  // below the cursor
  // Row 4 counted from 0, so rows 0 to 4 are looked at. The lowest one holding anything is row 2,
  // which gives three lines: blank row 1 stays as an empty line between the others, and blank rows
  // 3 and 4 give none.
  model.Row = 4;
  model.Column = 7;
  BuildPlainRows(model, true, out);
  EXPECT_EQ(Bytes(out), "Top\r\n\r\n\xe2\x95\x94 !\r\n");
  BuildPlainRows(model, false, out);
  EXPECT_EQ(Bytes(out), "Top\r\n\r\n+ !\r\n");
  // Now the cursor's own row holds something, so blank row 3 lies between used rows and becomes an
  // empty line: five lines in place of three.
  model.Cells[4][0] = ScreenCell{'y', 0x07};
  BuildPlainRows(model, false, out);
  EXPECT_EQ(Bytes(out), "Top\r\n\r\n+ !\r\n\r\ny\r\n") << "the cursor's own row";
}

// Where the terminal cannot show UTF-8, every glyph of the code page that is
// not plain ASCII is drawn as the ASCII character nearest to it: box lines
// as + - |, shades and blocks as #, accented letters as the letter, arrows
// and pointers as < > ^ v, blanks as blanks, the rest as ?.
TEST(DrawBytes, WithoutUtf8EachGlyphIsItsNearestAscii) {
  struct Case {
    unsigned char Code;
    const char* Glyph;  // as drawn on a UTF-8 terminal
    char Ascii;
  };
  // The table covers 0x00 to 0x1F and 0x7F to 0xFF; the loop at the end of the test takes 0x20 to
  // 0x7E. Each replacement is a single character, even for a glyph like 0x91 that spells two
  // letters, since a second one would push the rest of the row a column to the right.
  const Case cases[] = {
      {0x00, " ", ' '}, {0x01, "☺", '?'}, {0x02, "☻", '?'}, {0x03, "♥", '?'}, {0x04, "♦", '?'}, {0x05, "♣", '?'},
      {0x06, "♠", '?'}, {0x07, "•", '?'}, {0x08, "◘", '?'}, {0x09, "○", '?'}, {0x0A, "◙", '?'}, {0x0B, "♂", '?'},
      {0x0C, "♀", '?'}, {0x0D, "♪", '?'}, {0x0E, "♫", '?'}, {0x0F, "☼", '?'}, {0x10, "►", '>'}, {0x11, "◄", '<'},
      {0x12, "↕", '?'}, {0x13, "‼", '?'}, {0x14, "¶", '?'}, {0x15, "§", '?'}, {0x16, "▬", '#'}, {0x17, "↨", '?'},
      {0x18, "↑", '^'}, {0x19, "↓", 'v'}, {0x1A, "→", '>'}, {0x1B, "←", '<'}, {0x1C, "∟", '?'}, {0x1D, "↔", '?'},
      {0x1E, "▲", '^'}, {0x1F, "▼", 'v'}, {0x7F, "⌂", '?'}, {0x80, "Ç", 'C'}, {0x81, "ü", 'u'}, {0x82, "é", 'e'},
      {0x83, "â", 'a'}, {0x84, "ä", 'a'}, {0x85, "à", 'a'}, {0x86, "å", 'a'}, {0x87, "ç", 'c'}, {0x88, "ê", 'e'},
      {0x89, "ë", 'e'}, {0x8A, "è", 'e'}, {0x8B, "ï", 'i'}, {0x8C, "î", 'i'}, {0x8D, "ì", 'i'}, {0x8E, "Ä", 'A'},
      {0x8F, "Å", 'A'}, {0x90, "É", 'E'}, {0x91, "æ", 'a'}, {0x92, "Æ", 'A'}, {0x93, "ô", 'o'}, {0x94, "ö", 'o'},
      {0x95, "ò", 'o'}, {0x96, "û", 'u'}, {0x97, "ù", 'u'}, {0x98, "ÿ", 'y'}, {0x99, "Ö", 'O'}, {0x9A, "Ü", 'U'},
      {0x9B, "¢", '?'}, {0x9C, "£", '?'}, {0x9D, "¥", '?'}, {0x9E, "₧", '?'}, {0x9F, "ƒ", 'f'}, {0xA0, "á", 'a'},
      {0xA1, "í", 'i'}, {0xA2, "ó", 'o'}, {0xA3, "ú", 'u'}, {0xA4, "ñ", 'n'}, {0xA5, "Ñ", 'N'}, {0xA6, "ª", '?'},
      {0xA7, "º", '?'}, {0xA8, "¿", '?'}, {0xA9, "⌐", '?'}, {0xAA, "¬", '?'}, {0xAB, "½", '?'}, {0xAC, "¼", '?'},
      {0xAD, "¡", '?'}, {0xAE, "«", '?'}, {0xAF, "»", '?'}, {0xB0, "░", '#'}, {0xB1, "▒", '#'}, {0xB2, "▓", '#'},
      {0xB3, "│", '|'}, {0xB4, "┤", '+'}, {0xB5, "╡", '+'}, {0xB6, "╢", '+'}, {0xB7, "╖", '+'}, {0xB8, "╕", '+'},
      {0xB9, "╣", '+'}, {0xBA, "║", '|'}, {0xBB, "╗", '+'}, {0xBC, "╝", '+'}, {0xBD, "╜", '+'}, {0xBE, "╛", '+'},
      {0xBF, "┐", '+'}, {0xC0, "└", '+'}, {0xC1, "┴", '+'}, {0xC2, "┬", '+'}, {0xC3, "├", '+'}, {0xC4, "─", '-'},
      {0xC5, "┼", '+'}, {0xC6, "╞", '+'}, {0xC7, "╟", '+'}, {0xC8, "╚", '+'}, {0xC9, "╔", '+'}, {0xCA, "╩", '+'},
      {0xCB, "╦", '+'}, {0xCC, "╠", '+'}, {0xCD, "═", '-'}, {0xCE, "╬", '+'}, {0xCF, "╧", '+'}, {0xD0, "╨", '+'},
      {0xD1, "╤", '+'}, {0xD2, "╥", '+'}, {0xD3, "╙", '+'}, {0xD4, "╘", '+'}, {0xD5, "╒", '+'}, {0xD6, "╓", '+'},
      {0xD7, "╫", '+'}, {0xD8, "╪", '+'}, {0xD9, "┘", '+'}, {0xDA, "┌", '+'}, {0xDB, "█", '#'}, {0xDC, "▄", '#'},
      {0xDD, "▌", '#'}, {0xDE, "▐", '#'}, {0xDF, "▀", '#'}, {0xE0, "α", '?'}, {0xE1, "ß", 's'}, {0xE2, "Γ", '?'},
      {0xE3, "π", '?'}, {0xE4, "Σ", '?'}, {0xE5, "σ", '?'}, {0xE6, "µ", '?'}, {0xE7, "τ", '?'}, {0xE8, "Φ", '?'},
      {0xE9, "Θ", '?'}, {0xEA, "Ω", '?'}, {0xEB, "δ", '?'}, {0xEC, "∞", '?'}, {0xED, "φ", '?'}, {0xEE, "ε", '?'},
      {0xEF, "∩", '?'}, {0xF0, "≡", '?'}, {0xF1, "±", '?'}, {0xF2, "≥", '?'}, {0xF3, "≤", '?'}, {0xF4, "⌠", '?'},
      {0xF5, "⌡", '?'}, {0xF6, "÷", '?'}, {0xF7, "≈", '?'}, {0xF8, "°", '?'}, {0xF9, "∙", '?'}, {0xFA, "·", '?'},
      {0xFB, "√", '?'}, {0xFC, "ⁿ", '?'}, {0xFD, "²", '?'}, {0xFE, "■", '#'}, {0xFF, "\u00a0", ' '},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << static_cast<int>(c.Code) << " " << c.Glyph);
    ShownScreen shown = ShownBlank();
    ConsoleState model = BlankModel();
    model.Cells[0][0] = ScreenCell{c.Code, 0x07};
    model.Column = 1;
    static DrawBytes out;
    BuildFrame(model, true, TerminalSize{}, shown, out);
    EXPECT_EQ(Bytes(out), Hidden(c.Glyph)) << "the glyph the row is about";
    // The record must be made blank again: after the UTF-8 draw it already holds this cell, and
    // the ASCII draw of the same model would have nothing to send.
    shown = ShownBlank();
    BuildFrame(model, false, TerminalSize{}, shown, out);
    EXPECT_EQ(Bytes(out), Hidden(std::string(1, c.Ascii)));
    if (c.Code == '\r' || c.Code == '\n') continue;  // line ends, in lines
    // The last argument is left out, so 0x07, 0x08 and 0x09 are expected as ? like their
    // neighbours. With true there, they would go out as control bytes and these rows would fail.
    BuildPlainText(std::string(1, static_cast<char>(c.Code)), false, out);
    EXPECT_EQ(Bytes(out), std::string(1, c.Ascii)) << "lines on the normal screen too";
  }
  // Plain ASCII stays itself.
  for (int code = 0x20; code < 0x7F; ++code) {
    static DrawBytes out;
    BuildPlainText(std::string(1, static_cast<char>(code)), false, out);
    EXPECT_EQ(Bytes(out), std::string(1, static_cast<char>(code)));
  }
}

// ---------------------------------------------------------------------------
// Terminals of other sizes
// ---------------------------------------------------------------------------

TEST(DrawRows, TheCursorsRowAndTheRowsAboveTheWindowStayInSight) {
  // The rows above Top are kept first, but one terminal row is held back for the cursor: with 3
  // rows and Top 6, screen rows 1 and 2 stay and row 24 takes the last place. What is left shows a
  // run of window rows that starts at the window's top and moves down just far enough to take in
  // the cursor. With 20 rows, Top 6 and the cursor on row 24, 14 rows remain, so the run is 11 to
  // 24.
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
    // Room for the whole screen is enough on any terminal here: with 40 terminal rows the result
    // still stops at the screen's 25.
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
    // The sequences in these draws end in a letter, and what comes before it is digits, brackets,
    // semicolons or a question mark. The loop stops just before that letter, the step after it
    // lands on the letter, and the outer loop moves past it.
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
  // The notice is 72 characters long, so it too is cut at the terminal's 60 columns.
  ASSERT_EQ(text.size(), 60u + 60u) << "row 1 cut at 60 columns, then the notice on row 25";
  EXPECT_EQ(text.substr(0, 60), std::string("abcdefghijklmnopqrstuvwxyz").append("abcdefghijklmnopqrstuvwxyz").append("abcdefgh"));
  EXPECT_EQ(text.substr(60), std::string("The screen is 80x25; this terminal is 60x25. Rows are shown as they fit.").substr(0, 60));
  EXPECT_NE(bytes.find("\x1b[25;1H"), std::string::npos) << bytes;
  // The last 13 bytes are the seven of the move and the six that show the cursor. Model column 70
  // lies past the edge and is held at terminal column 60.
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
    // Makes the next BuildFrame a first draw again, so that both sizes start from a cleared
    // terminal although they share one record.
    shown.Valid = false;
    BuildFrame(model, true, size, shown, out);
    std::string bytes = Bytes(out);
    std::size_t row2 = bytes.find("\x1b[2;1H");
    ASSERT_NE(row2, std::string::npos) << bytes;
    std::string first = bytes.substr(0, row2);
    if (size.Columns > ScreenColumns) {
      EXPECT_EQ(first.find("\x1b[K"), std::string::npos) << "no EL in colour: " << first;
      // The 80 blanks are written one by one, which gives the screen's columns their colour and
      // leaves columns 81 to 120 alone. At exactly 80 columns nothing lies to the right, so the
      // shorter erase may be used.
      EXPECT_EQ(TextOf(first), std::string(80, ' '));
    } else {
      EXPECT_NE(first.find("\x1b[K"), std::string::npos) << first;
    }
    // The comparison takes in all the text after row 1, so it also shows that neither size brings
    // up a notice.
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
  // The row under the notice is blank in the model, so taking the notice away means erasing that
  // row, although no cell of the model has changed.
  EXPECT_NE(Bytes(out).find("\x1b[23;1H\x1b[K"), std::string::npos) << Bytes(out);
  BuildFrame(model, true, TerminalSize{80, 24}, shown, out);
  EXPECT_EQ(Bytes(out), "") << "and does not bring it again";
  BuildFrame(model, true, TerminalSize{60, 20}, shown, out);
  // Looks for a part of the notice, because 60 columns cut off its end; the size itself ends well
  // before that column.
  EXPECT_NE(TextOf(Bytes(out)).find("this terminal is 60x20"), std::string::npos) << "a new smaller size says so";
  BuildFrame(model, true, TerminalSize{80, 25}, shown, out);
  EXPECT_EQ(TextOf(Bytes(out)), "A") << "the full size clears the notice with everything else";
  BuildFrame(model, true, TerminalSize{80, 24}, shown, out);
  EXPECT_EQ(TextOf(Bytes(out)), "A" + notice24) << "smaller again after the full size: said again";
}

TEST(DrawSizes, WithNoBlankRowTheNoticeWaitsForOne) {
  static DrawBytes out;
  ConsoleState model = BlankModel();
  // One character in the first column is enough to make a row unfit for the notice, even with the
  // other 79 cells blank.
  for (auto& row : model.Cells) row[0] = ScreenCell{'#', 0x07};
  ShownScreen shown;
  BuildFrame(model, true, TerminalSize{80, 24}, shown, out);
  EXPECT_EQ(TextOf(Bytes(out)).find("The screen is"), std::string::npos);
  // Frees screen row 11 at an unchanged terminal size. That the notice appears now shows that a
  // draw which found no room for it did not count it as given.
  model.Cells[10][0] = ScreenCell{' ', 0x07};
  BuildFrame(model, true, TerminalSize{80, 24}, shown, out);
  EXPECT_NE(TextOf(Bytes(out)).find("The screen is 80x25; this terminal is 80x24."), std::string::npos);
}

}  // namespace

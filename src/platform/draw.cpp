// Drawing the screen model: the bytes that bring the terminal from what it
// shows to what the model holds, only the cells that changed, each row's
// trailing blanks erased with one EL where that is cheaper, cp437 bytes as
// their glyphs in UTF-8 (or ASCII), the cursor hidden meanwhile. A terminal
// of another size shows the screen at its top left: a smaller one the rows
// ChooseRows picks and the columns that fit, with a one-time notice that
// is no part of the screen. Pure: the bytes are built in memory and
// terminal.cpp sends them.
#include "draw.h"

#include <cstdio>

namespace {

// Code page 437 as drawn: the PC glyphs for 0x01-0x1F and 0x7F, 0x00 blank.
constexpr char32_t Cp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Code page 437 on a terminal that cannot show UTF-8: each glyph as the
// ASCII character nearest to it. Box lines, single and double, are + where
// lines meet or turn, - and | where they run straight; shades and blocks
// are #; letters with accents or other marks are the plain letter (and sharp s
// an s); arrows and pointers are < > ^ v; blanks are blanks; everything
// else is ?.
constexpr char Cp437Ascii[257] =
    " ???????????????"    // 0x00: blank, faces, suits, bullets, circles, male, female, notes, sun
    "><????#?^v><??^v"    // 0x10: pointers, up-down arrows, !!, pilcrow, section, bar, arrows, angle, pointers
    " !\"#$%&'()*+,-./"   // 0x20-0x7E: themselves
    "0123456789:;<=>?"
    "@ABCDEFGHIJKLMNO"
    "PQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmno"
    "pqrstuvwxyz{|}~?"    // 0x7F: house
    "CueaaaaceeeiiiAA"    // 0x80: accented letters
    "EaAooouuyOU????f"    // 0x90: accented letters, ae, currency signs, f with hook
    "aiounN??????????"    // 0xA0: accented letters, ordinals, inverted marks, not signs, fractions, guillemets
    "###|++++++|+++++"    // 0xB0: shades, box lines
    "++++-++++++++-++"    // 0xC0: box lines
    "+++++++++++#####"    // 0xD0: box lines, blocks
    "?s??????????????"    // 0xE0: Greek letters (sharp s), infinity, intersection
    "??????????????# ";   // 0xF0: mathematical signs, degree, dots, root, superscripts, square, no-break space
static_assert(Cp437Ascii[255] == ' ' && Cp437Ascii[256] == '\0', "one character for each of the 256 codes");

// PC colour order to SGR colour order: PC 1 blue is SGR 4, PC 4 red is SGR 1.
constexpr int PcToSgr[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr char AutowrapOff[] = "\x1b[?7l";
// The cursor is hidden while a draw's cells go out and shown at its end.
constexpr char HideCursor[] = "\x1b[?25l";
constexpr char ShowCursor[] = "\x1b[?25h";
constexpr unsigned char PlainAttribute = 0x07;  // light grey on black: SGR 0
// A tail of at least this many changed cells is erased with EL, not drawn.
constexpr int EraseTailFrom = 4;
// A gap of at most this many unchanged cells is sent again, not jumped.
constexpr int ResendGapUpTo = 4;

// Where one draw's bytes go and how glyphs are encoded.
struct Drawer {
  DrawBytes& Out;
  bool Utf8;
};

void AddNumber(Drawer& d, int value) {
  char digits[12];
  int n = std::snprintf(digits, sizeof digits, "%d", value);
  d.Out.Add(digits, static_cast<std::size_t>(n));
}

void AddMove(Drawer& d, int column, int row) {
  d.Out.Add("\x1b[");
  AddNumber(d, row + 1);
  d.Out.Add(";");
  AddNumber(d, column + 1);
  d.Out.Add("H");
}

void AddAttribute(Drawer& d, unsigned char attr) {
  if (attr == PlainAttribute) {
    d.Out.Add("\x1b[0m");
    return;
  }
  int fg = attr & 15, bg = (attr >> 4) & 7;
  d.Out.Add("\x1b[0;");
  AddNumber(d, fg < 8 ? 30 + PcToSgr[fg] : 90 + PcToSgr[fg - 8]);
  d.Out.Add(";");
  AddNumber(d, 40 + PcToSgr[bg]);
  d.Out.Add((attr & 0x80) ? ";5m" : "m");
}

void AddCharacter(Drawer& d, unsigned char c) {
  char32_t code = Cp437[c];
  char bytes[3];
  if (!d.Utf8) {
    d.Out.Add(&Cp437Ascii[c], 1);
  } else if (code < 0x80) {
    bytes[0] = static_cast<char>(code);
    d.Out.Add(bytes, 1);
  } else if (code < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (code >> 6));
    bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
    d.Out.Add(bytes, 2);
  } else {
    bytes[0] = static_cast<char>(0xE0 | (code >> 12));
    bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
    d.Out.Add(bytes, 3);
  }
}

bool IsBlank(const ScreenCell& cell) { return cell.Char == ' ' || cell.Char == 0; }

// Where the trailing run of blanks in one attribute starts among the first
// columns of a row, so that it can be erased with one EL instead of cell by
// cell.
int BlankTailStart(const ScreenCell* cells, int columns) {
  unsigned char attr = cells[columns - 1].Attribute;
  int c = columns;
  while (c > 0 && IsBlank(cells[c - 1]) && cells[c - 1].Attribute == attr) --c;
  return c;
}

// One row being drawn: the terminal's row, what it shows there and the
// screen row it should show, in the columns that fit.
struct RowDraw {
  int Row;
  ScreenCell* Shown;
  const ScreenCell* Model;
  int Columns;
  bool Wider;  // the terminal has columns right of the screen, which stay blank
};

// From column c (inside the row's blank tail) to the end: when enough cells
// differ, one EL in the tail's colours clears them all. EL clears up to the
// terminal's right edge, so on a terminal wider than the screen only the
// terminal's own colours may be used for it. Returns true when it did, the
// row then being done.
bool EraseTail(Drawer& d, const RowDraw& r, int c, Pen& pen) {
  if (r.Wider && r.Model[c].Attribute != PlainAttribute) return false;
  int differing = 0;
  for (int k = c; k < r.Columns; ++k) differing += !(r.Shown[k] == r.Model[k]);
  if (differing < EraseTailFrom) return false;
  if (pen.Row != r.Row || pen.Column != c) AddMove(d, c, r.Row);
  if (pen.Attribute != r.Model[c].Attribute) AddAttribute(d, r.Model[c].Attribute);
  d.Out.Add("\x1b[K");
  for (int k = c; k < r.Columns; ++k) r.Shown[k] = r.Model[k];
  pen = Pen{c, r.Row, r.Model[c].Attribute};
  return true;
}

// Brings the terminal's cursor to column c of the row. A short gap of
// unchanged cells in the pen's colours is cheaper sent again than jumped
// over.
void MovePenTo(Drawer& d, const RowDraw& r, int c, const Pen& pen) {
  bool onRowBefore = pen.Row == r.Row && pen.Column >= 0 && pen.Column < c;
  if (onRowBefore && c - pen.Column <= ResendGapUpTo) {
    bool same = true;
    for (int k = pen.Column; k < c; ++k) same = same && r.Model[k].Attribute == pen.Attribute;
    if (same)
      for (int k = pen.Column; k < c; ++k) AddCharacter(d, r.Model[k].Char);
    else
      AddMove(d, c, r.Row);
  } else if (pen.Row != r.Row || pen.Column != c) {
    AddMove(d, c, r.Row);
  }
}

// With autowrap off a character in the terminal's last column leaves the
// cursor there, so the pen's column is then not known.
void DrawRow(Drawer& d, const RowDraw& r, Pen& pen) {
  // Most rows are as the terminal shows them at a wait: one comparison of
  // the cells in sight spares the search for the blank tail and the cell loop.
  if (std::memcmp(r.Shown, r.Model, sizeof(ScreenCell) * static_cast<std::size_t>(r.Columns)) == 0) return;
  int tail = BlankTailStart(r.Model, r.Columns);
  for (int c = 0; c < r.Columns; ++c) {
    if (r.Shown[c] == r.Model[c]) continue;
    if (c >= tail && EraseTail(d, r, c, pen)) return;
    MovePenTo(d, r, c, pen);
    if (pen.Attribute != r.Model[c].Attribute) AddAttribute(d, r.Model[c].Attribute);
    AddCharacter(d, r.Model[c].Char);
    r.Shown[c] = r.Model[c];
    pen = Pen{c + 1 < r.Columns ? c + 1 : -1, r.Row, r.Model[c].Attribute};
  }
}

// How the screen lands on the terminal for one draw.
struct View {
  int Rows[ScreenRows];  // the screen row on each terminal row drawn
  int Count;             // terminal rows drawn
  int Columns;           // columns drawn
  bool Wider;            // the terminal is wider than the screen
  int CursorRow;         // the terminal row of the screen's cursor
  int CursorColumn;
};

View ViewOf(const ConsoleState& model, TerminalSize size) {
  View view{};
  view.Count = ChooseRows(model, size.Rows, view.Rows);
  view.Columns = size.Columns < 1 ? 1 : size.Columns > ScreenColumns ? ScreenColumns : size.Columns;
  view.Wider = size.Columns > ScreenColumns;
  for (int t = 0; t < view.Count; ++t)
    if (view.Rows[t] == model.Row) view.CursorRow = t;
  view.CursorColumn = model.Column < view.Columns ? model.Column : view.Columns - 1;
  return view;
}

// A new size, or nothing known of the terminal: clear it and forget what it showed.
void ClearTerminal(Drawer& d, TerminalSize size, ShownScreen& shown) {
  d.Out.Add(AutowrapOff);
  d.Out.Add("\x1b[0m\x1b[H\x1b[2J");
  for (auto& row : shown.Cells)
    for (ScreenCell& cell : row) cell = ScreenCell{' ', PlainAttribute};
  shown.Valid = true;
  shown.Size = size;
  shown.Last = Pen{0, 0, PlainAttribute};
}

bool BlankInOneColour(const ScreenCell* cells, int columns) {
  for (int c = 0; c < columns; ++c)
    if (!IsBlank(cells[c]) || cells[c].Attribute != cells[0].Attribute) return false;
  return true;
}

// The notice on the lowest terminal row that shows a blank screen row and
// not the cursor, in that row's colours, so that the next draw of the row
// takes it away. False when no such row is in sight.
bool PlaceNotice(Drawer& d, const ConsoleState& model, TerminalSize size, const View& view, ShownScreen& shown,
                 Pen& pen) {
  int t = view.Count - 1;
  while (t >= 0 && (t == view.CursorRow || !BlankInOneColour(model.Cells[view.Rows[t]], view.Columns))) --t;
  if (t < 0) return false;
  char text[96];
  std::size_t length = NoticeText(size, text);
  int n = static_cast<int>(length) < view.Columns ? static_cast<int>(length) : view.Columns;
  unsigned char attr = model.Cells[view.Rows[t]][0].Attribute;
  if (pen.Row != t || pen.Column != 0) AddMove(d, 0, t);
  if (pen.Attribute != attr) AddAttribute(d, attr);
  for (int c = 0; c < n; ++c) {
    AddCharacter(d, static_cast<unsigned char>(text[c]));
    shown.Cells[t][c] = ScreenCell{static_cast<unsigned char>(text[c]), attr};
  }
  pen = Pen{n < view.Columns ? n : -1, t, attr};
  return true;
}

}  // namespace

char32_t GlyphOf(unsigned char c) { return Cp437[c]; }

char AsciiOf(unsigned char c) { return Cp437Ascii[c]; }

int ChooseRows(const ConsoleState& model, int terminalRows, int (&rows)[ScreenRows]) {
  int count = terminalRows < 1 ? 1 : terminalRows > ScreenRows ? ScreenRows : terminalRows;
  int kept = model.Top < count - 1 ? model.Top : count - 1;
  int rest = count - kept;
  int first = model.Row - rest + 1 > kept ? model.Row - rest + 1 : kept;
  if (first > ScreenRows - rest) first = ScreenRows - rest;
  for (int t = 0; t < kept; ++t) rows[t] = t;
  for (int t = kept; t < count; ++t) rows[t] = first + t - kept;
  return count;
}

std::size_t NoticeText(TerminalSize size, char (&text)[96]) {
  int n = std::snprintf(text, sizeof text, "The screen is %dx%d; this terminal is %dx%d. Rows are shown as they fit.",
                        ScreenColumns, ScreenRows, size.Columns, size.Rows);
  return n < 0 ? 0 : static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n) : sizeof text - 1;
}

void BuildFrame(const ConsoleState& model, bool utf8, TerminalSize size, ShownScreen& shown, DrawBytes& out) {
  Drawer d{out, utf8};
  out.Used = 0;
  out.Add(HideCursor);
  const std::size_t nothingYet = out.Used;
  if (!shown.Valid || shown.Size != size) ClearTerminal(d, size, shown);
  Pen pen = shown.Last;
  const View view = ViewOf(model, size);
  // A terminal that shows the whole screen, unchanged since the last draw
  // (a wait after a refused key, say): one comparison spares the row by row.
  bool whole = view.Count == ScreenRows && view.Columns == ScreenColumns;
  if (!whole || std::memcmp(shown.Cells, model.Cells, sizeof shown.Cells) != 0)
    for (int t = 0; t < view.Count; ++t)
      DrawRow(d, RowDraw{t, shown.Cells[t], model.Cells[view.Rows[t]], view.Columns, view.Wider}, pen);
  if (!SmallerThanScreen(size))
    shown.Told = TerminalSize{};
  else if (shown.Told != size && PlaceNotice(d, model, size, view, shown, pen))
    shown.Told = size;
  bool drew = out.Used > nothingYet;
  if (!drew) out.Used = 0;
  if (pen.Row != view.CursorRow || pen.Column != view.CursorColumn) AddMove(d, view.CursorColumn, view.CursorRow);
  if (drew) out.Add(ShowCursor);
  if (model.BellPending) out.Add("\x07");
  shown.Last = Pen{view.CursorColumn, view.CursorRow, pen.Attribute};
}

void BuildPlainText(std::string_view bytes, bool utf8, DrawBytes& out, bool teletype) {
  Drawer d{out, utf8};
  out.Used = 0;
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == 13 || c == 10 || (teletype && (c == 9 || c == 8 || c == 7)))
      out.Add(&ch, 1);
    else
      AddCharacter(d, c);
  }
}

void BuildPlainRows(const ConsoleState& model, bool utf8, DrawBytes& out) {
  Drawer d{out, utf8};
  out.Used = 0;
  int last = model.Row;
  auto length = [&](int row) {
    int n = ScreenColumns;
    while (n > 0 && IsBlank(model.Cells[row][n - 1])) --n;
    return n;
  };
  while (last >= 0 && length(last) == 0) --last;
  for (int row = 0; row <= last; ++row) {
    for (int c = 0, n = length(row); c < n; ++c) AddCharacter(d, model.Cells[row][c].Char);
    out.Add("\r\n");
  }
}

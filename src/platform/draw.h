// Drawing: the bytes that bring what the terminal shows up to the screen
// model, built whole in memory. Nothing here touches a descriptor, so the
// draw is tested without a terminal; terminal.cpp sends the bytes.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "console_model.h"

// The terminal's cursor and colours as the draws left them.
struct Pen {
  int Column = -1;  // -1 when not known
  int Row = -1;
  int Attribute = -1;
};

// The terminal's size in columns and rows.
struct TerminalSize {
  int Columns = ScreenColumns;
  int Rows = ScreenRows;
  bool operator==(const TerminalSize&) const = default;
};

// True when the terminal cannot show the whole screen.
constexpr bool SmallerThanScreen(TerminalSize size) {
  return size.Columns < ScreenColumns || size.Rows < ScreenRows;
}

// What the terminal shows, as the draws so far left it: its rows from the
// top, each holding the cells of the screen row last drawn there.
struct ShownScreen {
  ScreenCell Cells[ScreenRows][ScreenColumns];
  bool Valid = false;  // false: clear and draw everything next time
  Pen Last;            // where the last draw left the terminal
  TerminalSize Size;   // the size the terminal had at that draw
  TerminalSize Told;   // the smaller size the notice was shown for; the screen's when none
};

// The screen rows a terminal of that many rows shows, top to bottom, into
// rows; returns how many (25 at most). With 25 rows or more, all of them.
// Fewer: the rows above the current window stay in sight on top (all but
// one at most), and the rest of the terminal shows consecutive rows from the
// window's top down, moved down only as far as the cursor's row needs, so
// the cursor's row is always in sight: on a message screen the header and
// the prompt or question on the body's last row.
int ChooseRows(const ConsoleState& model, int terminalRows, int (&rows)[ScreenRows]);

// The line shown once on a terminal smaller than the screen (not part of
// the screen): "The screen is 80x25; this terminal is WxH. Rows are shown
// as they fit." Returns its length.
std::size_t NoticeText(TerminalSize size, char (&text)[96]);

// One draw, built whole and sent in one write. Worst case per cell: a
// cursor move, a full SGR and three bytes of UTF-8; beyond the cells, the
// clear, the cursor's hiding and showing and place, the notice, the bell.
struct DrawBytes {
  std::size_t Used = 0;
  char Bytes[ScreenRows * ScreenColumns * 28 + 256];
  void Add(const char* text, std::size_t n) {
    std::memcpy(Bytes + Used, text, n);
    Used += n;
  }
  void Add(const char* text) { Add(text, std::strlen(text)); }
};

// Replaces out with the bytes that bring shown up to model on a terminal of
// that size: the cells that changed among the rows ChooseRows picks and the
// columns that fit, the cursor hidden meanwhile and then shown where the
// model has it, and the bell when one is pending. A new size clears and
// draws everything. The first draw at a smaller size than before also puts
// the notice on the lowest row in sight that shows a blank screen row and
// not the cursor (cut at the terminal's width), until the next draw. shown
// then holds what the terminal shows. utf8 chooses how glyphs are encoded
// (else ASCII, '?' beyond).
void BuildFrame(const ConsoleState& model, bool utf8, TerminalSize size, ShownScreen& shown, DrawBytes& out);

// Replaces out with bytes as the terminal's own lines: CR and LF as they
// are, every other byte as its glyph, so nothing in them can act on the
// terminal beyond moving its cursor. With teletype, TAB, BS and BEL also go
// as they are (the terminal's tab stops are those of standard output).
// bytes hold a quarter of out's room at most.
void BuildPlainText(std::string_view bytes, bool utf8, DrawBytes& out, bool teletype = false);

// Replaces out with the model's rows from the top down to the last one at
// or above the cursor that is not blank, as the terminal's own lines: each
// row's glyphs without its trailing blanks, then CR LF. Nothing when all of
// them are blank.
void BuildPlainRows(const ConsoleState& model, bool utf8, DrawBytes& out);

// Bytes that leave the terminal in its default colours with autowrap on and
// the cursor shown.
constexpr char LeaveScreen[] = "\x1b[0m\x1b[?7h\x1b[?25h";

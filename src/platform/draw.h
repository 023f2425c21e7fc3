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

// What the terminal shows, as the draws so far left it.
struct ShownScreen {
  ScreenCell Cells[ScreenRows][ScreenColumns];
  bool Valid = false;  // false: clear and draw everything next time
  Pen Last;            // where the last draw left the terminal
};

// One draw, built whole and sent in one write. Worst case per cell: a
// cursor move, a full SGR and three bytes of UTF-8.
struct DrawBytes {
  std::size_t Used = 0;
  char Bytes[ScreenRows * ScreenColumns * 28 + 64];
  void Add(const char* text, std::size_t n) {
    std::memcpy(Bytes + Used, text, n);
    Used += n;
  }
  void Add(const char* text) { Add(text, std::strlen(text)); }
};

// Replaces out with the bytes that bring shown up to model: the cells that
// changed, the cursor, and the bell when one is pending. shown then holds
// the model. utf8 chooses how glyphs are encoded (else ASCII, '?' beyond).
void BuildFrame(const ConsoleState& model, bool utf8, ShownScreen& shown, DrawBytes& out);

// Replaces out with bytes as the terminal's own lines: CR and LF as they
// are, every other byte as its glyph, so nothing in them can act on the
// terminal.
void BuildPlainText(std::string_view bytes, bool utf8, DrawBytes& out);

// Bytes that leave the terminal in its default colours with autowrap on.
constexpr char LeaveScreen[] = "\x1b[0m\x1b[?7h";

// The console: an 80x25 screen of cells, its window, colours and cursor, and
// the two ways text reaches it (the console device and the standard output,
// the latter optionally through the ANSI interpreter, platform/ansi.h). The
// terminal it is drawn on, the tone and the pause: platform/terminal.h.
#pragma once

#include <cstdint>
#include <string_view>

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

// Selects the window (1-based, inclusive) and homes the cursor; values
// outside 1 <= left <= right <= 80, 1 <= top <= bottom <= 25 are ignored.
void SetWindow(int left, int top, int right, int bottom);
// Fills the window with blanks in TextAttribute and homes the cursor.
void ClearWindow();
// Moves the cursor relative to the window; ignored outside it.
void MoveCursor(int column, int row);
// The cursor's screen row minus the window's top plus 1.
int CursorRow();
// The colour byte used by clearing and by the console device's writes.
std::uint8_t TextAttribute();
void SetForeground(int colour);  // bits 0-3 := colour & 15
void SetBackground(int colour);  // bits 4-6 := colour & 7

// The colours behind TextAttribute: the attribute as SetForeground,
// SetBackground or an ANSI colour sequence set it, and the two ANSI modes
// that shape it (reverse swaps the foreground's and the background's
// colours; concealed draws the foreground in the background's colour).
struct ConsoleColours {
  std::uint8_t Attribute = 0x07;
  bool Reverse = false;
  bool Concealed = false;
};
ConsoleColours TextColours();
// Sets the colours, and TextAttribute from them.
void SetTextColours(const ConsoleColours& colours);

// Writes through the console device: in the window, in TextAttribute, the
// window scrolling at its bottom.
void ConsoleWrite(std::string_view bytes);
// Writes through standard output: the teletype rules over the whole screen
// when standard output is this terminal (read for ANSI sequences first when
// the interpreter is on), else the bytes themselves.
void StandardOutputWrite(std::string_view bytes);
// Flushes what StandardOutputWrite buffered for a non-terminal standard output.
void FlushStandardOutput();


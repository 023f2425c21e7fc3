// The screen model of the 80x25 console and the two ways text reaches it:
// the console device (inside the window, in TextAttribute, the window
// scrolling) and the standard output (the PC's teletype rules over the whole
// screen, cells keeping their attributes). When standard output is not the
// screen its bytes are gathered here and written to descriptor 1 as they are;
// with no terminal at all console text takes the same way. With the ANSI
// interpreter on (ansi.cpp), standard-output characters take TextAttribute,
// which the interpreter's colours shape.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console_model.h"
#include "platform/errors.h"
#include "platform_internal.h"
#include "system_calls.h"

namespace {

ConsoleState Console;  // the screen model; ScreenModel is this, read-only

// Bytes waiting for descriptor 1.
struct StandardOutputBuffer {
  std::size_t Used = 0;
  char Bytes[64 * 1024];
};
StandardOutputBuffer Pending;

void ScrollWindowUp() {
  for (int r = Console.Top; r < Console.Bottom; ++r)
    for (int c = Console.Left; c <= Console.Right; ++c) Console.Cells[r][c] = Console.Cells[r + 1][c];
  for (int c = Console.Left; c <= Console.Right; ++c)
    Console.Cells[Console.Bottom][c] = ScreenCell{' ', Console.Attribute};
}

// One row down through the console device; the cursor may stand below the
// window after standard-output writes, and is then pulled to its bottom row.
void ConsoleLineDown() {
  ++Console.Row;
  if (Console.Row > Console.Bottom) {
    ScrollWindowUp();
    Console.Row = Console.Bottom;
  }
}

void TeletypeLineDown() {
  if (Console.Row < ScreenRows - 1) {
    ++Console.Row;
    return;
  }
  // The new bottom row takes the attribute of the cell under the cursor.
  unsigned char attr = Console.Cells[ScreenRows - 1][Console.Column].Attribute;
  std::memmove(&Console.Cells[0][0], &Console.Cells[1][0], sizeof(ScreenCell) * ScreenColumns * (ScreenRows - 1));
  for (ScreenCell& cell : Console.Cells[ScreenRows - 1]) cell = ScreenCell{' ', attr};
}

void TeletypeCharacter(unsigned char c, bool coloured) {
  ScreenCell& cell = Console.Cells[Console.Row][Console.Column];
  cell.Char = c;
  if (coloured) cell.Attribute = Console.Attribute;
  if (++Console.Column >= ScreenColumns) {
    Console.Column = 0;
    TeletypeLineDown();
  }
}

// The bytes the teletype acts on rather than shows: BEL, BS, TAB, LF and CR,
// one bit each.
constexpr unsigned TeletypeControls = (1u << 7) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 13);
constexpr bool IsTeletypeControl(unsigned char c) { return c < 14 && ((TeletypeControls >> c) & 1u) != 0; }

// A run of characters without a control byte, a row's part at a time: the
// row and the attribute are taken once per part, not once per character.
void TeletypeRun(std::string_view text, bool coloured) {
  constexpr std::size_t Width = ScreenColumns;
  while (!text.empty()) {
    std::size_t column = static_cast<std::size_t>(Console.Column);
    std::size_t n = text.size() < Width - column ? text.size() : Width - column;
    ScreenCell* cells = &Console.Cells[Console.Row][column];
    const std::uint8_t attribute = Console.Attribute;
    for (std::size_t k = 0; k < n; ++k) {
      cells[k].Char = static_cast<unsigned char>(text[k]);
      if (coloured) cells[k].Attribute = attribute;
    }
    text.remove_prefix(n);
    Console.Column = static_cast<int>(column + n);
    if (Console.Column < ScreenColumns) return;
    Console.Column = 0;
    TeletypeLineDown();
  }
}

// TextAttribute as the colours make it: reverse swaps the foreground's
// colour with the background's, keeping bright and blink where they are;
// concealed draws the foreground in the background's colour.
std::uint8_t ShapedAttribute(const ConsoleColours& colours) {
  unsigned attribute = colours.Attribute;
  unsigned foreground = attribute & 0x07, background = (attribute >> 4) & 0x07;
  if (colours.Reverse) {
    unsigned swapped = foreground;
    foreground = background;
    background = swapped;
  }
  if (colours.Concealed) foreground = background;
  unsigned bright = colours.Concealed ? 0 : attribute & 0x08;
  return static_cast<std::uint8_t>((attribute & 0x80) | (background << 4) | bright | foreground);
}

}  // namespace

const ConsoleState& ScreenModel = Console;

void ResetScreenModel() {
  Console = ConsoleState{};
  ResetAnsi();
}

void PutConsoleCharacter(unsigned char c) {
  Console.Cells[Console.Row][Console.Column] = ScreenCell{c, Console.Attribute};
  if (++Console.Column > Console.Right) {
    Console.Column = Console.Left;
    ConsoleLineDown();
  }
}

void EraseBackOneCell() {
  if (Console.Column > Console.Left) {
    --Console.Column;
  } else if (Console.Row > Console.Top) {
    --Console.Row;
    Console.Column = Console.Right;
  } else {
    return;
  }
  Console.Cells[Console.Row][Console.Column] = ScreenCell{' ', Console.Attribute};
}

void TeletypeWrite(std::string_view bytes) {
  LeavePristine();
  if (WriteOnNormalScreen(bytes, true)) return;
  bool coloured = AnsiInterpretationOn();
  while (!bytes.empty()) {
    std::size_t run = 0;
    while (run < bytes.size() && !IsTeletypeControl(static_cast<unsigned char>(bytes[run]))) ++run;
    if (run > 0) {
      TeletypeRun(bytes.substr(0, run), coloured);
      bytes.remove_prefix(run);
      continue;
    }
    switch (static_cast<unsigned char>(bytes.front())) {
      case 13: Console.Column = 0; break;
      case 10: TeletypeLineDown(); break;
      case 8: if (Console.Column > 0) --Console.Column; break;
      case 7: Console.BellPending = true; break;
      case 9:
        do TeletypeCharacter(' ', coloured);
        while (Console.Column % 8 != 0);
        break;
    }
    bytes.remove_prefix(1);
  }
}

void BufferStandardOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    if (Pending.Used == sizeof Pending.Bytes) FlushStandardOutput();
    std::size_t room = sizeof Pending.Bytes - Pending.Used;
    std::size_t n = bytes.size() < room ? bytes.size() : room;
    std::memcpy(Pending.Bytes + Pending.Used, bytes.data(), n);
    Pending.Used += n;
    bytes.remove_prefix(n);
  }
}

void FlushStandardOutput() {
  WriteFully(STDOUT_FILENO, Pending.Bytes, Pending.Used);  // what is left is dropped: the error reports it
  Pending.Used = 0;
}

void SetWindow(int left, int top, int right, int bottom) {
  LeavePristine();
  if (left < 1 || left > right || right > ScreenColumns || top < 1 || top > bottom || bottom > ScreenRows)
    return;
  Console.Left = left - 1;
  Console.Top = top - 1;
  Console.Right = right - 1;
  Console.Bottom = bottom - 1;
  Console.Column = Console.Left;
  Console.Row = Console.Top;
}

void ClearWindow() {
  LeavePristine();
  if (!ConsoleIsModel()) return;
  // The window's top row is blanked cell by cell and copied to the rows
  // below; the bounds and the blank are read once, since the cells stored
  // would otherwise make the compiler read them again after every cell.
  const ScreenCell blank{' ', Console.Attribute};
  const int left = Console.Left, width = Console.Right - Console.Left + 1;
  ScreenCell* top = &Console.Cells[Console.Top][left];
  for (int c = 0; c < width; ++c) top[c] = blank;
  for (int r = Console.Top + 1; r <= Console.Bottom; ++r)
    std::memcpy(&Console.Cells[r][left], top, sizeof(ScreenCell) * static_cast<std::size_t>(width));
  Console.Column = Console.Left;
  Console.Row = Console.Top;
}

void MoveCursor(int column, int row) {
  LeavePristine();
  if (!ConsoleIsModel()) return;
  if (column < 1 || column > Console.Right - Console.Left + 1) return;
  if (row < 1 || row > Console.Bottom - Console.Top + 1) return;
  Console.Column = Console.Left + column - 1;
  Console.Row = Console.Top + row - 1;
}

int CursorRow() { return Console.Row - Console.Top + 1; }

std::uint8_t TextAttribute() { return Console.Attribute; }

void SetForeground(int colour) {
  LeavePristine();
  SetTextColours(ConsoleColours{static_cast<std::uint8_t>((Console.Attribute & 0xF0) | (colour & 15))});
}

void SetBackground(int colour) {
  LeavePristine();
  SetTextColours(ConsoleColours{static_cast<std::uint8_t>((Console.Attribute & 0x8F) | ((colour & 7) << 4))});
}

ConsoleColours TextColours() { return Console.Colours; }

void SetTextColours(const ConsoleColours& colours) {
  Console.Colours = colours;
  Console.Attribute = ShapedAttribute(colours);
}

void PlaceCursorOnScreen(int column, int row) {
  LeavePristine();
  Console.Column = column < 0 ? 0 : column >= ScreenColumns ? ScreenColumns - 1 : column;
  Console.Row = row < 0 ? 0 : row >= ScreenRows ? ScreenRows - 1 : row;
}

void EraseToLineEnd() {
  LeavePristine();
  for (int c = Console.Column; c < ScreenColumns; ++c) Console.Cells[Console.Row][c] = ScreenCell{' ', Console.Attribute};
}

void ConsoleWrite(std::string_view bytes) {
  PollTypeAhead();
  CheckKeyboardBreak();
  if (!ConsoleIsModel()) {
    BufferStandardOutput(bytes);
    return;
  }
  if (WriteOnNormalScreen(bytes, false)) return;
  KeepPristineText(bytes);
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case 13: Console.Column = Console.Left; break;
      case 10: ConsoleLineDown(); break;
      case 8: if (Console.Column > Console.Left) --Console.Column; break;
      case 7: Console.BellPending = true; break;
      default: PutConsoleCharacter(c); break;
    }
  }
}

void StandardOutputWrite(std::string_view bytes) {
  PollTypeAhead();
  CheckKeyboardBreak();
  if (!StandardOutputIsScreen())
    BufferStandardOutput(bytes);
  else if (AnsiInterpretationOn())
    InterpretAnsi(bytes);
  else
    TeletypeWrite(bytes);
}

void ReadCell(int column, int row, unsigned char& ch, unsigned char& attr) {
  const ScreenCell& cell = Console.Cells[row - 1][column - 1];
  ch = cell.Char;
  attr = cell.Attribute;
}

void ReadCursor(int& column, int& row) {
  column = Console.Column + 1;
  row = Console.Row + 1;
}

void RingBell() { Console.BellPending = true; }

void BellSent() { Console.BellPending = false; }

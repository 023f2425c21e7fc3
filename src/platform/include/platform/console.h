// The console: an 80x25 screen of cells drawn on the controlling terminal,
// its window, colours and cursor, the two ways text reaches it (the console
// device and the standard output, the latter optionally through the ANSI
// interpreter), the tone and the pause.
#pragma once

#include <cstdint>
#include <string_view>

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

// Sets up the screen model (blank, attribute 0x07, window the whole screen)
// and, when there is a controlling terminal, puts it in raw mode and installs
// the handlers that put it back on every way out.
void InitConsole();
// True when a controlling terminal is drawn on.
bool HaveTerminal();
// The screen part of the run is over. A run that waited for keys on a
// terminal with an alternate screen was drawn there: the terminal goes back
// to its normal screen, which shows again what it showed before the run,
// and whatever is written to the console from here on appears there below
// the command line, as the terminal's own lines, and stays. Anywhere else
// (no such screen, a run to a file, no terminal) nothing changes.
void ReturnToNormalScreen();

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

// The opt-in ANSI interpreter (QMAIL.CFG ANSI=ON), off at start. While on,
// standard-output text on the screen is read for ANSI sequences before it
// reaches the cells: colours (SGR), cursor moves held to the screen, save and
// restore, J 2 clears the window, K erases to the line end; every other
// sequence is dropped whole; characters are stored in TextAttribute. Nothing
// of a sequence ever reaches the terminal.
void SetAnsiInterpretation(bool on);
// Forgets a sequence that standard-output text left unfinished (the end of a
// message body, a page).
void DropUnfinishedSequence();

// Writes through the console device: in the window, in TextAttribute, the
// window scrolling at its bottom.
void ConsoleWrite(std::string_view bytes);
// Writes through standard output: the teletype rules over the whole screen
// when standard output is this terminal (read for ANSI sequences first when
// the interpreter is on), else the bytes themselves.
void StandardOutputWrite(std::string_view bytes);
// Flushes what StandardOutputWrite buffered for a non-terminal standard output.
void FlushStandardOutput();

// The tone is the terminal's bell, rung with the next draw; stopping it does
// nothing. A pause draws the screen first and notes a keyboard break.
void StartTone(int hertz);
void StopTone();
void Pause(int milliseconds);

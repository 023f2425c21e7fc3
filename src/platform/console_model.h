// What the console's files share: the screen model (console.cpp owns it),
// the terminal's facts that the write paths need (terminal.cpp), the
// alternate screen's bytes (terminfo.cpp), the glyphs (draw.cpp), the ANSI
// interpreter's entry (ansi.cpp), and the read-ahead of key bytes and the
// keys typed while a command ran (keyboard.cpp). Nothing outside
// src/platform/, the console's own tests and the fuzz targets includes this.
// The ANSI interpreter changes the model only through console.cpp's routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/ansi.h"
#include "platform/console.h"
#include "platform/terminal.h"

// One character cell: a code page 437 byte and its attribute (bits 0-3
// foreground, 4-6 background, 7 blink).
struct ScreenCell {
  unsigned char Char = ' ';
  unsigned char Attribute = 0x07;
  bool operator==(const ScreenCell&) const = default;
};

// The screen model. Positions are 0-based screen coordinates here; the
// routines of platform/console.h speak 1-based and relative to the window.
struct ConsoleState {
  ScreenCell Cells[ScreenRows][ScreenColumns];  // what the user should see
  int Column = 0;             // cursor, 0 to 79
  int Row = 0;                // cursor, 0 to 24
  int Left = 0;               // current window, inclusive
  int Top = 0;
  int Right = ScreenColumns - 1;
  int Bottom = ScreenRows - 1;
  std::uint8_t Attribute = 0x07;  // TextAttribute: Colours shaped (see SetTextColours)
  ConsoleColours Colours;         // what set the attribute last
  bool BellPending = false;       // a BEL goes out with the next draw
};
// The model's one writer is console.cpp, through the routines below and
// those of platform/console.h; everyone else reads it here.
extern const ConsoleState& ScreenModel;

// --- console.cpp ---
// Blank screen in 0x07, whole-screen window, cursor home, no bell.
void ResetScreenModel();
// The console device's rules for one byte taken as a character, whatever
// its value: stored in TextAttribute, the cursor advancing with the window's
// wrap and scroll. Line input echoes through this.
void PutConsoleCharacter(unsigned char c);
// Line input's erase: one cell back (onto the row above at the window's left
// edge), blanked in TextAttribute.
void EraseBackOneCell();
// Teletype rules of the standard output over the whole screen (also used for
// the "^C" of the keyboard break).
void TeletypeWrite(std::string_view bytes);
// Puts the cursor at the 0-based screen column and row, each held to the screen.
void PlaceCursorOnScreen(int column, int row);
// Blanks the cursor's row from the cursor to column 80 in TextAttribute;
// the cursor stays.
void EraseToLineEnd();
// Bytes for the process's standard output, gathered and written at
// FlushStandardOutput or when the buffer fills.
void BufferStandardOutput(std::string_view bytes);
// The tone: a BEL goes out with the next draw, which then clears it.
void RingBell();
void BellSent();

// --- terminal.cpp ---
// True while the console is a drawn model (a terminal, or a test standing in
// for one); false means console text goes to standard output as bytes.
bool ConsoleIsModel();
// True when standard output is the terminal the model is drawn on.
bool StandardOutputIsScreen();
// The descriptor keys are read from, -1 when there is none.
int KeyboardDescriptor();
// True when key bytes beyond ASCII arrive as UTF-8.
bool KeyboardIsUtf8();
// Signal-noted events the waits have to act on.
bool RedrawWanted();
bool TerminalGone();  // hang-up: no drawing, no keyboard
// True once the console is started and while no command runs on the
// normal terminal: a keyboard break may end the run now.
bool ConsoleInCharge();
// Signal-safe: the terminal back as it was found (a signal ends the run).
void RestoreTerminalFromHandler();
// Ctrl-Z (the key byte 26, or SIGTSTP while a command runs) is noted and
// acted on at the next wait for a key or a pause: the program is suspended
// with the terminal put back, and drawn anew when it is continued. Not
// while a command runs or interruptions are held.
void NoteStopRequest();
void ActOnStopRequest();
// Before the terminal is taken over, console text is also kept as plain
// lines (see terminal.cpp); anything else the model is asked to do ends that.
void KeepPristineText(std::string_view bytes);
void LeavePristine();
// Once a screen run has gone back to the terminal's normal screen
// (PutScreenBack), console text goes there as the terminal's own lines:
// true when bytes were taken so (teletype: written through standard output,
// whose TAB, BS and BEL act as they do on the terminal), false when they are
// for the model.
bool WriteOnNormalScreen(std::string_view bytes, bool teletype);

// --- terminfo.cpp ---
// The bytes that enter and leave the terminal's alternate screen, each
// ended by a NUL; both empty when there is none.
struct AlternateScreen {
  char Enter[64] = "";
  char Leave[64] = "";
};
// Reads them from the terminfo entry of $TERM (smcup, rmcup) for the
// terminal on descriptor; false, with both empty, when there is no entry or
// it lacks either.
bool LookUpAlternateScreen(int descriptor, AlternateScreen& screen);

// --- draw.cpp ---
// The code point drawn for a cp437 byte (0x00 as a blank).
char32_t GlyphOf(unsigned char c);
// The ASCII character drawn for it on a terminal that cannot show UTF-8.
char AsciiOf(unsigned char c);

// --- ansi.cpp (and platform/ansi.h) ---
// Standard-output text through the interpreter: its plain runs go to
// TeletypeWrite, its sequences act on the model or are dropped.
void InterpretAnsi(std::string_view bytes);
// Off, nothing half-read, the saved cursor at home (with ResetScreenModel).
void ResetAnsi();

// --- keyboard.cpp ---
// Reads whatever key bytes are already waiting, without blocking, so that a
// Ctrl-C typed during output is noted. Costs a system call at most every
// few tens of milliseconds.
void PollTypeAhead();
// Forgets read-ahead bytes, queued scan codes and the key context.
void ResetKeyboard();
// How the terminal's normal mode takes keys in: Enter as a line feed (the
// usual mode), and the end-of-input key (Ctrl-D) as a 0 byte in the line
// (0: the mode has no lines).
struct NormalMode {
  bool EnterAsLineFeed = false;
  unsigned char EndOfInput = 0;
};
// The next key bytes to be read were typed while a command ran on the
// terminal in its normal mode: each is read as the key it was.
void TypedInNormalMode(std::size_t bytes, const NormalMode& mode);

// --- test hooks (console tests only) ---
// The cell at 1-based screen column and row.
void ReadCell(int column, int row, unsigned char& ch, unsigned char& attr);
// The cursor at 1-based screen column and row.
void ReadCursor(int& column, int& row);
// Starts the console as a model without a real terminal: keys come from
// keyboardFd (-1: no keyboard), draws go to drawFd (-1: not drawn),
// standard output counts as the screen, and no signal handler or termios is
// touched. utf8 chooses the character encoding of draws and keys.
void StartConsoleForTest(int keyboardFd, int drawFd, bool utf8 = true);

// The platform layer: everything the viewer needs from Linux, behind the
// routines the rest of the program calls. Bounded texts, the pending
// input/output error and the run-time error report, the message file of
// 128-byte blocks, the output stream, a line-by-line text file, the command
// line and environment, the 80x25 console with its keyboard, and running a
// command. Nothing outside src/platform/ touches termios, file descriptors
// or the terminal.
#pragma once

#include <array>
#include <cstdint>
#include <source_location>
#include <string_view>

// ---------------------------------------------------------------------------
// Bounded texts
// ---------------------------------------------------------------------------

// A length-prefixed text of single-byte characters with a declared maximum.
// Storing a longer text keeps its first Max characters.
template <std::size_t Max>
struct Text {
  static_assert(Max >= 1 && Max <= 255, "texts hold at most 255 characters");
  std::array<char, Max> Chars{};  // the characters; only the first Length count
  std::size_t Length = 0;         // 0 to Max
  std::string_view View() const { return {Chars.data(), Length}; }
};

// Upper-cases a to z only; every other byte is returned unchanged.
constexpr char UpperChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Replaces the text with the first Max characters of source.
template <std::size_t Max>
void Assign(Text<Max>& text, std::string_view source) {
  text.Length = source.size() < Max ? source.size() : Max;
  for (std::size_t i = 0; i < text.Length; ++i) text.Chars[i] = source[i];
}

// Appends as much of tail as fits; joining stops at the text's maximum.
template <std::size_t Max>
void Append(Text<Max>& text, std::string_view tail) {
  std::size_t room = Max - text.Length;
  std::size_t n = tail.size() < room ? tail.size() : room;
  for (std::size_t i = 0; i < n; ++i) text.Chars[text.Length + i] = tail[i];
  text.Length += n;
}

// Upper-cases the text in place (a to z only).
template <std::size_t Max>
void UpperCase(Text<Max>& text) {
  for (std::size_t i = 0; i < text.Length; ++i) text.Chars[i] = UpperChar(text.Chars[i]);
}

// ---------------------------------------------------------------------------
// Pending input/output error and the fatal path
// ---------------------------------------------------------------------------

// Error numbers of our own; the rest are the system's errno values.
constexpr int ErrorShortRead = 100;     // fewer than 128 bytes left for a block
constexpr int ErrorShortWrite = 101;    // a block or text write came up short
constexpr int ErrorFileNotOpen = 103;   // operation on a file that is not open
constexpr int ErrorNotForOutput = 105;  // text write to a stream not open for output

// Records a failure. The first pending error stays until it is taken or
// reported; later failures do not replace it.
void SetIoError(int number);

// The pending error number, 0 when none, without clearing it.
int PendingIoError();

// Returns the pending error number (0 when none) and clears it.
int TakeIoError();

// The check after an input/output operation: when an error is pending the
// program ends with the run-time error report ("Runtime error NNN at
// SSSS:OOOO."), the location naming this call's file and line, and exit code
// NNN. Costs one comparison when nothing is pending.
inline void CheckIo(std::source_location where = std::source_location::current());
[[noreturn]] void RunTimeError(int number, std::source_location where);
inline void CheckIo(std::source_location where) {
  if (PendingIoError() != 0) RunTimeError(PendingIoError(), where);
}

// Ends the program with the exit code: the output stream is flushed (its
// failure ignored), the screen drawn one last time, the terminal put back.
[[noreturn]] void EndProgram(int exitCode);

// ---------------------------------------------------------------------------
// File names
// ---------------------------------------------------------------------------

// Resolves a name component by component against what exists: an exact match,
// else the first entry (in byte order) that differs only in the case of a-z,
// else the component as given. Used for every open, create and delete.
// The result is written to out (NUL-terminated); returns its length.
constexpr std::size_t MaxPathLength = 4096;
std::size_t ResolveName(std::string_view name, std::array<char, MaxPathLength>& out);

// Deletes the file; a failure sets the pending error.
void DeleteFile(std::string_view name);

// ---------------------------------------------------------------------------
// The message file: one file of 128-byte blocks numbered from 0
// ---------------------------------------------------------------------------

constexpr int BlockSize = 128;
using MessageBlock = std::array<unsigned char, BlockSize>;

// Opens an existing file for reading and writing (never creates it). A
// failure sets the pending error and leaves the file not open.
void OpenBlockFile(std::string_view name);
// Closes the message file; a failure sets the pending error.
void CloseBlockFile();
// True while the message file is open.
bool BlockFileIsOpen();
// Positions at byte 128*n; a position past the end is allowed.
void SeekBlock(std::int64_t n);
// The current byte position divided by 128.
std::int64_t BlockPosition();
// True exactly when the byte position equals the file's size.
bool AtEndOfFile();
// Reads 128 bytes and advances one block; fewer than 128 left is error 100
// (the position then stands at the end of the file). Returns false on failure.
bool ReadBlock(MessageBlock& block);
// Reads up to most whole blocks in place: points bytes at them inside the
// read-ahead and advances past them. Returns how many (at least 1), or 0 on
// a failure that a ReadBlock at this position would have had. The bytes stay
// valid until the next operation on the message file.
std::size_t ReadBlocks(std::int64_t most, const unsigned char*& bytes);
// Writes 128 bytes at the position and advances one block; short is 101.
bool WriteBlock(const MessageBlock& block);

// ---------------------------------------------------------------------------
// The output stream
// ---------------------------------------------------------------------------

enum class OutputDestination {
  Console,         // the console device: inside the window, in TextAttribute
  StandardOutput,  // the process's standard output (teletype rules on the screen)
  File,            // a created file, written in large chunks
  Closed,          // not open: text writes fail with 105
};

// Binds the stream to the console (start-up, and the default).
void BindOutputToConsole();
// Binds the stream to the process's standard output.
void BindOutputToStandardOutput();
// Creates (or truncates) the file, mode 0666 less the umask, and binds the
// stream to it. A failure sets the pending error and leaves the stream closed.
void BindOutputToFile(std::string_view name);
// Flushes and closes the stream. Closing the console or the standard output
// leaves those open for the process. Failures set the pending error.
void CloseOutput();
// Where the stream writes now.
OutputDestination OutputStreamDestination();

// Text writes. While an error is pending they do nothing.
void WriteText(std::string_view text);
void WriteByte(char c);
void WriteLineEnd();  // the two bytes 13, 10
void WriteNumber(std::int64_t value);  // decimal, no leading blanks or zeros
// Writes bytes with every lineEnd byte turned into a line end (13, 10) and
// returns how many line ends it wrote. The fast path of a whole body block
// when nothing has to stop between lines (file output).
std::size_t WriteTranslated(const unsigned char* bytes, std::size_t length, unsigned char lineEnd);
// Ends a write statement: on the screen the text is flushed into the console;
// to a file nothing happens until the buffer is full or the stream closes.
void EndWrite();

// ---------------------------------------------------------------------------
// A text file read line by line (QMAIL.CFG)
// ---------------------------------------------------------------------------

struct TextInput {
  int Descriptor = -1;              // -1 when not open
  std::array<char, 4096> Buffer{};  // bytes read ahead
  std::size_t Start = 0;            // next unread byte in Buffer
  std::size_t Filled = 0;           // bytes valid in Buffer
  bool Ended = false;               // Ctrl-Z or the physical end was met
};

// Opens the file for reading from its first line (closing it first if it is
// open). A failure sets the pending error.
void OpenTextInput(TextInput& file, std::string_view name);
// Closes the file; closing one that is not open sets error 103.
void CloseTextInput(TextInput& file);
// True when no line is left: Ctrl-Z or the physical end of the file.
bool TextInputEnded(TextInput& file);
// Reads one line: it ends at CR, and an LF right after the CR is skipped;
// Ctrl-Z or the end of the file ends it too. At most 255 characters are kept,
// the rest of the line is skipped. Does nothing while an error is pending.
void ReadTextLine(TextInput& file, Text<255>& line);

// ---------------------------------------------------------------------------
// Command line and environment
// ---------------------------------------------------------------------------

// Takes the process's arguments: joined with single blanks they form the
// command tail. Called once, first thing in main.
void InitArguments(int argc, char** argv);
// The number of runs of characters above code 32 in the command tail.
int ArgumentCount();
// The n-th such run, from 1; empty beyond the count.
std::string_view Argument(int n);
// The n-th environment entry, from 0, in the environment's order. Returns
// false past the last entry. Entries are not cut here.
bool EnvironmentEntry(int n, std::string_view& entry);

// ---------------------------------------------------------------------------
// The console: an 80x25 screen of cells drawn on the controlling terminal
// ---------------------------------------------------------------------------

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

// Sets up the screen model (blank, attribute 0x07, window the whole screen)
// and, when there is a controlling terminal, puts it in raw mode and installs
// the handlers that put it back on every way out.
void InitConsole();
// True when a controlling terminal is drawn on.
bool HaveTerminal();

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

// Writes through the console device: in the window, in TextAttribute, the
// window scrolling at its bottom.
void ConsoleWrite(std::string_view bytes);
// Writes through standard output: the teletype rules over the whole screen
// when standard output is this terminal, else the bytes themselves.
void StandardOutputWrite(std::string_view bytes);
// Flushes what StandardOutputWrite buffered for a non-terminal standard output.
void FlushStandardOutput();

// Waits for one key without echo; an extended key gives 0, and the next call
// its scan code. With no keyboard left it gives what leads to the normal end.
char GetKey();
// Reads a line with echo through the console device (see the Overview's
// rules): the first typed characters, at most maximum, replace the leading
// characters of chars and set length; later positions keep their contents.
void InputLine(char* chars, std::size_t& length, std::size_t maximum);
void StartTone(int hertz);
void StopTone();
void Pause(int milliseconds);

// Holds the keyboard break and SIGTERM while a step that must not be cut in
// two runs (putting a reply packet back): both are noted, commands started
// meanwhile get a process group of their own so that Ctrl-C on the terminal
// does not reach them, and whatever was noted is acted on when the hold ends.
void HoldInterruptions(bool hold);
// True when a break or SIGTERM has been noted and is waiting for the hold to end.
bool InterruptionPending();

// What GetKey returns at a paging prompt when the keyboard is gone.
enum class KeyContext { Paging, AnyKey };
// Tells GetKey what the next key read is for, so that a lost keyboard gives
// N at a paging prompt and any key at "Press any key to continue".
void SetKeyContext(KeyContext context);

// ---------------------------------------------------------------------------
// Running a command
// ---------------------------------------------------------------------------

// Starts the program at path with one argument, the tail cut to 126
// characters, and waits for it. Its standard output and standard error go
// through StandardOutputWrite; its standard input is /dev/null; the terminal
// is in its normal mode meanwhile. Returns 0 when the program was started,
// whatever its exit status, otherwise the errno of the failed start.
// exitStatus (when not null) receives the program's exit status, or -1.
int RunCommand(std::string_view path, std::string_view tail, int* exitStatus = nullptr);

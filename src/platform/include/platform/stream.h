// The output stream: the one place message text is written to, bound to the
// console, the process's standard output or a created file, with text
// writes that do nothing while an error is pending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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
// How text goes into a file: as the PC has it (CR LF line ends, bytes as
// they are), or for Linux tools (QMAIL.CFG TEXT=UTF-8: LF line ends, the
// bytes from 128 on as the UTF-8 of their code page 437 characters).
enum class FileText {
  Pc,
  Utf8,
};
// Creates (or truncates) the file, mode 0666 less the umask, and binds the
// stream to it, its text in the given form. A failure sets the pending
// error and leaves the stream closed.
void BindOutputToFile(std::string_view name, FileText form = FileText::Pc);
// Flushes and closes the stream. Closing the console or the standard output
// leaves those open for the process. Failures set the pending error.
void CloseOutput();
// Where the stream writes now.
OutputDestination OutputStreamDestination();

// Text writes. While an error is pending they do nothing.
void WriteText(std::string_view text);
void WriteByte(char c);
void WriteLineEnd();  // the two bytes 13, 10 (a Utf8 file: the byte 10)
void WriteNumber(std::int64_t value);  // decimal, no leading blanks or zeros
// Writes bytes with every lineEnd byte turned into a line end (13, 10) and
// returns how many line ends it wrote. The fast path of a whole body block
// when nothing has to stop between lines (file output). A Utf8 file takes
// the text in its form.
std::size_t WriteTranslated(const unsigned char* bytes, std::size_t length, unsigned char lineEnd);
// Room in the file output's buffer for up to most bytes that would go out
// with no write to the file (so no write statement among them can fail):
// the place to build them, or null when the output is not a file, an error
// is pending, they could fill a block or the file's text is Utf8 (whose
// bytes are not those built). CommitFileOutput then takes the
// first length bytes built there as written.
char* FileOutputRoom(std::size_t most);
void CommitFileOutput(std::size_t length);
// Ends a write statement: on the screen the text is flushed into the console;
// to a file nothing happens until the buffer is full or the stream closes.
void EndWrite();

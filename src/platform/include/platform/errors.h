// The pending input/output error and the fatal path: one error number kept
// until it is taken or reported, the check after an operation that ends the
// program with the run-time error report, and the end of the program.
#pragma once

#include <source_location>

// Error numbers of our own; the rest are the system's errno values.
constexpr int ErrorShortRead = 100;     // fewer than 128 bytes left for a block
constexpr int ErrorShortWrite = 101;    // a block or text write came up short
constexpr int ErrorFileNotOpen = 103;   // operation on a file that is not open
constexpr int ErrorNotForOutput = 105;  // text write to a stream not open for output

// Records a failure. The first pending error stays until it is taken or
// reported; later failures do not replace it.
void SetIoError(int number);

// The pending error number as errors.cpp, its one writer, keeps it.
extern const int& PendingIoErrorNumber;

// The pending error number, 0 when none, without clearing it. Inline: the
// walk asks after nearly every operation.
inline int PendingIoError() { return PendingIoErrorNumber; }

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

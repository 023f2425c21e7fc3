// The pending input/output error and the one fatal path: the run-time error
// report and the end of the program. Every failing operation records its
// number here; CheckIo ends the run when one is pending.
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "platform/platform.h"
#include "platform_internal.h"

namespace {

int PendingError = 0;  // first unreported failure, 0 when none

// A stable 16-bit name for a source file, so that a report's location says
// which check failed: SSSS the file, OOOO the line.
unsigned FileTag(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  unsigned hash = 0x811C;
  for (char c : path) hash = ((hash * 31u) ^ static_cast<unsigned char>(c)) & 0xFFFFu;
  return hash;
}

}  // namespace

const int& PendingIoErrorNumber = PendingError;

void SetIoError(int number) {
  if (PendingError == 0) PendingError = number;
}


int TakeIoError() {
  int number = PendingError;
  PendingError = 0;
  return number;
}

void RunTimeError(int number, std::source_location where) {
  CloseOutputQuietly();
  PutScreenBack(false);  // the report stays on the user's screen
  char report[64];
  int length = std::snprintf(report, sizeof report, "Runtime error %03d at %04X:%04X.\r\n", number,
                             FileTag(where.file_name()), where.line() & 0xFFFFu);
  StandardOutputWrite(std::string_view(report, static_cast<std::size_t>(length)));
  EndProgram(number);
}

void EndProgram(int exitCode) {
  CloseOutputQuietly();
  FlushStandardOutput();
  ShutdownConsole();
  _exit(exitCode & 0xFF);
}

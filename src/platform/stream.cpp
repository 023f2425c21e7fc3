// The output stream the message text goes to: the console device at
// start-up, then the standard output for a screen run or a created file.
// File output is gathered in one large buffer and written in whole blocks;
// on the screen every write statement ends with a flush into the console.
// A pending error silences every later text write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/buffers.h"
#include "platform/platform.h"
#include "console_model.h"
#include "platform_internal.h"
#include "system_calls.h"

namespace {

// File output goes out in whole blocks of FileChunk bytes at file offsets
// that are multiples of it (the file starts empty); only the last write, at
// close, is shorter. What a translation writes past a block's end waits in
// the slack for the next block.
//
// An existing output file is cut to its first byte when it is opened, not
// emptied: ext4 (and XFS) write a file that was emptied out to disk as soon
// as it is closed, which took a sixth of the whole run on a 1 MB packet
// written over the output of the run before. The first write replaces that
// byte; a run that ends, by any way out, with nothing written empties the
// file then (EmptyUnwrittenOutput).
constexpr std::size_t FileChunk = 256 * 1024;

struct OutputState {
  OutputDestination Destination = OutputDestination::Console;
  int Descriptor = -1;         // the created file, -1 otherwise
  FileText Form = FileText::Pc;  // how text goes into the file
  std::size_t Used = 0;        // bytes waiting in Buffer
  bool OldFirstByte = false;   // the file was cut to its first byte, not emptied
  char* Buffer = nullptr;      // FileChunk + TranslateOverrun bytes (RunBuffer), from the first file on
};
OutputState Output;

// The translation method for file output, chosen once before main.
const TranslateRoutine FileTranslation = FastestTranslation();

// Writes what the file buffer holds, looping on short writes (at close).
void FlushFile() {
  WriteFully(Output.Descriptor, Output.Buffer, Output.Used);
  Output.Used = 0;
}

// Writes the buffer's first whole block and keeps what lies beyond it.
void WriteWholeBlock() {
  WriteFully(Output.Descriptor, Output.Buffer, FileChunk);
  std::size_t beyond = Output.Used - FileChunk;
  std::memmove(Output.Buffer, Output.Buffer + FileChunk, beyond);
  Output.Used = beyond;
}

// Text into a Utf8 file: converted straight into the buffer, a whole block
// written whenever one is full.
void WriteUtf8ToFile(std::string_view bytes) {
  const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0 && PendingIoError() == 0) {
    Translation done = TranslateToUtf8(from, left, NoLineEnd, Output.Buffer + Output.Used, Output.Buffer + FileChunk);
    Output.Used = static_cast<std::size_t>(done.End - Output.Buffer);
    from += done.Consumed;
    left -= done.Consumed;
    if (Output.Used >= FileChunk) WriteWholeBlock();
  }
}

void WriteToFile(std::string_view bytes) {
  if (Output.Form == FileText::Utf8) {
    WriteUtf8ToFile(bytes);
    return;
  }
  const char* from = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0 && PendingIoError() == 0) {
    if (Output.Used == 0 && left >= FileChunk) {  // whole blocks go straight out
      std::size_t whole = left - left % FileChunk;
      WriteFully(Output.Descriptor, from, whole);
      from += whole;
      left -= whole;
      continue;
    }
    std::size_t n = left < FileChunk - Output.Used ? left : FileChunk - Output.Used;
    std::memcpy(Output.Buffer + Output.Used, from, n);
    Output.Used += n;
    from += n;
    left -= n;
    if (Output.Used == FileChunk) WriteWholeBlock();
  }
}

}  // namespace

void BindOutputToConsole() { Output.Destination = OutputDestination::Console; }

void BindOutputToStandardOutput() { Output.Destination = OutputDestination::StandardOutput; }

void BindOutputToFile(std::string_view name, FileText form) {
  std::array<char, MaxPathLength> path;
  ResolveName(name, path);
  int fd = SystemOpen(path.data(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  int error = fd < 0 ? errno : 0;
  struct stat st;
  bool cut = error == 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  if (cut && ftruncate(fd, 1) != 0) error = errno;
  if (error != 0) {
    if (fd >= 0) SystemClose(fd);
    SetIoError(error);
    Output.Destination = OutputDestination::Closed;
    return;
  }
  Output.OldFirstByte = cut;
  if (Output.Buffer == nullptr) Output.Buffer = static_cast<char*>(RunBuffer(FileChunk + TranslateOverrun));
  Output.Descriptor = fd;
  Output.Used = 0;
  Output.Form = form;
  Output.Destination = OutputDestination::File;
}

void CloseOutput() {
  switch (Output.Destination) {
    case OutputDestination::File:
      FlushFile();
      EmptyUnwrittenOutput();
      if (SystemClose(Output.Descriptor) != 0) SetIoError(errno);
      Output.Descriptor = -1;
      break;
    case OutputDestination::StandardOutput:
    case OutputDestination::Console:
      FlushStandardOutput();
      break;
    case OutputDestination::Closed:
      SetIoError(ErrorFileNotOpen);
      return;
  }
  Output.Destination = OutputDestination::Closed;
}

void CloseOutputQuietly() {
  if (Output.Destination == OutputDestination::File) {
    std::size_t used = Output.Used;
    Output.Used = 0;
    WriteWhole(Output.Descriptor, Output.Buffer, used);  // a failure is ignored here
    EmptyUnwrittenOutput();
    SystemClose(Output.Descriptor);
    Output.Descriptor = -1;
  }
  if (Output.Destination != OutputDestination::Closed) FlushStandardOutput();
  Output.Destination = OutputDestination::Closed;
}

void EmptyUnwrittenOutput() {
  if (Output.Destination != OutputDestination::File || !Output.OldFirstByte) return;
  if (lseek(Output.Descriptor, 0, SEEK_CUR) == 0 && ftruncate(Output.Descriptor, 0) != 0) SetIoError(errno);
  Output.OldFirstByte = false;
}

OutputDestination OutputStreamDestination() { return Output.Destination; }

void WriteText(std::string_view text) {
  if (PendingIoError() != 0 || text.empty()) return;
  switch (Output.Destination) {
    case OutputDestination::File:
      WriteToFile(text);
      break;
    case OutputDestination::StandardOutput:
      StandardOutputWrite(text);
      break;
    case OutputDestination::Console:
      ConsoleWrite(text);
      break;
    case OutputDestination::Closed:
      SetIoError(ErrorNotForOutput);
      break;
  }
}

std::size_t WriteTranslated(const unsigned char* bytes, std::size_t length, unsigned char lineEnd) {
  if (PendingIoError() != 0) return 0;
  std::size_t lineEnds = 0;
  if (Output.Destination != OutputDestination::File) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < length; ++i) {
      if (bytes[i] != lineEnd) continue;
      WriteText(std::string_view(reinterpret_cast<const char*>(bytes) + start, i - start));
      WriteLineEnd();
      ++lineEnds;
      start = i + 1;
    }
    WriteText(std::string_view(reinterpret_cast<const char*>(bytes) + start, length - start));
    return lineEnds;
  }
  bool utf8 = Output.Form == FileText::Utf8;
  while (length > 0) {
    char* out = Output.Buffer + Output.Used;
    const char* limit = Output.Buffer + FileChunk;
    Translation done = utf8 ? TranslateToUtf8(bytes, length, lineEnd, out, limit)
                            : FileTranslation(bytes, length, lineEnd, out, limit);
    Output.Used = static_cast<std::size_t>(done.End - Output.Buffer);
    lineEnds += done.LineEnds;
    bytes += done.Consumed;
    length -= done.Consumed;
    if (Output.Used >= FileChunk) {
      WriteWholeBlock();
      if (PendingIoError() != 0) return lineEnds;
    }
  }
  return lineEnds;
}

char* FileOutputRoom(std::size_t most) {
  if (Output.Destination != OutputDestination::File || PendingIoError() != 0) return nullptr;
  if (Output.Form == FileText::Utf8) return nullptr;
  if (most >= FileChunk - Output.Used) return nullptr;
  return Output.Buffer + Output.Used;
}

void CommitFileOutput(std::size_t length) { Output.Used += length; }

void WriteByte(char c) { WriteText(std::string_view(&c, 1)); }

void WriteLineEnd() {
  bool utf8 = Output.Destination == OutputDestination::File && Output.Form == FileText::Utf8;
  WriteText(utf8 ? std::string_view("\n") : std::string_view("\r\n"));
}

void WriteNumber(std::int64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;
  WriteText(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void EndWrite() {
  if (PendingIoError() != 0) return;
  // With no terminal, console text is standard output too: a failed write is
  // checked at the statement that made it.
  bool toStandardOutput = Output.Destination == OutputDestination::StandardOutput ||
                          (Output.Destination == OutputDestination::Console && !ConsoleIsModel());
  if (toStandardOutput) FlushStandardOutput();
}

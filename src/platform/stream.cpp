// The output stream the message text goes to: the console device at
// start-up, then the standard output for a screen run or a created file.
// File output is gathered in one large buffer and written in big chunks;
// on the screen every write statement ends with a flush into the console.
// A pending error silences every later text write.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

constexpr std::size_t FileChunk = 256 * 1024;

struct OutputState {
  OutputDestination Destination = OutputDestination::Console;
  int Descriptor = -1;         // the created file, -1 otherwise
  std::size_t Used = 0;        // bytes waiting in Buffer
  alignas(64) char Buffer[FileChunk];
};
OutputState Output;

// Writes the file buffer out, looping on short writes.
void FlushFile() {
  std::size_t done = 0;
  while (done < Output.Used) {
    ssize_t n = write(Output.Descriptor, Output.Buffer + done, Output.Used - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetIoError(errno);
      break;
    }
    if (n == 0) {
      SetIoError(ErrorShortWrite);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  Output.Used = 0;
}

void WriteToFile(std::string_view bytes) {
  if (Output.Used + bytes.size() > FileChunk) {
    FlushFile();
    if (PendingIoError() != 0) return;
    if (bytes.size() >= FileChunk) {  // a large run goes straight out
      std::size_t done = 0;
      while (done < bytes.size() && PendingIoError() == 0) {
        std::size_t n = bytes.size() - done < FileChunk ? bytes.size() - done : FileChunk;
        std::memcpy(Output.Buffer, bytes.data() + done, n);
        Output.Used = n;
        FlushFile();
        done += n;
      }
      return;
    }
  }
  std::memcpy(Output.Buffer + Output.Used, bytes.data(), bytes.size());
  Output.Used += bytes.size();
}

}  // namespace

void BindOutputToConsole() { Output.Destination = OutputDestination::Console; }

void BindOutputToStandardOutput() { Output.Destination = OutputDestination::StandardOutput; }

void BindOutputToFile(std::string_view name) {
  std::array<char, MaxPathLength> path;
  ResolveName(name, path);
  int fd = open(path.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetIoError(errno);
    Output.Destination = OutputDestination::Closed;
    return;
  }
  Output.Descriptor = fd;
  Output.Used = 0;
  Output.Destination = OutputDestination::File;
}

void CloseOutput() {
  switch (Output.Destination) {
    case OutputDestination::File:
      FlushFile();
      if (close(Output.Descriptor) != 0) SetIoError(errno);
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
    std::size_t done = 0;
    while (done < used) {
      ssize_t n = write(Output.Descriptor, Output.Buffer + done, used - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(Output.Descriptor);
    Output.Descriptor = -1;
  }
  if (Output.Destination != OutputDestination::Closed) FlushStandardOutput();
  Output.Destination = OutputDestination::Closed;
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

void WriteByte(char c) { WriteText(std::string_view(&c, 1)); }

void WriteLineEnd() { WriteText("\r\n"); }

void WriteNumber(std::int64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;
  WriteText(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void EndWrite() {
  if (PendingIoError() != 0) return;
  if (Output.Destination == OutputDestination::StandardOutput) FlushStandardOutput();
}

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
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/platform.h"
#include "platform_internal.h"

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
  WriteFully(Output.Descriptor, Output.Buffer, Output.Used);
  Output.Used = 0;
}

void WriteToFile(std::string_view bytes) {
  if (Output.Used + bytes.size() > FileChunk) {
    FlushFile();
    if (PendingIoError() != 0) return;
    if (bytes.size() >= FileChunk) {  // a large run goes out a buffer-full at a time, copied through it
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

// Bytes past the end of the translated text that Translate may scribble on.
constexpr std::size_t TranslateSlack = 32;

// Copies length bytes to out with every lineEnd byte turned into CR LF;
// returns the end of what it wrote and adds the line ends to lineEnds. Text
// is scanned sixteen bytes at a time: most chunks hold no line end and are
// stored whole; in the others each run is stored with one wide load and
// store from where it starts, of which only the run's bytes are kept. The
// wide loads reach at most 31 bytes past a chunk's start, so the last 31
// bytes go the plain way and nothing past the input is ever read.
char* Translate(const unsigned char* in, std::size_t length, unsigned char lineEnd, char* out,
                std::size_t& lineEnds) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i target = _mm_set1_epi8(static_cast<char>(lineEnd));
  for (; i + 32 <= length; i += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, target)));
    if (mask == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
      out += 16;
      continue;
    }
    unsigned start = 0;
    while (mask != 0) {
      unsigned k = static_cast<unsigned>(__builtin_ctz(mask));
      mask &= mask - 1;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + start)));
      out += k - start;
      out[0] = '\r';
      out[1] = '\n';
      out += 2;
      start = k + 1;
      ++lineEnds;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + start)));
    out += 16 - start;
  }
#endif
  for (; i < length; ++i) {
    if (in[i] == lineEnd) {
      *out++ = '\r';
      *out++ = '\n';
      ++lineEnds;
    } else {
      *out++ = static_cast<char>(in[i]);
    }
  }
  return out;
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
    WriteWhole(Output.Descriptor, Output.Buffer, used);  // a failure is ignored here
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
  while (length > 0) {
    std::size_t piece = length < FileChunk / 4 ? length : FileChunk / 4;
    if (Output.Used + 2 * piece + TranslateSlack > FileChunk) {
      FlushFile();
      if (PendingIoError() != 0) return lineEnds;
    }
    char* out = Output.Buffer + Output.Used;
    char* end = Translate(bytes, piece, lineEnd, out, lineEnds);
    Output.Used += static_cast<std::size_t>(end - out);
    bytes += piece;
    length -= piece;
  }
  return lineEnds;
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

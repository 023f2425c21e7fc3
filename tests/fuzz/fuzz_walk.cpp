// Fuzzes the whole file-mode walk: the first byte picks the packet kind, the
// rest, cut to whole 128-byte blocks, is the extracted message file. It is
// opened and its block 0 skipped as start-up does, the output goes to a
// scratch file, and WalkMessages runs over it to the end. Cut to whole blocks
// no input may reach the run-time error report (a part block at a header is
// that report by design, tested through the real program instead). The
// output must stay within a fixed multiple of the file's size: a walk's cost
// is bounded by the file it walks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "reader/reader.h"

namespace {

// Five header lines and a separator are under 400 bytes, a body block
// doubles at most (each 0xE3 becomes CR LF).
constexpr std::int64_t MostOutputPerBlock = 512;

struct Scratch {
  std::string Directory;
  std::string Messages;
  std::string Output;
};

void RemoveScratch();

const Scratch& ScratchFiles() {
  static const Scratch scratch = [] {
    char pattern[] = "/tmp/zib-fuzz-walk-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    Scratch s{pattern, std::string(pattern) + "/MESSAGES.DAT", std::string(pattern) + "/OUT.TXT"};
    std::atexit(RemoveScratch);
    return s;
  }();
  return scratch;
}

void RemoveScratch() {
  const Scratch& s = ScratchFiles();
  unlink(s.Messages.c_str());
  unlink(s.Output.c_str());
  rmdir(s.Directory.c_str());
}

void WriteWhole(const std::string& path, const std::uint8_t* data, std::size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) std::abort();
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  close(fd);
}

std::int64_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const Scratch& scratch = ScratchFiles();
  bool qwk = (data[0] & 1) != 0;
  std::size_t blocks = (size - 1) / BlockSize;
  WriteWhole(scratch.Messages, data + 1, blocks * BlockSize);

  OpenBlockFile(scratch.Messages);
  if (TakeIoError() != 0) std::abort();
  MessageBlock leading;
  if (!ReadBlock(leading)) {  // shorter than one block: start-up reports it
    TakeIoError();
    CloseBlockFile();
    TakeIoError();
    return 0;
  }
  BindOutputToFile(scratch.Output);
  if (TakeIoError() != 0) std::abort();

  WalkMessages(WalkSettings{qwk, true});

  if (Walk.HistoryIndex < 0 || Walk.HistoryIndex > HistorySize) std::abort();
  CloseBlockFile();
  CloseOutput();
  if (int error = TakeIoError(); error != 0) {
    std::fprintf(stderr, "closing after the walk left error %d\n", error);
    std::abort();
  }
  std::int64_t written = FileSize(scratch.Output);
  if (written < 0 || written > static_cast<std::int64_t>(blocks) * MostOutputPerBlock) {
    std::fprintf(stderr, "%zu blocks gave %lld bytes of text\n", blocks, static_cast<long long>(written));
    std::abort();
  }
  return 0;
}

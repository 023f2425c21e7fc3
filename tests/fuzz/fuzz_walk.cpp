// Fuzzes the whole file-mode walk: the first byte picks the packet kind, the
// next chooses which write to the output (if any) fails, the rest, cut to
// whole 128-byte blocks, is the extracted message file. It is opened and its
// block 0 skipped as start-up does, the output goes to a file, and
// WalkMessages runs over it to the end, all in memory. Cut to whole blocks no
// input may reach the run-time error report (a part block at a header is
// that report by design, tested through the real program instead) unless an
// output write failed: then the run must end with that error, never as a
// success. The message file is never changed and never read past its end,
// and the output stays within a fixed multiple of the file's size: a walk's
// cost is bounded by the file it walks.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "reader/reader.h"
#include "exit_trap.h"
#include "fuzz_input.h"
#include "stand_ins.h"

namespace {

// Five header lines and a separator are under 400 bytes, a body block
// doubles at most (each 0xE3 becomes CR LF).
constexpr std::int64_t MostOutputPerBlock = 512;
constexpr const char* MessagesName = "MESSAGES.DAT";
constexpr const char* OutputName = "OUT.TXT";

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_walk: %s\n", what.c_str());
  std::abort();
}

void WalkFile(void* context) {
  const WalkSettings& settings = *static_cast<const WalkSettings*>(context);
  OpenBlockFile(MessagesName);
  if (TakeIoError() != 0) Fail("the message file did not open");
  MessageBlock leading;
  if (!ReadBlock(leading)) {  // shorter than one block: start-up reports it
    TakeIoError();
    return;
  }
  BindOutputToFile(OutputName);
  if (TakeIoError() != 0) Fail("the output file was not created");
  WalkMessages(settings);
  if (Walk.HistoryIndex < 0 || Walk.HistoryIndex > HistorySize) Fail("the history index left its range");
  CloseBlockFile();
  CloseOutput();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  bool qwk = in.Flag();
  std::size_t failAt = static_cast<std::size_t>(in.Number(0, 7));
  std::string_view rest = in.Rest();
  std::size_t blocks = rest.size() / BlockSize;
  std::string messages(rest.substr(0, blocks * BlockSize));

  ResetStandIns();
  PutFile(MessagesName, messages);
  StandIns.FailAt = failAt;
  StandIns.FailErrno = ENOSPC;
  WalkSettings settings{qwk, true};
  int exitCode = RunGuarded(WalkFile, &settings);
  if (BlockFileIsOpen()) CloseBlockFile();
  if (OutputStreamDestination() == OutputDestination::File) CloseOutput();
  int error = TakeIoError();

  if (StandIns.Injected == 0 && (exitCode != -1 || error != 0))
    Fail("the walk failed (exit " + std::to_string(exitCode) + ", error " + std::to_string(error) + ")");
  if (StandIns.Injected != 0 && exitCode != ENOSPC && error != ENOSPC)
    Fail("a failed output write was not reported");
  if (!NoFileOpen()) Fail("a file was left open");
  const MemoryFile* file = FindFile(MessagesName);
  if (file == nullptr || file->Bytes != messages) Fail("the message file changed in a file-mode walk");
  if (file->FurthestRead > static_cast<std::int64_t>(messages.size())) Fail("a read started past the message file");
  const MemoryFile* output = FindFile(OutputName);
  std::int64_t written = output == nullptr ? 0 : static_cast<std::int64_t>(output->Bytes.size());
  if (written > static_cast<std::int64_t>(blocks) * MostOutputPerBlock)
    Fail(std::to_string(blocks) + " blocks gave " + std::to_string(written) + " bytes of text");
  return 0;
}

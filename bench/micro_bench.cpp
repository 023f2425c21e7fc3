// Micro-benchmarks of the conversion's inner loops: DecodeHeader over a mix
// of QWK and REP header blocks, and RenderMessage writing every message of a
// generated message file to a file, the way a file-mode walk does (header
// block read and decoded, then the body blocks rendered), in bytes of the
// message file per second. The message file is built here from a fixed seed
// with the layout a board writes: block 0 a title, header blocks with the
// count left-aligned at 114-118, bodies of 1 to 200 lines of 20 to 79
// characters ending in 0xE3 padded with spaces, and a few blocks that start
// no message.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "message/message.h"

namespace {

constexpr std::size_t RenderFileBytes = 16u << 20;

const char* const Words[] = {
    "the",    "modem",   "board",   "sysop",  "upload", "message", "reply", "packet",
    "door",   "file",    "disk",    "and",    "of",     "to",      "in",    "is",
    "it",     "program", "printer", "screen", "thanks", "anyone",  "help",  "question",
    "answer", "network", "echo",    "for",    "was",    "with",    "a",     "node"};

void Put(std::string& block, std::size_t offset, const std::string& text, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) block[offset + i] = i < text.size() ? text[i] : ' ';
}

std::string HeaderBlock(std::mt19937& rng, int number, int count, bool rep) {
  std::string block(BlockSize, ' ');
  if (rep) Put(block, 1, std::to_string(rng() % 20), 2);
  else Put(block, 1, std::to_string(number), 7);
  Put(block, 8, "03-14-94", 8);
  Put(block, 16, "21:30", 5);
  Put(block, 21, rng() % 10 == 0 ? "ALL" : "JOHN SMITH", 25);
  Put(block, 46, "MARY JONES", 25);
  Put(block, 71, "Re: Modem settings", 25);
  if (rng() % 20 == 0) block[PrivateOffset] = '^';
  Put(block, 108, std::to_string(rng() % 1000), 5);
  Put(block, rep ? 113 : 114, std::to_string(count), 5);
  block[StatusOffset] = static_cast<char>(rng() % 30 == 0 ? DeletedStatus : 225);
  block[123] = static_cast<char>(rng() % 256);
  return block;
}

std::string Body(std::mt19937& rng) {
  std::string body;
  int lines = 1 + static_cast<int>(rng() % 200);
  for (int l = 0; l < lines; ++l) {
    std::size_t target = 20 + rng() % 60;
    std::string line;
    while (line.size() < target) {
      if (!line.empty()) line += ' ';
      line += Words[rng() % std::size(Words)];
    }
    line.resize(target);
    body += line;
    body += static_cast<char>(LineEndByte);
  }
  body.resize((body.size() + BlockSize - 1) / BlockSize * BlockSize, ' ');
  return body;
}

// A message file of about `bytes` bytes, as a string of whole blocks.
std::string MessageFileBytes(std::size_t bytes, bool rep) {
  std::mt19937 rng(1994);
  std::string file(BlockSize, ' ');
  Put(file, 0, "The Benchmark BBS", BlockSize);
  int number = 1;
  while (file.size() < bytes) {
    if (rng() % 50 == 0) {
      file += std::string(BlockSize, ' ');  // no digit in the count: no message
      continue;
    }
    std::string body = Body(rng);
    file += HeaderBlock(rng, number++, static_cast<int>(1 + body.size() / BlockSize), rep);
    file += body;
  }
  return file;
}

std::vector<MessageBlock> HeaderBlocks(bool rep) {
  std::mt19937 rng(7);
  std::vector<MessageBlock> blocks(1024);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    std::string b = HeaderBlock(rng, static_cast<int>(i + 1), 1 + static_cast<int>(rng() % 120), rep);
    for (std::size_t k = 0; k < BlockSize; ++k) blocks[i][k] = static_cast<unsigned char>(b[k]);
  }
  return blocks;
}

void BM_DecodeHeader(benchmark::State& state) {
  bool qwk = state.range(0) != 0;
  std::vector<MessageBlock> blocks = HeaderBlocks(!qwk);
  std::size_t i = 0;
  for (auto _ : state) {
    MessageHeader header = DecodeHeader(blocks[i], qwk);
    benchmark::DoNotOptimize(header);
    i = (i + 1) % blocks.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * BlockSize);
}
BENCHMARK(BM_DecodeHeader)->ArgName("qwk")->Arg(1)->Arg(0);

PageAnswer GoOn() { return PageAnswer::NextPage; }

// The page's line count, kept here as the walk keeps it.
std::int16_t LineCount = 0;
void CountLines(std::int64_t lines) { LineCount = static_cast<std::int16_t>(LineCount + lines); }
void NewPage() { LineCount = 0; }

struct ScratchDir {
  std::string Path;
  ScratchDir() {
    char name[] = "/tmp/zib-micro.XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    Path = name;
  }
  ~ScratchDir() { std::system(("rm -rf '" + Path + "'").c_str()); }
};

// One file-mode walk over the whole message file per iteration: the output
// file is created afresh each time (outside the timing) so it never grows.
void BM_RenderFile(benchmark::State& state) {
  bool toNull = state.range(0) != 0;
  ScratchDir dir;
  std::string input = dir.Path + "/MESSAGES.DAT";
  std::string data = MessageFileBytes(RenderFileBytes, false);
  {
    std::FILE* f = std::fopen(input.c_str(), "wb");
    if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size()) std::abort();
    std::fclose(f);
  }
  std::string output = toNull ? std::string("/dev/null") : dir.Path + "/OUT.TXT";
  OpenBlockFile(input);
  CheckIo();
  MessageBlock block{};
  RenderPlace place{LineCount, CountLines, NewPage, GoOn};
  for (auto _ : state) {
    state.PauseTiming();
    BindOutputToFile(output);
    CheckIo();
    SeekBlock(1);
    state.ResumeTiming();
    while (!AtEndOfFile()) {
      ReadBlock(block);
      CheckIo();
      MessageHeader header = DecodeHeader(block, QwkPacket);
      if (header.BlockCount == 0) continue;
      RenderMessage(header, place, QwkPacket, RenderTarget::File);
    }
    CloseOutput();
    CheckIo();
  }
  CloseBlockFile();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_RenderFile)->ArgName("devnull")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

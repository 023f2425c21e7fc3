// Each translation method the processor has, against the plain reading:
// line ends at every place in a chunk and its groups, every byte value,
// inputs of every small length, and the stop at the output limit with
// nothing written beyond the slack the output buffer keeps for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "in_pieces.h"
#include "platform_internal.h"

namespace {

const TranslateMethod AllMethods[] = {TranslateMethod::Expand32,  TranslateMethod::Shuffle32, TranslateMethod::Sparse32,
                                      TranslateMethod::Dense32,   TranslateMethod::Shuffle16,
                                      TranslateMethod::Wide16,    TranslateMethod::Plain};
const char* MethodName(TranslateMethod m) {
  switch (m) {
    case TranslateMethod::Expand32: return "Expand32";
    case TranslateMethod::Shuffle32: return "Shuffle32";
    case TranslateMethod::Sparse32: return "Sparse32";
    case TranslateMethod::Dense32: return "Dense32";
    case TranslateMethod::Shuffle16: return "Shuffle16";
    case TranslateMethod::Wide16: return "Wide16";
    case TranslateMethod::Plain: return "Plain";
  }
  return "?";
}

std::string Expected(const std::string& in, unsigned char lineEnd) {
  std::string out;
  for (char c : in) out += static_cast<unsigned char>(c) == lineEnd ? std::string("\r\n") : std::string(1, c);
  return out;
}

// Inputs: random text with line ends at a given density, every length up
// to 100, every byte value, and runs of line ends only.
std::vector<std::string> Inputs(unsigned char lineEnd) {
  std::mt19937 gen(1994);
  std::vector<std::string> inputs;
  for (unsigned density : {0u, 3u, 17u, 50u, 128u, 255u}) {
    for (std::size_t length : {0u, 1u, 7u, 8u, 15u, 16u, 31u, 32u, 33u, 63u, 64u, 100u, 4096u, 70001u}) {
      std::string s(length, ' ');
      for (char& c : s) c = (gen() & 255) < density ? static_cast<char>(lineEnd) : static_cast<char>(gen() & 255);
      inputs.push_back(s);
    }
  }
  std::string every;
  for (int i = 0; i < 512; ++i) every += static_cast<char>(i & 255);
  inputs.push_back(every);
  inputs.push_back(std::string(300, static_cast<char>(lineEnd)));
  // One line end in each 128-byte block, at every place a block has, and
  // blocks with none or two between them: the text of one-line messages.
  std::string sparse;
  for (std::size_t at = 0; at < 128; ++at) {
    std::string block(128, static_cast<char>('a' + at % 26));
    block[at] = static_cast<char>(lineEnd);
    sparse += block;
    if (at % 16 == 5) sparse += std::string(128, ' ');
    if (at % 32 == 9) sparse += std::string(60, 'x') + static_cast<char>(lineEnd) + std::string(67, 'y');
    if (at % 32 == 17) sparse += std::string(1, static_cast<char>(lineEnd)) + std::string(126, 'z') + static_cast<char>(lineEnd);
  }
  inputs.push_back(sparse);
  inputs.push_back(sparse.substr(0, 1000));
  return inputs;
}

TEST(Translate, EveryMethodTurnsLineEndsIntoCrLf) {
  for (unsigned char lineEnd : {static_cast<unsigned char>(0xE3), static_cast<unsigned char>('\n')}) {
    for (TranslateMethod method : AllMethods) {
      if (!TranslateMethodAvailable(method)) continue;
      SCOPED_TRACE(MethodName(method));
      for (const std::string& in : Inputs(lineEnd)) {
        SCOPED_TRACE(in.size());
        std::string out(2 * in.size() + TranslateOverrun, '\0');
        auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
        Translation t = TranslateWith(method, bytes, in.size(), lineEnd, out.data(), out.data() + 2 * in.size() + 1);
        ASSERT_EQ(t.Consumed, in.size());
        std::string expected = Expected(in, lineEnd);
        EXPECT_EQ(std::string(out.data(), t.End), expected);
        EXPECT_EQ(t.LineEnds, expected.size() - in.size());
      }
    }
  }
}

TEST(Translate, StopsAtTheLimitAndKeepsWithinTheSlack) {
  const unsigned char lineEnd = 0xE3;
  std::mt19937 gen(7);
  std::string in(70001, ' ');  // about one line end in five bytes
  for (char& c : in) c = gen() % 5 == 0 ? static_cast<char>(lineEnd) : static_cast<char>('a' + gen() % 26);
  std::string expected = Expected(in, lineEnd);
  for (TranslateMethod method : AllMethods) {
    if (!TranslateMethodAvailable(method)) continue;
    SCOPED_TRACE(MethodName(method));
    for (std::size_t limit : {1u, 5u, 16u, 100u, 4099u, 65536u}) {
      SCOPED_TRACE(limit);
      std::string got = TranslateInPieces(in, limit, [&](const unsigned char* from, std::size_t length, char* out,
                                                          const char* end) {
        return TranslateWith(method, from, length, lineEnd, out, end);
      });
      EXPECT_EQ(got, expected);
    }
  }
}

// A file of one-line messages hands the method one 128-byte body block at a
// time, after text with few line ends: blocks with one line end at every
// place, and between them blocks with none or two, a longer run, and blocks
// given with too little room before the limit for a whole block.
TEST(Translate, BodyBlocksOneAtATimeAfterTextWithFewLineEnds) {
  const unsigned char lineEnd = 0xE3;
  if (!TranslateMethodAvailable(TranslateMethod::Shuffle32)) GTEST_SKIP() << "no AVX2";
  std::vector<std::string> blocks;
  blocks.push_back(std::string(512, 'p') + static_cast<char>(lineEnd) + std::string(511, 'q'));  // sets the way
  for (std::size_t at = 0; at < 128; ++at) {
    std::string block(128, static_cast<char>('a' + at % 26));
    block[at] = static_cast<char>(lineEnd);
    blocks.push_back(block);
    if (at % 16 == 3) blocks.push_back(std::string(128, ' '));
    if (at % 16 == 7) blocks.push_back(std::string(40, 'x') + static_cast<char>(lineEnd) + std::string(86, 'y') +
                                       static_cast<char>(lineEnd));
    if (at % 32 == 11) blocks.push_back(std::string(255, 'w') + static_cast<char>(lineEnd));
  }
  for (std::size_t room : {std::size_t{4096}, std::size_t{255}, std::size_t{130}, std::size_t{1}}) {
    std::string got, expected;
    std::size_t lineEnds = 0;
    for (const std::string& block : blocks) {
      std::string out(block.size() * 2 + TranslateOverrun, '#');
      std::size_t limit = std::min(room, 2 * block.size());
      std::size_t at = 0;
      while (at < block.size()) {  // the rest of a block stopped at the limit goes on in a fresh buffer
        Translation t = TranslateWith(TranslateMethod::Shuffle32, reinterpret_cast<const unsigned char*>(block.data()) + at,
                                      block.size() - at, lineEnd, out.data(), out.data() + limit);
        ASSERT_GT(t.Consumed, 0u);
        ASSERT_LE(static_cast<std::size_t>(t.End - out.data()), limit + TranslateOverrun);
        got.append(out.data(), t.End);
        lineEnds += t.LineEnds;
        at += t.Consumed;
      }
      expected += Expected(block, lineEnd);
    }
    EXPECT_EQ(got, expected) << "room " << room;
    EXPECT_EQ(lineEnds, static_cast<std::size_t>(std::count(expected.begin(), expected.end(), '\r')))  // no CR in the text
        << "room " << room;
  }
}

TEST(Translate, TheProcessorHasTheMethodsItReportsAndAlwaysThePlainOnes) {
  EXPECT_TRUE(TranslateMethodAvailable(TranslateMethod::Plain));
#if defined(__x86_64__)
  EXPECT_TRUE(TranslateMethodAvailable(TranslateMethod::Wide16));
  __builtin_cpu_init();
  EXPECT_EQ(TranslateMethodAvailable(TranslateMethod::Shuffle32),
            __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"));
  EXPECT_EQ(TranslateMethodAvailable(TranslateMethod::Shuffle16),
            __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt"));
  EXPECT_EQ(TranslateMethodAvailable(TranslateMethod::Expand32),
            __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("avx512bw") &&
                __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                __builtin_cpu_supports("bmi2") &&
                __builtin_cpu_supports("popcnt"));
#endif
  // A method this processor lacks is not run by the tests above: the log
  // names it, so that a run on such a machine says what it did not check.
  for (TranslateMethod method : AllMethods)
    if (!TranslateMethodAvailable(method)) std::printf("not checked here, the processor lacks it: %s\n", MethodName(method));
}

}  // namespace

// Output text for Linux tools, each method the processor has: the line-end
// byte as LF, every other byte from 128 on as the C library's iconv turns
// code page 437 into UTF-8, the bytes below 128 as they are; inputs of every
// small length and mixes of plain and high bytes; the stop at the output
// limit with nothing written beyond the slack.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "in_pieces.h"
#include "platform_internal.h"

namespace {

const Utf8Method AllMethods[] = {Utf8Method::Wide32, Utf8Method::Plain};

// What iconv makes of one byte of code page 437.
std::string IconvOf(unsigned char c) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "?";
  char in[1] = {static_cast<char>(c)};
  char out[8];
  char* from = in;
  char* to = out;
  std::size_t inLeft = 1, outLeft = sizeof out;
  std::size_t done = iconv(cd, &from, &inLeft, &to, &outLeft);
  iconv_close(cd);
  return done == static_cast<std::size_t>(-1) ? std::string("?") : std::string(out, to);
}

std::string Expected(const std::string& in, int lineEnd) {
  static std::vector<std::string> codes = [] {
    std::vector<std::string> all(256);
    for (std::size_t c = 0; c < 256; ++c) all[c] = c < 128 ? std::string(1, static_cast<char>(c)) : IconvOf(static_cast<unsigned char>(c));
    return all;
  }();
  std::string out;
  for (char c : in) {
    auto b = static_cast<unsigned char>(c);
    out += b == lineEnd ? std::string("\n") : codes[b];
  }
  return out;
}

std::vector<std::string> Inputs() {
  std::mt19937 gen(1994);
  std::vector<std::string> inputs;
  for (unsigned high : {0u, 1u, 8u, 128u, 255u}) {  // of 256: how often a byte is from 128 on
    for (std::size_t length : {0u, 1u, 31u, 32u, 33u, 64u, 100u, 4096u, 70001u}) {
      std::string s(length, ' ');
      for (char& c : s) {
        unsigned r = gen() & 255;
        c = r < high ? static_cast<char>(128 + gen() % 128) : gen() % 7 == 0 ? static_cast<char>(0xE3) : static_cast<char>(gen() % 128);
      }
      inputs.push_back(s);
    }
  }
  std::string every;
  for (int i = 0; i < 512; ++i) every += static_cast<char>(i & 255);
  inputs.push_back(every);
  return inputs;
}

TEST(Utf8Text, EveryMethodAsIconvHasIt) {
  EXPECT_EQ(IconvOf(0xB0), "\u2591");  // the reference itself: light shade
  EXPECT_EQ(IconvOf(0xE3), "\u03c0");  // pi, where it is no line end
  for (Utf8Method method : AllMethods) {
    if (!Utf8MethodAvailable(method)) continue;
    SCOPED_TRACE(method == Utf8Method::Wide32 ? "Wide32" : "Plain");
    for (int lineEnd : {0xE3, NoLineEnd}) {
      for (const std::string& in : Inputs()) {
        SCOPED_TRACE(in.size());
        std::string out(3 * in.size() + TranslateOverrun, '\0');
        Translation t = TranslateToUtf8With(method, reinterpret_cast<const unsigned char*>(in.data()), in.size(),
                                            lineEnd, out.data(), out.data() + 3 * in.size() + 1);
        ASSERT_EQ(t.Consumed, in.size());
        std::string expected = Expected(in, lineEnd);
        ASSERT_EQ(std::string(out.data(), t.End), expected);
        EXPECT_EQ(t.LineEnds, lineEnd == NoLineEnd ? 0u : static_cast<std::size_t>(std::count(in.begin(), in.end(), '\xe3')));
      }
    }
  }
}

TEST(Utf8Text, StopsAtTheLimitAndKeepsWithinTheSlack) {
  std::mt19937 gen(7);
  std::string in(70001, ' ');
  for (char& c : in) c = gen() % 5 == 0 ? static_cast<char>(0xE3) : static_cast<char>(gen() % 3 == 0 ? 0xB0 + gen() % 40 : 'a' + gen() % 26);
  std::string expected = Expected(in, 0xE3);
  for (Utf8Method method : AllMethods) {
    if (!Utf8MethodAvailable(method)) continue;
    for (std::size_t limit : {1u, 5u, 96u, 100u, 4099u, 65536u}) {
      SCOPED_TRACE(limit);
      std::string got = TranslateInPieces(in, limit, [&](const unsigned char* from, std::size_t length, char* out,
                                                          const char* end) {
        return TranslateToUtf8With(method, from, length, 0xE3, out, end);
      });
      EXPECT_EQ(got, expected);
    }
  }
}

TEST(Utf8Text, ThePlainMethodIsAlwaysThere) {
  EXPECT_TRUE(Utf8MethodAvailable(Utf8Method::Plain));
#if defined(__x86_64__)
  __builtin_cpu_init();
  EXPECT_EQ(Utf8MethodAvailable(Utf8Method::Wide32), __builtin_cpu_supports("avx2") != 0);
#endif
}

}  // namespace

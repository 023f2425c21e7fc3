// Output text for Linux tools (QMAIL.CFG TEXT=UTF-8): the line-end byte as
// LF, the bytes from 128 on as the UTF-8 of the code page 437 characters
// the screen draws for them, the bytes below 128 as they are. A stage of
// its own beside the CR LF methods of translate.cpp, chosen once at run
// time: with AVX2 a 32-byte chunk that holds nothing from 128 on but line
// ends (most mail) goes out in one store with LF put in for each line end;
// any other chunk, and a processor without AVX2, byte by byte from a table.
#include <array>
#include <cstddef>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "console_model.h"
#include "platform_internal.h"

namespace {

// A byte's text: its UTF-8 bytes (stored four at a time, the extra ones
// written over by what follows) and how many of them count.
struct Utf8Code {
  char Bytes[4];
  unsigned Length;
};

std::array<Utf8Code, 256> MakeUtf8Codes() {
  std::array<Utf8Code, 256> codes{};
  for (unsigned c = 0; c < 256; ++c) {
    Utf8Code& code = codes[c];
    if (c < 128) {
      code = Utf8Code{{static_cast<char>(c), 0, 0, 0}, 1};
      continue;
    }
    char32_t point = GlyphOf(static_cast<unsigned char>(c));  // every one from U+00A0 to U+25A0
    if (point < 0x800) {
      code = Utf8Code{{static_cast<char>(0xC0 | (point >> 6)), static_cast<char>(0x80 | (point & 0x3F)), 0, 0}, 2};
    } else {
      code = Utf8Code{{static_cast<char>(0xE0 | (point >> 12)), static_cast<char>(0x80 | ((point >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (point & 0x3F)), 0},
                      3};
    }
  }
  return codes;
}
// GlyphOf's table is constant, so this is ready before any text is written.
const std::array<Utf8Code, 256> Utf8Codes = MakeUtf8Codes();

// Byte by byte from in[from] on; each byte writes at most 4 bytes at a
// place short of limit, so at most 3 go past it.
Translation Utf8Plain(const unsigned char* in, std::size_t from, std::size_t length, int lineEnd, char* out,
                      const char* limit, std::size_t lineEnds) {
  std::size_t i = from;
  for (; i < length && out < limit; ++i) {
    unsigned char c = in[i];
    if (c == lineEnd) {
      *out++ = '\n';
      ++lineEnds;
      continue;
    }
    const Utf8Code& code = Utf8Codes[c];
    std::memcpy(out, code.Bytes, sizeof code.Bytes);
    out += code.Length;
  }
  return Translation{i, out, lineEnds};
}

Translation Utf8PlainFromStart(const unsigned char* in, std::size_t length, int lineEnd, char* out,
                               const char* limit) {
  return Utf8Plain(in, 0, length, lineEnd, out, limit, 0);
}

#if defined(__x86_64__)

// A chunk writes at most three times its size: chunks go only where that
// stays short of the limit, so the plain tail alone can pass it.
constexpr std::ptrdiff_t ChunkMost = 3 * 32;

__attribute__((target("avx2,popcnt"))) Translation Utf8Wide32(const unsigned char* in, std::size_t length,
                                                               int lineEnd, char* out, const char* limit) {
  if (lineEnd == NoLineEnd) return Utf8Plain(in, 0, length, lineEnd, out, limit, 0);
  const __m256i target = _mm256_set1_epi8(static_cast<char>(lineEnd));
  const __m256i lf = _mm256_set1_epi8('\n');
  std::size_t i = 0;
  std::size_t lineEnds = 0;
  for (; i + 32 <= length && limit - out >= ChunkMost; i += 32) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    __m256i ends = _mm256_cmpeq_epi8(bytes, target);
    auto endMask = static_cast<unsigned>(_mm256_movemask_epi8(ends));
    auto high = static_cast<unsigned>(_mm256_movemask_epi8(bytes)) & ~endMask;
    if (high == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_blendv_epi8(bytes, lf, ends));
      out += 32;
      lineEnds += static_cast<std::size_t>(__builtin_popcount(endMask));
      continue;
    }
    Translation chunk = Utf8Plain(in + i, 0, 32, lineEnd, out, limit + ChunkMost, 0);
    out = chunk.End;
    lineEnds += chunk.LineEnds;
  }
  return Utf8Plain(in, i, length, lineEnd, out, limit, lineEnds);
}

#endif

using Utf8Routine = Translation (*)(const unsigned char*, std::size_t, int, char*, const char*);

struct Utf8Entry {
  Utf8Method Name;
  Utf8Routine Run;
  bool NeedsAvx2;
};

constexpr std::array<Utf8Entry, 2> Utf8Methods = {{
#if defined(__x86_64__)
    {Utf8Method::Wide32, Utf8Wide32, true},
#else
    {Utf8Method::Wide32, nullptr, true},
#endif
    {Utf8Method::Plain, Utf8PlainFromStart, false},
}};

bool Supported(const Utf8Entry& entry) {
  if (entry.Run == nullptr) return false;
  if (!entry.NeedsAvx2) return true;
#if defined(__x86_64__)
  return (ProcessorFeatures() & (Avx2 | Popcnt)) == (Avx2 | Popcnt);
#else
  return false;
#endif
}

Utf8Routine FastestUtf8() {
  for (const Utf8Entry& entry : Utf8Methods)
    if (Supported(entry)) return entry.Run;
  return Utf8PlainFromStart;
}

}  // namespace

Translation TranslateToUtf8(const unsigned char* in, std::size_t length, int lineEnd, char* out,
                            const char* limit) {
  static const Utf8Routine chosen = FastestUtf8();
  return chosen(in, length, lineEnd, out, limit);
}

bool Utf8MethodAvailable(Utf8Method method) {
  for (const Utf8Entry& entry : Utf8Methods)
    if (entry.Name == method) return Supported(entry);
  return false;
}

Translation TranslateToUtf8With(Utf8Method method, const unsigned char* in, std::size_t length, int lineEnd,
                                char* out, const char* limit) {
  for (const Utf8Entry& entry : Utf8Methods)
    if (entry.Name == method && Supported(entry)) return entry.Run(in, length, lineEnd, out, limit);
  return Utf8PlainFromStart(in, length, lineEnd, out, limit);
}

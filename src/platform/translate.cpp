// Body text to output text: every line-end byte becomes CR LF, written
// straight into the output buffer. Three methods, the fastest the processor
// has chosen once at run time:
//  - Shuffle32 (AVX2): 32 bytes compared at once, then each 8-byte group
//    expanded by one byte shuffle from a table of the 256 line-end patterns
//    and stored, the four stores overlapping (each starts where the last
//    one's text ended, a place counted from the line-end mask alone); no
//    branch depends on the text, so none is mispredicted;
//  - Shuffle16 (SSSE3): the same in 16-byte chunks;
//  - Wide16 (SSE2, every x86-64): a chunk with line ends is stored one run
//    at a time with a wide load and store from where the run starts.
// Each stops once the output reaches the given limit, so that the caller
// can write whole blocks; past the limit it writes at most TranslateOverrun
// bytes. Nothing past the input is ever read.
#include <array>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform_internal.h"

namespace {

// The plain way, byte by byte, from in[from] on.
Translation FinishPlain(const unsigned char* in, std::size_t from, std::size_t length, unsigned char lineEnd,
                        char* out, const char* limit, std::size_t lineEnds) {
  std::size_t i = from;
  for (; i < length && out < limit; ++i) {
    if (in[i] == lineEnd) {
      *out++ = '\r';
      *out++ = '\n';
      ++lineEnds;
    } else {
      *out++ = static_cast<char>(in[i]);
    }
  }
  return Translation{i, out, lineEnds};
}

Translation TranslatePlain(const unsigned char* in, std::size_t length, unsigned char lineEnd, char* out,
                           const char* limit) {
  return FinishPlain(in, 0, length, lineEnd, out, limit, 0);
}

#if defined(__x86_64__)

// How one 8-byte group with a given pattern of line ends is expanded. The
// group is shuffled from a register that holds its 8 bytes, each line end
// already turned into LF, followed by 8 CRs: a plain byte is taken from its
// place, a line end as a CR from the upper half and then its LF.
constexpr unsigned char CrIndex = 8;

struct ExpansionTable {
  alignas(16) std::array<std::array<unsigned char, 16>, 256> Shuffle;
  bool Built = false;
};
ExpansionTable Table;

void BuildTable() {
  if (Table.Built) return;
  for (unsigned pattern = 0; pattern < 256; ++pattern) {
    std::array<unsigned char, 16>& shuffle = Table.Shuffle[pattern];
    shuffle.fill(0x80);  // beyond the text: zero
    unsigned at = 0;
    for (unsigned k = 0; k < 8; ++k) {
      if ((pattern >> k) & 1) shuffle[at++] = CrIndex;
      shuffle[at++] = static_cast<unsigned char>(k);
    }
  }
  Table.Built = true;
}

// Expands group (its 8 bytes low, CRs high) by its pattern of line ends into out.
__attribute__((target("ssse3"), always_inline)) inline void ExpandGroup(__m128i group, unsigned pattern, char* out) {
  __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(Table.Shuffle[pattern].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(group, shuffle));
}

// Expands 16 bytes (line ends already LF) whose line ends mask shows into
// out: two groups, the second stored where the first one's text ends, a
// place counted from the mask alone, so the stores do not wait on one
// another and no branch depends on the text.
__attribute__((target("ssse3,popcnt"), always_inline)) inline void ExpandChunk(__m128i bytes, unsigned mask,
                                                                                char* out) {
  const __m128i crs = _mm_set1_epi8('\r');
  ExpandGroup(_mm_unpacklo_epi64(bytes, crs), mask & 0xFF, out);
  ExpandGroup(_mm_unpackhi_epi64(bytes, crs), mask >> 8, out + 8 + __builtin_popcount(mask & 0xFF));
}

__attribute__((target("ssse3,popcnt"))) Translation TranslateShuffle16(const unsigned char* in, std::size_t length,
                                                                unsigned char lineEnd, char* out,
                                                                const char* limit) {
  BuildTable();
  const __m128i target = _mm_set1_epi8(static_cast<char>(lineEnd));
  const __m128i toLf = _mm_set1_epi8(static_cast<char>(lineEnd - '\n'));
  std::size_t i = 0;
  std::size_t lineEnds = 0;
  for (; i + 16 <= length && out < limit; i += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i ends = _mm_cmpeq_epi8(bytes, target);
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(ends));
    ExpandChunk(_mm_sub_epi8(bytes, _mm_and_si128(ends, toLf)), mask, out);
    std::size_t count = static_cast<std::size_t>(__builtin_popcount(mask));
    out += 16 + count;
    lineEnds += count;
  }
  return FinishPlain(in, i, length, lineEnd, out, limit, lineEnds);
}

__attribute__((target("avx2,popcnt"))) Translation TranslateShuffle32(const unsigned char* in, std::size_t length,
                                                               unsigned char lineEnd, char* out,
                                                               const char* limit) {
  BuildTable();
  const __m256i target = _mm256_set1_epi8(static_cast<char>(lineEnd));
  const __m256i toLf = _mm256_set1_epi8(static_cast<char>(lineEnd - '\n'));
  std::size_t i = 0;
  std::size_t lineEnds = 0;
  for (; i + 32 <= length && out < limit; i += 32) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    __m256i ends = _mm256_cmpeq_epi8(bytes, target);
    unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(ends));
    bytes = _mm256_sub_epi8(bytes, _mm256_and_si256(ends, toLf));  // line ends now LF
    ExpandChunk(_mm256_castsi256_si128(bytes), mask & 0xFFFF, out);
    ExpandChunk(_mm256_extracti128_si256(bytes, 1), mask >> 16, out + 16 + __builtin_popcount(mask & 0xFFFF));
    std::size_t count = static_cast<std::size_t>(__builtin_popcount(mask));
    out += 32 + count;
    lineEnds += count;
  }
  return FinishPlain(in, i, length, lineEnd, out, limit, lineEnds);
}

// Chunks with line ends are stored run by run; the wide loads reach at most
// 31 bytes past a chunk's start, so the last 31 bytes go the plain way.
Translation TranslateWide16(const unsigned char* in, std::size_t length, unsigned char lineEnd, char* out,
                            const char* limit) {
  const __m128i target = _mm_set1_epi8(static_cast<char>(lineEnd));
  std::size_t i = 0;
  std::size_t lineEnds = 0;
  for (; i + 32 <= length && out < limit; i += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, target)));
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
  return FinishPlain(in, i, length, lineEnd, out, limit, lineEnds);
}

#endif

using Method = TranslateRoutine;

struct MethodEntry {
  TranslateMethod Name;
  Method Run;
  const char* Feature;  // what the processor must have (and POPCNT); null: always there
};

constexpr std::array<MethodEntry, 4> Methods = {{
#if defined(__x86_64__)
    {TranslateMethod::Shuffle32, TranslateShuffle32, "avx2"},
    {TranslateMethod::Shuffle16, TranslateShuffle16, "ssse3"},
    {TranslateMethod::Wide16, TranslateWide16, nullptr},
#else
    {TranslateMethod::Shuffle32, nullptr, "-"},
    {TranslateMethod::Shuffle16, nullptr, "-"},
    {TranslateMethod::Wide16, nullptr, "-"},
#endif
    {TranslateMethod::Plain, TranslatePlain, nullptr},
}};

bool Supported(const MethodEntry& entry) {
  if (entry.Run == nullptr) return false;
  if (entry.Feature == nullptr) return true;
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("popcnt")) return false;
  if (std::strcmp(entry.Feature, "avx2") == 0) return __builtin_cpu_supports("avx2");
  if (std::strcmp(entry.Feature, "ssse3") == 0) return __builtin_cpu_supports("ssse3");
#endif
  return false;
}

// The first method of the table that the processor has.
Method Fastest() {
  for (const MethodEntry& entry : Methods)
    if (Supported(entry)) return entry.Run;
  return TranslatePlain;
}

}  // namespace

TranslateRoutine FastestTranslation() {
  static const Method chosen = Fastest();
  return chosen;
}

Translation Translate(const unsigned char* in, std::size_t length, unsigned char lineEnd, char* out,
                      const char* limit) {
  return FastestTranslation()(in, length, lineEnd, out, limit);
}

bool TranslateMethodAvailable(TranslateMethod method) {
  for (const MethodEntry& entry : Methods)
    if (entry.Name == method) return Supported(entry);
  return false;
}

Translation TranslateWith(TranslateMethod method, const unsigned char* in, std::size_t length,
                          unsigned char lineEnd, char* out, const char* limit) {
  for (const MethodEntry& entry : Methods)
    if (entry.Name == method && Supported(entry)) return entry.Run(in, length, lineEnd, out, limit);
  return TranslatePlain(in, length, lineEnd, out, limit);
}

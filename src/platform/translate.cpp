// Body text to output text: every line-end byte becomes CR LF, written
// straight into the output buffer. Four methods, the fastest the processor
// has chosen once at run time:
//  - Expand32 (AVX-512 VBMI2): 32 bytes compared at once, each line end
//    turned into LF, then the chunk spread over 64 bytes by one vpexpandb
//    whose mask (a zero before each line end's byte) comes from the
//    line-end bits by one bit deposit and one bit extract; the places left
//    free take CR. No branch on the text;
//  - Shuffle32 (AVX2): 32 bytes compared at once, then each 8-byte group
//    expanded by one byte shuffle from a table of the 256 line-end patterns
//    and stored, the four stores overlapping (each starts where the last
//    one's text ended, a place counted from the line-end mask alone); no
//    branch depends on the text, so none is mispredicted (Dense32). Where
//    the text before had few line ends, it goes 128 bytes at a time: stored
//    as it is when they hold no line end, with one shuffle when they hold
//    one (Sparse32);
//  - Shuffle16 (SSSE3): the same in 16-byte chunks;
//  - Wide16 (SSE2, every x86-64): a chunk with line ends is stored one run
//    at a time with a wide load and store from where the run starts.
// Each stops once the output reaches the given limit, so that the caller
// can write whole blocks; past the limit it writes at most TranslateOverrun
// bytes. Nothing past the input is ever read.
#include <array>
#include <cstddef>
#include <cstdint>
#if defined(__x86_64__)
#include <cpuid.h>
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
// group is shuffled from a register that holds its 8 bytes followed by CR
// and LF: a plain byte is taken from its place, a line end as the CR and the
// LF of the upper half (the line-end byte itself is never taken, so it need
// not be changed first).
constexpr unsigned char CrIndex = 8;
constexpr unsigned char LfIndex = 9;

struct ExpansionTable {
  alignas(16) std::array<std::array<unsigned char, 16>, 256> Shuffle;
};

constexpr ExpansionTable MakeExpansionTable() {
  ExpansionTable table{};
  for (unsigned pattern = 0; pattern < 256; ++pattern) {
    std::array<unsigned char, 16>& shuffle = table.Shuffle[pattern];
    shuffle.fill(0x80);  // beyond the text: zero
    unsigned at = 0;
    for (unsigned k = 0; k < 8; ++k) {
      if ((pattern >> k) & 1) {
        shuffle[at++] = CrIndex;
        shuffle[at++] = LfIndex;
      } else {
        shuffle[at++] = static_cast<unsigned char>(k);
      }
    }
  }
  return table;
}
// Built when compiled.
constexpr ExpansionTable Table = MakeExpansionTable();

// The line ends a mask shows, as an offset. Counted 64 bits wide, the count
// goes into a store's address as it is; a 32-bit count was first extended
// (six instructions more per chunk of the dense loop).
__attribute__((target("popcnt"), always_inline)) inline std::size_t Count(unsigned mask) {
  return static_cast<std::size_t>(__builtin_popcountll(mask));
}

// A 32-byte chunk writes at most this many bytes (every byte a line end)
// and stores no byte beyond them.
constexpr std::size_t MostOutPerChunk = 64;
static_assert(MostOutPerChunk <= TranslateOverrun, "a chunk that starts before the limit ends within the slack");

// How many of the available chunks start short of the limit even if each
// before it writes the most a chunk can: those the loop runs unchecked,
// each as it would have checked it.
__attribute__((always_inline)) inline std::size_t ChunksBeforeLimit(const char* out, const char* limit,
                                                                    std::size_t available) {
  std::size_t room = out < limit ? (static_cast<std::size_t>(limit - out) + MostOutPerChunk - 1) / MostOutPerChunk : 0;
  return available < room ? available : room;
}

// Expands group (its 8 bytes low, CRs high) by its pattern of line ends into out.
__attribute__((target("ssse3"), always_inline)) inline void ExpandGroup(__m128i group, unsigned pattern, char* out) {
  __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(Table.Shuffle[pattern].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(group, shuffle));
}

// Expands 16 bytes whose line ends mask shows into out: two groups, the
// second stored where the first one's text ends, a place counted from the
// mask alone, so the stores do not wait on one another and no branch depends
// on the text.
__attribute__((target("ssse3,popcnt"), always_inline)) inline void ExpandChunk(__m128i bytes, unsigned mask,
                                                                                char* out) {
  const __m128i crLf = _mm_set_epi8(0, 0, 0, 0, 0, 0, '\n', '\r', 0, 0, 0, 0, 0, 0, '\n', '\r');  // in both halves
  ExpandGroup(_mm_unpacklo_epi64(bytes, crLf), mask & 0xFF, out);
  ExpandGroup(_mm_unpackhi_epi64(bytes, crLf), mask >> 8, out + 8 + Count(mask & 0xFF));
}

__attribute__((target("ssse3,popcnt"))) Translation TranslateShuffle16(const unsigned char* in, std::size_t length,
                                                                unsigned char lineEnd, char* out,
                                                                const char* limit) {
  const __m128i target = _mm_set1_epi8(static_cast<char>(lineEnd));
  std::size_t i = 0;
  std::size_t lineEnds = 0;
  for (; i + 16 <= length && out < limit; i += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, target)));
    ExpandChunk(bytes, mask, out);
    std::size_t count = Count(mask);
    out += 16 + count;
    lineEnds += count;
  }
  return FinishPlain(in, i, length, lineEnd, out, limit, lineEnds);
}

// Expands one 32-byte chunk whose line ends mask shows into out: 32 bytes
// and a CR for each line end.
__attribute__((target("avx2,popcnt"), always_inline)) inline void ExpandChunk32(__m256i bytes, unsigned mask,
                                                                                  char* out) {
  ExpandChunk(_mm256_castsi256_si128(bytes), mask & 0xFFFF, out);
  ExpandChunk(_mm256_extracti128_si256(bytes, 1), mask >> 16, out + 16 + Count(mask & 0xFFFF));
}

// The dense loop: every 32-byte chunk expanded, no branch on the text.
__attribute__((target("avx2,popcnt"), always_inline)) inline Translation TranslateDense(
    const unsigned char* in, std::size_t length, unsigned char lineEnd, char* out, const char* limit) {
  const __m256i target = _mm256_set1_epi8(static_cast<char>(lineEnd));
  std::size_t i = 0;
  std::size_t lineEnds = 0;
  for (;;) {
    std::size_t chunks = ChunksBeforeLimit(out, limit, (length - i) / 32);
    if (chunks == 0) break;
    for (const std::size_t end = i + 32 * chunks; i < end; i += 32) {
      __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
      auto mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, target)));
      ExpandChunk32(bytes, mask, out);
      std::size_t count = Count(mask);
      out += 32 + count;
      lineEnds += count;
    }
  }
  return FinishPlain(in, i, length, lineEnd, out, limit, lineEnds);
}

// Each loop is a routine of its own, so that the short text of a one-line
// message pays only for the registers of the loop it takes.
__attribute__((target("avx2,popcnt"), noinline)) Translation TranslateDense32(const unsigned char* in,
                                                                       std::size_t length, unsigned char lineEnd,
                                                                       char* out, const char* limit) {
  return TranslateDense(in, length, lineEnd, out, limit);
}

// The sparse loop's span: a text block of 128 bytes.
constexpr std::size_t Span = 128;

// For the one line end of a 16-byte piece at place j: the shuffle that keeps
// the bytes before it, leaves a zero at j for the CR and moves the rest up by
// one; and the CR at j.
struct InsertionTable {
  alignas(16) std::array<std::array<unsigned char, 16>, 16> Shuffle;
  alignas(16) std::array<std::array<unsigned char, 16>, 16> Cr;
};
constexpr InsertionTable MakeInsertionTable() {
  InsertionTable table{};
  for (unsigned j = 0; j < 16; ++j) {
    for (unsigned i = 0; i < 16; ++i) {
      table.Shuffle[j][i] = static_cast<unsigned char>(i < j ? i : i == j ? 0x80 : i - 1);
      table.Cr[j][i] = i == j ? '\r' : 0;
    }
  }
  return table;
}
constexpr InsertionTable Insertion = MakeInsertionTable();

// A 128-byte block with exactly one line end, at place at: its eight
// 16-byte pieces are stored where they go (those after the line end's piece
// one byte up), then the line end's piece is stored again with the CR put in,
// and the byte its last one moves to. No branch depends on where it is.
__attribute__((target("avx2,popcnt"), always_inline)) inline char* InsertOneCr(const unsigned char* in,
                                                                                const __m256i (&chunks)[4],
                                                                                unsigned at, unsigned char lineEnd,
                                                                                char* out) {
  unsigned piece = at >> 4;
#pragma GCC unroll 8
  for (unsigned h = 0; h < 8; ++h) {
    __m128i half = (h & 1) != 0 ? _mm256_extracti128_si256(chunks[h >> 1], 1) : _mm256_castsi256_si128(chunks[h >> 1]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * h + (h > piece ? 1 : 0)), half);
  }
  unsigned j = at & 15;
  __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * piece));
  __m128i ends = _mm_cmpeq_epi8(half, _mm_set1_epi8(static_cast<char>(lineEnd)));
  half = _mm_sub_epi8(half, _mm_and_si128(ends, _mm_set1_epi8(static_cast<char>(lineEnd - '\n'))));  // LF
  out[16 * piece + 16] = static_cast<char>(_mm_extract_epi8(half, 15));
  __m128i shifted = _mm_shuffle_epi8(half, _mm_load_si128(reinterpret_cast<const __m128i*>(Insertion.Shuffle[j].data())));
  shifted = _mm_or_si128(shifted, _mm_load_si128(reinterpret_cast<const __m128i*>(Insertion.Cr[j].data())));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * piece), shifted);
  return out + Span + 1;
}

// One span as the sparse loop sees it: its four chunks as they are (no way
// of storing them takes a line-end byte from them: the expansion takes CR
// and LF from its table, InsertOneCr the line end's piece afresh), their
// line-end masks, both halves of the span's mask and how many line ends it
// holds.
struct SpanBytes {
  __m256i Chunks[4];
  unsigned Masks[4];
  std::uint64_t Low;
  std::uint64_t High;
  unsigned Count;
};

__attribute__((target("avx2,popcnt"), always_inline)) inline SpanBytes LoadSpan(const unsigned char* in,
                                                                                 __m256i target) {
  SpanBytes span;
#pragma GCC unroll 4
  for (unsigned c = 0; c < 4; ++c) {
    span.Chunks[c] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * c));
    span.Masks[c] = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(span.Chunks[c], target)));
  }
  span.Low = span.Masks[0] | static_cast<std::uint64_t>(span.Masks[1]) << 32;
  span.High = span.Masks[2] | static_cast<std::uint64_t>(span.Masks[3]) << 32;
  span.Count = static_cast<unsigned>(__builtin_popcountll(span.Low) + __builtin_popcountll(span.High));
  return span;
}

// Where the one line end of a span with Count 1 lies.
__attribute__((always_inline)) inline unsigned OnlyLineEnd(const SpanBytes& span) {
  return span.Low != 0 ? static_cast<unsigned>(__builtin_ctzll(span.Low))
                       : 64 + static_cast<unsigned>(__builtin_ctzll(span.High));
}

// Text with few line ends (a short line and the spaces that fill its block,
// as in one-line messages, or paragraphs written as one long line), block by
// block: a block with no line end is stored as it is, one with a single line
// end has the CR put in with a shuffle of one piece, and only one with more
// is expanded chunk by chunk. On text with many line ends the choice among
// the three would be mispredicted often; that text goes the dense way.
__attribute__((target("avx2,popcnt"), always_inline)) inline Translation TranslateSparse(
    const unsigned char* in, std::size_t length, unsigned char lineEnd, char* out, const char* limit) {
  const __m256i target = _mm256_set1_epi8(static_cast<char>(lineEnd));
  std::size_t i = 0;
  std::size_t lineEnds = 0;
  // A block writes at most twice its size: only where that stays within the limit.
  for (; i + Span <= length && limit - out >= static_cast<std::ptrdiff_t>(2 * Span); i += Span) {
    SpanBytes span = LoadSpan(in + i, target);
    if (span.Count == 1) {
      out = InsertOneCr(in + i, span.Chunks, OnlyLineEnd(span), lineEnd, out);
    } else if (span.Count == 0) {
#pragma GCC unroll 4
      for (unsigned c = 0; c < 4; ++c) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * c), span.Chunks[c]);
      out += Span;
    } else {
#pragma GCC unroll 4
      for (unsigned c = 0; c < 4; ++c) {
        ExpandChunk32(span.Chunks[c], span.Masks[c], out);
        out += 32 + Count(span.Masks[c]);
      }
    }
    lineEnds += span.Count;
  }
  if (i == length) return Translation{i, out, lineEnds};  // a whole number of blocks, as a message body is
  Translation rest = TranslateDense32(in + i, length - i, lineEnd, out, limit);
  return Translation{i + rest.Consumed, rest.End, lineEnds + rest.LineEnds};
}

__attribute__((target("avx2,popcnt"), noinline)) Translation TranslateSparse32(const unsigned char* in,
                                                                        std::size_t length, unsigned char lineEnd,
                                                                        char* out, const char* limit) {
  return TranslateSparse(in, length, lineEnd, out, limit);
}

// Whether the text last translated had few line ends (at most one in a
// span): the next text, most likely of the same kind (the next message of
// the packet), goes the way that suits it.
bool FewLineEndsBefore = false;

// AVX2: each text by the loop that suited the text before it.
__attribute__((target("avx2,popcnt"))) Translation TranslateShuffle32(const unsigned char* in, std::size_t length,
                                                               unsigned char lineEnd, char* out,
                                                               const char* limit) {
  if (FewLineEndsBefore && length == Span && limit - out >= static_cast<std::ptrdiff_t>(2 * Span)) {
    // The body block of a one-line message: one span with one line end,
    // taken here, where no register needs saving (the loops' routines save
    // six and spill more). The flag stays as it is.
    SpanBytes span = LoadSpan(in, _mm256_set1_epi8(static_cast<char>(lineEnd)));
    if (span.Count == 1) return Translation{Span, InsertOneCr(in, span.Chunks, OnlyLineEnd(span), lineEnd, out), 1};
  }
  Translation done = FewLineEndsBefore ? TranslateSparse32(in, length, lineEnd, out, limit)
                                       : TranslateDense32(in, length, lineEnd, out, limit);
  FewLineEndsBefore = done.LineEnds * Span <= done.Consumed;
  return done;
}

// AVX-512 VBMI2: each 32-byte chunk spread over its output by one byte
// expansion. The output mask has a one for every byte of the chunk and a
// zero before each line end's: the line-end bits deposited on the even bits
// of a 64-bit selector whose odd bits are all set, the odd bits then
// extracted through it.
constexpr std::uint64_t OddBits = 0xAAAAAAAAAAAAAAAAull;
constexpr std::uint64_t EvenBits = 0x5555555555555555ull;

// g++ 12's AVX-512 headers give the casts and extracts an undefined
// register ("__Y = __Y"), which -Wmaybe-uninitialized reports inside them:
// a false positive of those headers, off for this routine alone.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define ZIB_VBMI2_TARGET "avx512f,avx512bw,avx512vl,avx512vbmi2,bmi2,popcnt"

__attribute__((target(ZIB_VBMI2_TARGET), always_inline)) inline std::uint64_t ExpansionMask(std::uint32_t lineEnds) {
  return _pext_u64(OddBits, OddBits | _pdep_u64(lineEnds, EvenBits));
}

__attribute__((target(ZIB_VBMI2_TARGET))) Translation TranslateExpand32(const unsigned char* in, std::size_t length,
                                                                      unsigned char lineEnd, char* out,
                                                                      const char* limit) {
  const __m256i target = _mm256_set1_epi8(static_cast<char>(lineEnd));
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m512i cr = _mm512_set1_epi8('\r');
  std::size_t i = 0;
  std::size_t lineEnds = 0;
  for (;;) {
    std::size_t chunks = ChunksBeforeLimit(out, limit, (length - i) / 32);
    if (chunks == 0) break;
    for (const std::size_t end = i + 32 * chunks; i < end; i += 32) {
      __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
      __mmask32 mask = _mm256_cmpeq_epi8_mask(bytes, target);
      bytes = _mm256_mask_mov_epi8(bytes, mask, lf);
      // The expansion takes only the low 32 bytes, one for each one of the
      // mask: the register's upper half is never read.
      __m512i spread = _mm512_mask_expand_epi8(cr, ExpansionMask(mask), _mm512_castsi256_si512(bytes));
      // Two halves: a whole-register store across a cache line costs more.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_castsi512_si256(spread));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm512_extracti64x4_epi64(spread, 1));
      std::size_t count = Count(mask);
      out += 32 + count;
      lineEnds += count;
    }
  }
  return FinishPlain(in, i, length, lineEnd, out, limit, lineEnds);
}

#undef ZIB_VBMI2_TARGET
#pragma GCC diagnostic pop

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

constexpr unsigned NeedsAvx512 = Popcnt | Bmi2 | Avx512Bw | Avx512Vbmi2;

struct MethodEntry {
  TranslateMethod Name;
  Method Run;
  unsigned Needs;  // ProcessorFeature bits; 0: every processor has it
};

constexpr std::array<MethodEntry, 7> Methods = {{
#if defined(__x86_64__)
    {TranslateMethod::Expand32, TranslateExpand32, NeedsAvx512},
    {TranslateMethod::Shuffle32, TranslateShuffle32, Popcnt | Avx2},
    {TranslateMethod::Sparse32, TranslateSparse32, Popcnt | Avx2},
    {TranslateMethod::Dense32, TranslateDense32, Popcnt | Avx2},
    {TranslateMethod::Shuffle16, TranslateShuffle16, Popcnt | Ssse3},
    {TranslateMethod::Wide16, TranslateWide16, 0},
#else
    {TranslateMethod::Expand32, nullptr, 0},
    {TranslateMethod::Shuffle32, nullptr, 0},
    {TranslateMethod::Sparse32, nullptr, 0},
    {TranslateMethod::Dense32, nullptr, 0},
    {TranslateMethod::Shuffle16, nullptr, 0},
    {TranslateMethod::Wide16, nullptr, 0},
#endif
    {TranslateMethod::Plain, TranslatePlain, 0},
}};

bool Supported(const MethodEntry& entry) {
  return entry.Run != nullptr && (entry.Needs & ProcessorFeatures()) == entry.Needs;
}

// The first method of the table that the processor has.
Method Fastest() {
  for (const MethodEntry& entry : Methods)
    if (Supported(entry)) return entry.Run;
  return TranslatePlain;
}

}  // namespace

unsigned ProcessorFeatures() {
  static const unsigned features = [] {
    unsigned found = 0;
#if defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return found;
    if (c & bit_POPCNT) found |= Popcnt;
    if (c & bit_SSSE3) found |= Ssse3;
    // Which register state the system saves on a task switch (XCR0):
    // SSE and AVX (bits 1, 2), and AVX-512's (bits 5, 6, 7).
    unsigned long long saved = 0;
    if (c & bit_OSXSAVE) {
      unsigned low = 0, high = 0;
      asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
      saved = static_cast<unsigned long long>(high) << 32 | low;
    }
    bool avxSaved = (saved & 0x6) == 0x6;
    bool avx512Saved = avxSaved && (saved & 0xE0) == 0xE0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return found;
    if (b & bit_BMI2) found |= Bmi2;
    if (avxSaved && (b & bit_AVX2)) found |= Avx2;
    if (avx512Saved && (b & bit_AVX512F) && (b & bit_AVX512BW) && (b & bit_AVX512VL)) found |= Avx512Bw;
    if (avx512Saved && (c & bit_AVX512VBMI2)) found |= Avx512Vbmi2;
#endif
    return found;
  }();
  return features;
}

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

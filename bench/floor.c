/* The floor of a conversion: the least work that turns a QWK message file
 * into the text zib30 writes for it, byte for byte, with nothing else a
 * program does (no checks per statement, no name resolution, no command
 * interpreter). Single-threaded: 256 KiB reads, the body text translated
 * with the AVX2 byte shuffle (SSE2 when the processor has no AVX2), and
 * output written in whole 256 KiB blocks at aligned offsets. bench/run.sh
 * times zib30 against it and checks that both wrote the same bytes.
 *
 *     floor MESSAGES.DAT OUT.TXT
 */
#include <fcntl.h>
#include <immintrin.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define BLOCK 128
#define CHUNK (256 * 1024)
#define LINE_END 0xE3

static unsigned char in[CHUNK];
static size_t in_length, in_at; /* bytes in in[], next unread byte */
static int in_fd, out_fd;
static char out[CHUNK + 8192]; /* a block and what a piece may add past it */
static size_t used;

static void fail(const char* what) {
  perror(what);
  exit(1);
}

static void write_all(const char* p, size_t n) {
  while (n > 0) {
    ssize_t k = write(out_fd, p, n);
    if (k <= 0) fail("write");
    p += k;
    n -= (size_t)k;
  }
}

static void write_block(void) {
  write_all(out, CHUNK);
  memmove(out, out + CHUNK, used - CHUNK);
  used -= CHUNK;
}

static void put(const void* p, size_t n) {
  memcpy(out + used, p, n); /* n is at most a few lines */
  used += n;
  if (used >= CHUNK) write_block();
}

/* Whole blocks from the current place, at most most, in one run; 0 at the
 * end (a part block at the end of the file is never a block). */
static size_t blocks(size_t most, const unsigned char** p) {
  if (in_at + BLOCK > in_length) {
    ssize_t k = read(in_fd, in, CHUNK);
    if (k < 0) fail("read");
    in_length = (size_t)k;
    in_at = 0;
    if (in_length < BLOCK) return 0;
  }
  size_t n = (in_length - in_at) / BLOCK;
  if (n > most) n = most;
  *p = in + in_at;
  in_at += n * BLOCK;
  return n;
}

/* For each pattern of line ends in 8 bytes: the shuffle that expands them
 * from a register holding the 8 bytes (line ends turned into LF) and 8 CRs. */
static __m128i table_shuffle[256];

static void build_table(void) {
  for (unsigned m = 0; m < 256; ++m) {
    unsigned char s[16];
    memset(s, 0x80, 16);
    unsigned at = 0;
    for (unsigned k = 0; k < 8; ++k) {
      if ((m >> k) & 1) s[at++] = 8;
      s[at++] = (unsigned char)k;
    }
    memcpy(&table_shuffle[m], s, 16);
  }
}

__attribute__((target("avx2,popcnt"))) static size_t translate_avx2(const unsigned char* p, size_t n,
                                                                     char* o) {
  const __m256i target = _mm256_set1_epi8((char)LINE_END);
  const __m256i to_lf = _mm256_set1_epi8((char)(LINE_END - '\n'));
  const __m128i crs = _mm_set1_epi8('\r');
  char* start = o;
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i v = _mm256_loadu_si256((const __m256i*)(p + i));
    __m256i ends = _mm256_cmpeq_epi8(v, target);
    unsigned m = (unsigned)_mm256_movemask_epi8(ends);
    v = _mm256_sub_epi8(v, _mm256_and_si256(ends, to_lf));
    __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
    __m128i g[4] = {_mm_unpacklo_epi64(lo, crs), _mm_unpackhi_epi64(lo, crs), _mm_unpacklo_epi64(hi, crs),
                    _mm_unpackhi_epi64(hi, crs)};
    for (unsigned k = 0; k < 4; ++k) {
      unsigned pattern = (m >> (8 * k)) & 0xFF;
      size_t place = 8 * k + (size_t)__builtin_popcount(m & ((1u << (8 * k)) - 1));
      _mm_storeu_si128((__m128i*)(o + place), _mm_shuffle_epi8(g[k], table_shuffle[pattern]));
    }
    o += 32 + __builtin_popcount(m);
  }
  for (; i < n; ++i) {
    if (p[i] == LINE_END) {
      *o++ = '\r';
      *o++ = '\n';
    } else {
      *o++ = (char)p[i];
    }
  }
  return (size_t)(o - start);
}

static size_t translate_plain(const unsigned char* p, size_t n, char* o) {
  char* start = o;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == LINE_END) {
      *o++ = '\r';
      *o++ = '\n';
    } else {
      *o++ = (char)p[i];
    }
  }
  return (size_t)(o - start);
}

static size_t (*translate)(const unsigned char*, size_t, char*) = translate_plain;

/* Body bytes, in pieces of at most 2 KiB, so that a piece never takes the
 * buffer more than 4 KiB (and the shuffle's last store) past a block's end. */
static void put_translated(const unsigned char* p, size_t n) {
  while (n > 0) {
    size_t piece = n < 2048 ? n : 2048;
    used += translate(p, piece, out + used);
    if (used >= CHUNK) write_block();
    p += piece;
    n -= piece;
  }
}

/* Appends n bytes at o; returns the new end. */
static char* add(char* o, const void* p, size_t n) {
  memcpy(o, p, n);
  return o + n;
}

/* The five header lines, straight into the output buffer (at most 300
 * bytes: the buffer's slack holds them past a block's end). */
static void put_header(const unsigned char* b) {
  char* o = out + used;
  o = add(o, "Date: ", 6);
  o = add(o, b + 8, 8);
  o = add(o, "   (", 4);
  o = add(o, b + 16, 5);
  o = add(o, ")                  Message: ", 28);
  o = add(o, b + 1, 7);
  o = add(o, "\r\nTo:   ", 8);
  o = add(o, b + 21, 25);
  o = add(o, b[96] == '^' ? "  (PVT)    Ref:  " : "           Ref:  ", 17);
  o = add(o, b + 108, 5);
  o = add(o, "\r\nFrom: ", 8);
  o = add(o, b + 46, 25);
  o = add(o, "           Conf: ", 17);
  unsigned conf = b[123];
  if (conf >= 100) *o++ = (char)('0' + conf / 100);
  if (conf >= 10) *o++ = (char)('0' + conf / 10 % 10);
  *o++ = (char)('0' + conf % 10);
  o = add(o, "\r\nSubj: ", 8);
  o = add(o, b + 71, 25);
  o = add(o, "\r\n", 2);
  if (b[122] == 226) o = add(o, "                         D E L E T E D   M E S S A G E", 54);
  o = add(o, " \r\n", 3);
  used = (size_t)(o - out);
  if (used >= CHUNK) write_block();
}

static int block_count(const unsigned char* b) {
  int count = 0;
  for (int i = 114; i < 119; ++i)
    if (b[i] >= '0' && b[i] <= '9') count = count * 10 + (b[i] - '0');
  return count;
}

int main(int argc, char** argv) {
  static const char separator[] =
      "\r\n---------------------------------------------------------------------------\r\n\r\n";
  if (argc != 3) {
    fprintf(stderr, "usage: floor MESSAGES.DAT OUT.TXT\n");
    return 2;
  }
  if ((in_fd = open(argv[1], O_RDONLY)) < 0) fail(argv[1]);
  if ((out_fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666)) < 0) fail(argv[2]);
  build_table();
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) translate = translate_avx2;
  const unsigned char* p;
  if (blocks(1, &p) == 0) return 0; /* the packet's title block */
  while (blocks(1, &p) == 1) {
    int count = block_count(p);
    if (count == 0) continue;
    put_header(p);
    for (size_t left = (size_t)count - 1; left > 0;) {
      size_t n = blocks(left, &p);
      if (n == 0) break;
      put_translated(p, n * BLOCK);
      left -= n;
    }
    put(separator, sizeof separator - 1);
  }
  write_all(out, used);
  return close(out_fd) == 0 ? 0 : 1;
}

// Decoding a 128-byte header block into its fields, for either packet kind
// and either header layout: the texts at full width, the block count, the
// conference, the private marker and the status byte. The default layout
// takes the count through the digit filter and the conference from the QWK
// byte or the REP conference text; the standard layout takes both as the
// numbers of their standard fields. Also the text-to-number conversions.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "message/message.h"
#include "pieces.h"

namespace {

// The 128 bytes of a header block, wherever they lie: the walk decodes them
// straight from the message file's read-ahead.
using BlockBytes = const unsigned char*;

// Where the pieces lie that differ between the two packet kinds.
constexpr int QwkCountOffset = 114;
constexpr int RepCountOffset = 113;
constexpr int CountWidth = 5;
constexpr int StandardCountOffset = 116;
constexpr std::size_t StandardCountWidth = 6;
constexpr std::size_t RefWidth = 5;
constexpr std::size_t StandardRefWidth = 8;
constexpr int MessageNumberOffset = 1;
constexpr int DateOffset = 8;
constexpr int TimeOffset = 16;
constexpr int FromOffset = 46;
constexpr int RefOffset = 108;
constexpr int QwkConferenceOffset = 123;

// Texts are taken at the full width of their area, byte 0 and all, so the
// header shows exactly what the block holds.
template <std::size_t Max>
void TakeText(BlockBytes block, int offset, Text<Max>& text, std::size_t width = Max) {
  std::size_t at = static_cast<std::size_t>(offset);
  constexpr std::size_t padded = PaddedSize<Text<Max>>();
  if (at + padded > BlockSize) {
    Assign(text, std::string_view(reinterpret_cast<const char*>(block) + offset, width));
    return;
  }
  CopyInPieces<padded>(static_cast<void*>(&text), block + at);  // a copy of fixed size, of which width count
  text.Length = width < Max ? width : Max;
}

std::string_view Field(BlockBytes block, int offset, std::size_t width) {
  return std::string_view(reinterpret_cast<const char*>(block) + offset, width);
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The value of c as a digit of the base, or -1.
int DigitValue(char c, int base) {
  if (IsDecimalDigit(c)) return c - '0';
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Only the digits of the count text count, joined in their order; any other
// byte a writer left there (blanks, signs, letters) is dropped, and no digit
// at all means 0. Five digits always fit the 32-bit count.
std::int32_t FilterBlockCount(BlockBytes block, int offset) {
  std::int32_t count = 0;
#pragma GCC unroll 5
  for (int i = 0; i < CountWidth; ++i) {
    char c = static_cast<char>(block[static_cast<std::size_t>(offset + i)]);
    if (IsDecimalDigit(c)) count = count * 10 + (c - '0');
  }
  return count;
}

// A REP conference text is a one- or two-digit number, left- or right-aligned;
// anything that is not a number is conference 0.
std::int32_t RepConference(BlockBytes block) {
  char text[2] = {static_cast<char>(block[ConferenceTextOffset]),
                  static_cast<char>(block[ConferenceTextOffset + 1])};
  std::size_t length = text[1] == ' ' ? 1 : 2;
  bool ok = false;
  std::int32_t value = ParseInteger(std::string_view(text, length), ok);
  return ok ? value : 0;
}

bool CaretPrivate(BlockBytes block) { return block[PrivateOffset] == PrivateMarker; }

bool StatusPrivate(BlockBytes block) {
  return block[StandardStatusOffset] == '*' || block[StandardStatusOffset] == '+';
}

std::int32_t QwkConferenceByte(BlockBytes block) { return block[QwkConferenceOffset]; }

std::int32_t QwkConferenceWord(BlockBytes block) {
  return block[StandardConferenceWordOffset] | block[StandardConferenceWordOffset + 1] << 8;
}

// A standard REP conference is a number of up to seven digits with blanks
// around it; anything else is conference 0, as in the default layout.
std::int32_t RepConferenceNumber(BlockBytes block) {
  bool ok = false;
  return ParseNumericField(Field(block, StandardConferenceTextOffset, StandardConferenceTextWidth), ok);
}

// Digits with blanks around them, or 0: a field that holds anything else
// starts no message, and the walk passes the block over. Both packet kinds
// keep it in the same place.
std::int32_t StandardBlockCount(BlockBytes block, bool /*qwkMode*/) {
  // Most blocks the message count reads where no header lies hold blanks or
  // text here: refused at once, as the full rule below would.
  const unsigned char* field = block + StandardCountOffset;
  if (std::memcmp(field, "      ", StandardCountWidth) == 0) return 0;
  bool other = false;  // a byte that is neither blank nor digit, found without a branch per byte
#pragma GCC unroll 6
  for (std::size_t i = 0; i < StandardCountWidth; ++i)
    other |= field[i] != ' ' && static_cast<unsigned>(field[i] - '0') > 9;
  if (other) return 0;
  bool ok = false;
  return ParseNumericField(Field(block, StandardCountOffset, StandardCountWidth), ok);
}

std::int32_t DefaultBlockCount(BlockBytes block, bool qwkMode) {
  return FilterBlockCount(block, qwkMode ? QwkCountOffset : RepCountOffset);
}

// What the two layouts read differently, one row per layout.
struct LayoutRules {
  bool (*IsPrivate)(BlockBytes);
  std::size_t RefWidth;
  std::int32_t (*BlockCount)(BlockBytes, bool qwkMode);
  std::int32_t (*QwkConference)(BlockBytes);
  std::int32_t (*RepConference)(BlockBytes);
};

constexpr LayoutRules DefaultRules{CaretPrivate, RefWidth, DefaultBlockCount, QwkConferenceByte, RepConference};
constexpr LayoutRules StandardRules{StatusPrivate, StandardRefWidth, StandardBlockCount, QwkConferenceWord,
                                    RepConferenceNumber};

// The decoding with the row of one layout and the packet kind known when
// compiled, so that its rules are called directly and every offset is a
// constant.
template <const LayoutRules& Rules, bool QwkMode>
void DecodeWith(BlockBytes block, MessageHeader& header) {
  if constexpr (QwkMode) {
    TakeText(block, MessageNumberOffset, header.MessageNumber);
  } else {
    header.MessageNumber = {};
  }
  TakeText(block, DateOffset, header.Date);
  TakeText(block, TimeOffset, header.Time);
  TakeText(block, ToOffset, header.To);
  TakeText(block, FromOffset, header.From);
  TakeText(block, SubjectOffset, header.Subject);
  header.Private = Rules.IsPrivate(block);
  TakeText(block, RefOffset, header.Ref, Rules.RefWidth);
  header.BlockCount = Rules.BlockCount(block, QwkMode);  // the rule CountlessBlocks follows too
  header.Conference = QwkMode ? Rules.QwkConference(block) : Rules.RepConference(block);
  header.Status = block[StatusOffset];
}

// The blocks from bytes on whose count reads as 0, with the rule of one
// layout called directly.
template <const LayoutRules& Rules, bool QwkMode>
std::int64_t CountlessWith(BlockBytes bytes, std::int64_t blocks, std::int32_t& count) {
  for (std::int64_t i = 0; i < blocks; ++i) {
    count = Rules.BlockCount(bytes + i * BlockSize, QwkMode);
    if (count != 0) return i;
  }
  count = 0;
  return blocks;
}

}  // namespace

// Plain loops over the few bytes: the message count reads every block of a
// file whose standard count fields are empty, most of them text, which the
// first byte that is neither blank nor digit refuses.
std::int32_t ParseNumericField(std::string_view field, bool& ok) {
  ok = false;
  std::size_t first = 0;
  std::size_t end = field.size();
  while (first < end && field[first] == ' ') ++first;
  while (end > first && field[end - 1] == ' ') --end;
  if (first == end) return 0;
  std::int64_t value = 0;
  for (std::size_t i = first; i < end; ++i) {
    if (!IsDecimalDigit(field[i])) return 0;
    value = value * 10 + (field[i] - '0');
    if (value > INT32_MAX) return 0;
  }
  ok = true;
  return static_cast<std::int32_t>(value);
}

std::int32_t ParseInteger(std::string_view text, bool& ok) {
  ok = false;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return 0;
  // Gathered as a magnitude wide enough that no text overflows it before the
  // range check: a number beyond the 32-bit range is no number.
  std::int64_t magnitude = 0;
  constexpr std::int64_t Limit = std::int64_t{INT32_MAX} + 1;
  for (; i < text.size(); ++i) {
    int digit = DigitValue(text[i], base);
    if (digit < 0) return 0;
    magnitude = magnitude * base + digit;
    if (magnitude > Limit) return 0;
  }
  if (!negative && magnitude == Limit) return 0;
  ok = true;
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::int64_t CountlessBlocks(const unsigned char* bytes, std::int64_t blocks, bool qwkMode, HeaderLayout layout,
                            std::int32_t& count) {
  if (layout == HeaderLayout::Standard)
    return qwkMode ? CountlessWith<StandardRules, true>(bytes, blocks, count)
                   : CountlessWith<StandardRules, false>(bytes, blocks, count);
  return qwkMode ? CountlessWith<DefaultRules, true>(bytes, blocks, count)
                 : CountlessWith<DefaultRules, false>(bytes, blocks, count);
}

void DecodeHeaderInto(const unsigned char* block, bool qwkMode, HeaderLayout layout, MessageHeader& header) {
  if (layout == HeaderLayout::Standard) {
    qwkMode ? DecodeWith<StandardRules, true>(block, header) : DecodeWith<StandardRules, false>(block, header);
  } else {
    qwkMode ? DecodeWith<DefaultRules, true>(block, header) : DecodeWith<DefaultRules, false>(block, header);
  }
}

// Bounded texts: the length-prefixed texts of single-byte characters that
// every layer stores names, commands and header fields in, with the a-to-z
// upper-casing they are compared by.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// The longest text: a command line, an environment value, a QMAIL.CFG line.
constexpr std::size_t MaxTextLength = 255;

// A length-prefixed text of single-byte characters with a declared maximum.
// Storing a longer text keeps its first Max characters.
template <std::size_t Max>
struct Text {
  static_assert(Max >= 1 && Max <= MaxTextLength, "texts hold at most 255 characters");
  std::array<char, Max> Chars{};  // the characters; only the first Length count
  std::size_t Length = 0;         // 0 to Max
  std::string_view View() const { return {Chars.data(), Length}; }
};

// Upper-cases a to z only; every other byte is returned unchanged.
constexpr char UpperChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when a and b differ at most in the case of a to z.
constexpr bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

// Replaces the text with the first Max characters of source.
template <std::size_t Max>
void Assign(Text<Max>& text, std::string_view source) {
  text.Length = source.size() < Max ? source.size() : Max;
  for (std::size_t i = 0; i < text.Length; ++i) text.Chars[i] = source[i];
}

// Appends as much of tail as fits; joining stops at the text's maximum.
template <std::size_t Max>
void Append(Text<Max>& text, std::string_view tail) {
  std::size_t room = Max - text.Length;
  std::size_t n = tail.size() < room ? tail.size() : room;
  for (std::size_t i = 0; i < n; ++i) text.Chars[text.Length + i] = tail[i];
  text.Length += n;
}

// Upper-cases the text in place (a to z only).
template <std::size_t Max>
void UpperCase(Text<Max>& text) {
  for (std::size_t i = 0; i < text.Length; ++i) text.Chars[i] = UpperChar(text.Chars[i]);
}

// Whether text is well-formed UTF-8 (shortest forms, no surrogates, at
// most U+10FFFF).
constexpr bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t extra = c < 0x80 ? 0 : c < 0xC2 ? 9 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : c < 0xF5 ? 3 : 9;
    if (extra == 9 || i + extra >= text.size() + (extra == 0 ? 1 : 0)) return false;
    for (std::size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    unsigned char d = extra > 0 ? static_cast<unsigned char>(text[i + 1]) : 0;
    if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90))
      return false;
    i += extra + 1;
  }
  return true;
}

// The text as a line of a report may show it: every control character
// becomes "?", so that no byte of a name from a packet can move the cursor,
// set a terminal's title or start an escape sequence. Controls are the
// codes 0 to 31 and 127, and the C1 codes 128 to 159: in a text that is
// UTF-8 those characters (two bytes each), in any other text those bytes.
inline std::string WithoutControls(std::string_view text) {
  bool utf8 = IsUtf8(text);
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c < 32 || c == 127 || (!utf8 && c >= 128 && c < 160)) {
      shown.push_back('?');
    } else if (utf8 && c == 0xC2 && next >= 0x80 && next < 0xA0) {
      shown.push_back('?');
      ++i;
    } else {
      shown.push_back(static_cast<char>(c));
    }
  }
  return shown;
}

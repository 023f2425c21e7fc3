// Bounded texts: the length-prefixed texts of single-byte characters that
// every layer stores names, commands and header fields in, with the a-to-z
// upper-casing they are compared by.
#pragma once

#include <array>
#include <cstddef>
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

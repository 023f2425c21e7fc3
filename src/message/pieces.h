// Fixed-size copies in whole pieces of 16, 8, 4, 2 and 1 bytes that do not
// overlap. The decoder copies a header field into the record this way and
// the header lines copy it out the same way, so every load of a field finds
// the one store that wrote those bytes and takes its bytes from it at once;
// an overlapping copy (two 16-byte moves for 25 bytes, as a compiler makes
// it) loads across two stores and waits until both have reached the cache.
#pragma once

#include <cstddef>
#include <cstring>

// The largest piece that fits first, then the rest the same way.
template <std::size_t Size>
inline void CopyInPieces(void* to, const void* from) {
  if constexpr (Size > 0) {
    constexpr std::size_t piece = Size >= 16 ? 16 : Size >= 8 ? 8 : Size >= 4 ? 4 : Size >= 2 ? 2 : 1;
    std::memcpy(to, from, piece);
    CopyInPieces<Size - piece>(static_cast<unsigned char*>(to) + piece, static_cast<const unsigned char*>(from) + piece);
  }
}

// How many bytes a text record's characters take with the padding before its
// length: a 25-character field is 32, a 5-character one 8. The decoder fills
// them all from the block and the header lines copy them all out, in two
// 16-byte pieces or one 8-byte piece instead of three or two; what lies past
// the text's length is written over by what follows it.
template <typename TextRecord>
constexpr std::size_t PaddedSize() {
  static_assert(offsetof(TextRecord, Chars) == 0 && offsetof(TextRecord, Length) >= sizeof(TextRecord::Chars),
                "the characters come first, and their padding runs up to the length");
  return offsetof(TextRecord, Length);
}

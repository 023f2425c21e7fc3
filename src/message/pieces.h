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

// Takes a fuzzed input apart from its front: numbers in a range, flags, and
// byte strings of a length the input chooses. Past the end every number is
// its range's low end and every string empty, so any input has a reading.
// The same reading serves libFuzzer and the regression replay (g++).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : Data(data), Size(size) {}

  std::size_t Remaining() const { return Size - At; }

  // A number from low to high (inclusive), from as few bytes as the range needs.
  std::int64_t Number(std::int64_t low, std::int64_t high) {
    std::uint64_t span = static_cast<std::uint64_t>(high - low);
    std::uint64_t value = 0;
    for (std::uint64_t seen = 0; seen < span && At < Size; seen = (seen << 8) | 0xFF) value = (value << 8) | Data[At++];
    if (span != UINT64_MAX) value %= span + 1;
    return low + static_cast<std::int64_t>(value);
  }

  bool Flag() { return Number(0, 1) == 1; }

  // Up to most bytes: a length byte pair first, then that many bytes.
  std::string_view Bytes(std::size_t most) {
    std::size_t length = static_cast<std::size_t>(Number(0, static_cast<std::int64_t>(most)));
    return Take(length);
  }

  // Everything that is left.
  std::string_view Rest() { return Take(Remaining()); }

 private:
  std::string_view Take(std::size_t length) {
    if (length > Remaining()) length = Remaining();
    std::string_view taken(reinterpret_cast<const char*>(Data + At), length);
    At += length;
    return taken;
  }

  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t At = 0;
};

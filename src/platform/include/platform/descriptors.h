// Writing to a file descriptor: the one loop every writer in the system
// (files, the output stream, the console, the terminal, the archivers and
// the command interpreter) sends its bytes through. It keeps no state and
// sets no pending error, so the tools use it too, and signal handlers may.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes all length bytes to the descriptor, at offset (or at its file
// position when offset is -1), looping on short writes and EINTR. Returns
// how many bytes went: fewer than length on a failure, with errno telling
// which, or set to 0 when the descriptor took nothing more. Async-signal-safe.
std::size_t WriteWhole(int descriptor, const void* bytes, std::size_t length, std::int64_t offset = -1);

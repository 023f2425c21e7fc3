// Files: names resolved against what exists, the message file of 128-byte
// blocks numbered from 0, and a text file read line by line (QMAIL.CFG).
// Failures set the pending error (errors.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text.h"

// Resolves a name component by component against what exists: an exact match,
// else the first entry (in byte order) that differs only in the case of a-z,
// else the component as given. Used for every open, create and delete.
// The result is written to out (NUL-terminated); returns its length.
constexpr std::size_t MaxPathLength = 4096;
std::size_t ResolveName(std::string_view name, std::array<char, MaxPathLength>& out);

// True when the two names reach one file: by device and inode when both
// exist, otherwise when the places they lead to (symbolic links followed,
// also to a file not there yet) are in one directory and their last
// components match ignoring the case of a to z (as they will once
// resolved). Names whose directories cannot be looked at are compared as
// resolved.
bool SameFile(std::string_view first, std::string_view second);

// Deletes the file; a failure sets the pending error.
void DeleteFile(std::string_view name);

// True when something (a file, a directory, a link) is there under the name
// as resolved; sets no error.
bool NameIsTaken(std::string_view name);

// The message file

constexpr int BlockSize = 128;
using MessageBlock = std::array<unsigned char, BlockSize>;

// Opens an existing regular file for reading and writing (never creates it,
// never blocks: a FIFO or a device is a failed open). A failure sets the
// pending error and leaves the file not open.
void OpenBlockFile(std::string_view name);
// Closes the message file; a failure sets the pending error.
void CloseBlockFile();
// True while the message file is open.
bool BlockFileIsOpen();
// Positions at byte 128*n; a position past the end is allowed.
void SeekBlock(std::int64_t n);
// The current byte position divided by 128.
std::int64_t BlockPosition();
// True exactly when the byte position equals the file's size.
bool AtEndOfFile();
// The file's size in bytes (writes past its end included).
std::int64_t BlockFileSize();
// Reads 128 bytes and advances one block; fewer than 128 left is error 100
// (the position then stands at the end of the file). A block that cannot be
// read is passed over too, so the next read is of the block after it.
// Returns false on failure.
bool ReadBlock(MessageBlock& block);
// Reads up to most whole blocks in place: points bytes at them inside the
// read-ahead and advances past them. Returns how many (at least 1), or 0 on
// a failure that a ReadBlock at this position would have had. The bytes stay
// valid until the next operation on the message file.
std::size_t ReadBlocks(std::int64_t most, const unsigned char*& bytes);
// Lets a reader of the blocks see them as the read-ahead takes them from the
// file, with no read of its own: watch is called with each stretch of whole
// blocks a fill brings (firstBlock the number of the first), and at once
// with the whole blocks the read-ahead holds when the watch begins. The
// bytes are valid only during the call. nullptr ends the watch.
using ReadAheadWatch = void (*)(std::int64_t firstBlock, const unsigned char* bytes, std::int64_t blocks);
void WatchReadAhead(ReadAheadWatch watch);
// Writes 128 bytes at the position and advances one block; short is 101.
bool WriteBlock(const MessageBlock& block);
// Makes sure name still reaches the open message file. When the file under
// name is gone or is another one, the open file's contents, every write
// included, go under name: a new file beside it, renamed over it. False
// when that cannot be done or the message file is not open.
bool WriteBackBlockFile(std::string_view name);

// A text file read line by line

struct TextInput {
  int Descriptor = -1;              // -1 when not open
  std::array<char, 4096> Buffer{};  // bytes read ahead
  std::size_t Start = 0;            // next unread byte in Buffer
  std::size_t Filled = 0;           // bytes valid in Buffer
  bool Ended = false;               // Ctrl-Z or the physical end was met
};

// Opens the file for reading from its first line (closing it first if it is
// open). Only a regular file opens, without blocking; a failure sets the
// pending error.
void OpenTextInput(TextInput& file, std::string_view name);
// Closes the file; closing one that is not open sets error 103.
void CloseTextInput(TextInput& file);
// True when no line is left: Ctrl-Z or the physical end of the file.
bool TextInputEnded(TextInput& file);
// Reads one line: it ends at CR, and an LF right after the CR is skipped;
// Ctrl-Z or the end of the file ends it too. At most 255 characters are kept,
// the rest of the line is skipped. Does nothing while an error is pending.
void ReadTextLine(TextInput& file, Text<MaxTextLength>& line);

// The message file of 128-byte blocks, the text file read line by line, and
// deleting a file. The message file is read through one large buffer, so a
// walk over it costs about as many system calls as copying it; a seek inside
// the buffered range costs none, and a write goes straight to the file while
// keeping the buffer true.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/buffers.h"
#include "platform/platform.h"
#include "platform_internal.h"
#include "system_calls.h"

namespace {

constexpr std::size_t ReadAhead = 256 * 1024;

struct BlockFileState {
  int Descriptor = -1;            // -1 when not open
  std::int64_t Size = 0;          // the file's size in bytes, kept up to date by writes
  std::int64_t Position = 0;      // byte position of the next read or write
  std::int64_t BufferStart = 0;   // file offset of Buffer[0]
  std::size_t BufferLength = 0;   // bytes of Buffer that hold file data
  unsigned char* Buffer = nullptr;  // ReadAhead bytes (RunBuffer), from the first open on
};
BlockFileState BlockFile;
ReadAheadWatch Watch = nullptr;  // shown each fill of the read-ahead

const char* Resolved(std::string_view name, std::array<char, MaxPathLength>& path) {
  ResolveName(name, path);
  return path.data();
}

// Fills the read-ahead from offset: one read, repeated only while less than
// a whole block has come. A read cut short by a bad spot further on thus
// ends the fill, and the bad block is met by a read of its own. Returns the
// bytes read, or -1 on a failure.
ssize_t FillFrom(int fd, unsigned char* into, std::size_t length, std::int64_t offset) {
  std::size_t done = 0;
  while (done < static_cast<std::size_t>(BlockSize)) {
    ssize_t n = SystemPread(fd, into + done, length - done, offset + static_cast<std::int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Why a file of this mode cannot be read as one, 0 when it can: only regular
// files can (a FIFO or a device would block or never end).
int NotARegularFile(mode_t mode) { return S_ISREG(mode) ? 0 : S_ISDIR(mode) ? EISDIR : EINVAL; }

// Opens an existing regular file without ever blocking in the open; a
// failure sets the pending error and gives -1.
int OpenExisting(std::string_view name, int flags, struct stat& st) {
  std::array<char, MaxPathLength> path;
  const char* resolved = Resolved(name, path);
  if (SystemStat(resolved, &st) == 0 && NotARegularFile(st.st_mode) != 0) {
    SetIoError(NotARegularFile(st.st_mode));
    return -1;
  }
  int fd = SystemOpen(resolved, flags | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    SetIoError(errno);
    return -1;
  }
  int failure = SystemFstat(fd, &st) != 0 ? errno : NotARegularFile(st.st_mode);
  if (failure == 0 && SystemControl(fd, F_SETFL, SystemControl(fd, F_GETFL) & ~O_NONBLOCK) != 0) failure = errno;
  if (failure != 0) {
    SystemClose(fd);
    SetIoError(failure);
    return -1;
  }
  return fd;
}

bool Buffered(std::int64_t offset, std::size_t length) {
  return offset >= BlockFile.BufferStart &&
         offset + static_cast<std::int64_t>(length) <=
             BlockFile.BufferStart + static_cast<std::int64_t>(BlockFile.BufferLength);
}

}  // namespace

void OpenBlockFile(std::string_view name) {
  if (BlockFile.Descriptor >= 0) CloseBlockFile();
  struct stat st;
  int fd = OpenExisting(name, O_RDWR, st);
  if (fd < 0) return;
  SystemAdvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (BlockFile.Buffer == nullptr) {
    // A file that fills the read-ahead fills the output buffer as much.
    if (st.st_size >= static_cast<off_t>(ReadAhead)) ExpectFullBuffers();
    BlockFile.Buffer = static_cast<unsigned char*>(RunBuffer(ReadAhead));
  }
  BlockFile.Descriptor = fd;
  BlockFile.Size = st.st_size;
  BlockFile.Position = 0;
  BlockFile.BufferStart = 0;
  BlockFile.BufferLength = 0;
  NoteChangesPending(false);
}

void CloseBlockFile() {
  if (BlockFile.Descriptor < 0) {
    SetIoError(ErrorFileNotOpen);
    return;
  }
  if (SystemClose(BlockFile.Descriptor) != 0) SetIoError(errno);
  BlockFile.Descriptor = -1;
  BlockFile.BufferLength = 0;
  NoteChangesPending(false);
  Watch = nullptr;
}

bool BlockFileIsOpen() { return BlockFile.Descriptor >= 0; }

namespace {

// True when path reaches the file the message file has open.
bool IsTheOpenFile(const char* path) {
  struct stat named, open;
  return SystemStat(path, &named) == 0 && SystemFstat(BlockFile.Descriptor, &open) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}

// Copies the whole open message file to fd; false on a failure.
bool CopyBlockFileTo(int fd) {
  unsigned char chunk[64 * 1024];
  for (std::int64_t at = 0; at < BlockFile.Size;) {
    ssize_t n = SystemPread(BlockFile.Descriptor, chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    std::size_t length = static_cast<std::size_t>(n);
    if (WriteFully(fd, chunk, length) != length) {
      TakeIoError();
      return false;
    }
    at += n;
  }
  return true;
}

}  // namespace

bool WriteBackBlockFile(std::string_view name) {
  if (BlockFile.Descriptor < 0) return false;
  std::array<char, MaxPathLength> path;
  ResolveName(name, path);
  if (IsTheOpenFile(path.data())) return true;
  char temporary[MaxPathLength + 8];
  std::snprintf(temporary, sizeof temporary, "%s.XXXXXX", path.data());
  int fd = SystemMakeTemporary(temporary, O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool done = SystemFstat(BlockFile.Descriptor, &st) == 0 && SystemChangeMode(fd, st.st_mode & 07777) == 0 &&
              CopyBlockFileTo(fd) && SystemSync(fd) == 0;
  done = SystemClose(fd) == 0 && done;
  done = done && SystemRename(temporary, path.data()) == 0;
  if (!done) SystemUnlink(temporary);
  return done;
}

void SeekBlock(std::int64_t n) {
  if (BlockFile.Descriptor < 0) {
    SetIoError(ErrorFileNotOpen);
    return;
  }
  if (n < 0) {
    SetIoError(EINVAL);
    return;
  }
  BlockFile.Position = n * BlockSize;
}

std::int64_t BlockPosition() {
  if (BlockFile.Descriptor < 0) {
    SetIoError(ErrorFileNotOpen);
    return 0;
  }
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(BlockFile.Position) / BlockSize);  // never negative
}

bool AtEndOfFile() {
  if (BlockFile.Descriptor < 0) {
    SetIoError(ErrorFileNotOpen);
    return true;
  }
  return BlockFile.Position == BlockFile.Size;
}

std::int64_t BlockFileSize() {
  if (BlockFile.Descriptor < 0) {
    SetIoError(ErrorFileNotOpen);
    return 0;
  }
  return BlockFile.Size;
}

namespace {

// The whole blocks, at most most of them, that the read-ahead holds from at
// on: they are consumed, and bytes points at the first.
std::size_t TakeBuffered(std::int64_t at, std::int64_t most, const unsigned char*& bytes) {
  std::int64_t offset = at - BlockFile.BufferStart;
  // Both are whole and the block lies in the read-ahead: no sign to divide.
  auto whole = static_cast<std::int64_t>((BlockFile.BufferLength - static_cast<std::size_t>(offset)) / BlockSize);
  std::int64_t count = whole < most ? whole : most;
  bytes = BlockFile.Buffer + offset;
  BlockFile.Position = at + count * BlockSize;
  return static_cast<std::size_t>(count);
}

// ReadBlocks where the next block is not in the read-ahead, or cannot be
// read at all. Kept out of line, so that the common case above costs a call
// with no saving of registers.
__attribute__((noinline)) std::size_t ReadBlocksFilling(std::int64_t most, const unsigned char*& bytes) {
  if (BlockFile.Descriptor < 0) {
    SetIoError(ErrorFileNotOpen);
    return 0;
  }
  std::int64_t at = BlockFile.Position;
  if (most < 1) return 0;
  if (at + BlockSize > BlockFile.Size) {
    // A part block (or nothing) is left: it is consumed, and the read fails.
    if (at < BlockFile.Size) BlockFile.Position = BlockFile.Size;
    SetIoError(ErrorShortRead);
    return 0;
  }
  if (!Buffered(at, BlockSize)) {
    ssize_t n = FillFrom(BlockFile.Descriptor, BlockFile.Buffer, ReadAhead, at);
    if (n < 0) {
      // This block is lost, and only this one: the next read is of the
      // block after it, so the walk stays in step with the file.
      SetIoError(errno);
      BlockFile.BufferLength = 0;
      BlockFile.Position = at + BlockSize;
      return 0;
    }
    BlockFile.BufferStart = at;
    BlockFile.BufferLength = static_cast<std::size_t>(n);
    if (n < BlockSize) {  // the file shrank under us
      SetIoError(ErrorShortRead);
      return 0;
    }
    if (Watch != nullptr) Watch(at / BlockSize, BlockFile.Buffer, n / BlockSize);
  }
  return TakeBuffered(at, most, bytes);
}

}  // namespace

std::size_t ReadBlocks(std::int64_t most, const unsigned char*& bytes) {
  // Most reads of a walk find their block in the read-ahead (which holds
  // only blocks of an open file): taken here at once.
  std::int64_t at = BlockFile.Position;
  if (most >= 1 && at + BlockSize <= BlockFile.Size && Buffered(at, BlockSize)) return TakeBuffered(at, most, bytes);
  return ReadBlocksFilling(most, bytes);
}

void WatchReadAhead(ReadAheadWatch watch) {
  Watch = watch;
  if (watch == nullptr || BlockFile.Descriptor < 0 || BlockFile.BufferLength < static_cast<std::size_t>(BlockSize))
    return;
  watch(BlockFile.BufferStart / BlockSize, BlockFile.Buffer,
        static_cast<std::int64_t>(BlockFile.BufferLength / BlockSize));
}

bool ReadBlock(MessageBlock& block) {
  const unsigned char* bytes = nullptr;
  if (ReadBlocks(1, bytes) == 0) return false;
  std::memcpy(block.data(), bytes, BlockSize);
  return true;
}

bool WriteBlock(const MessageBlock& block) {
  if (BlockFile.Descriptor < 0) {
    SetIoError(ErrorFileNotOpen);
    return false;
  }
  std::int64_t at = BlockFile.Position;
  std::size_t done = WriteFully(BlockFile.Descriptor, block.data(), BlockSize, at);
  // Keep the read-ahead true for whatever reached the file: the part of the
  // written bytes that lies in it.
  std::int64_t bufferEnd = BlockFile.BufferStart + static_cast<std::int64_t>(BlockFile.BufferLength);
  std::int64_t from = at > BlockFile.BufferStart ? at : BlockFile.BufferStart;
  std::int64_t to = at + static_cast<std::int64_t>(done) < bufferEnd ? at + static_cast<std::int64_t>(done) : bufferEnd;
  if (from < to)
    std::memcpy(BlockFile.Buffer + (from - BlockFile.BufferStart), block.data() + (from - at),
                static_cast<std::size_t>(to - from));
  if (at + static_cast<std::int64_t>(done) > BlockFile.Size) {
    BlockFile.Size = at + static_cast<std::int64_t>(done);
  }
  BlockFile.Position = at + static_cast<std::int64_t>(done);
  if (done > 0) NoteChangesPending(true);  // a break now must say where the changes are
  return done == BlockSize;
}

std::size_t WriteFully(int descriptor, const void* bytes, std::size_t length, std::int64_t offset) {
  std::size_t done = WriteWhole(descriptor, bytes, length, offset);
  if (done < length) SetIoError(errno != 0 ? errno : ErrorShortWrite);
  return done;
}

void DeleteFile(std::string_view name) {
  std::array<char, MaxPathLength> path;
  if (SystemUnlink(Resolved(name, path)) != 0) SetIoError(errno);
}

bool NameIsTaken(std::string_view name) {
  std::array<char, MaxPathLength> path;
  struct stat st {};
  return lstat(Resolved(name, path), &st) == 0;
}

// ---------------------------------------------------------------------------
// Text input
// ---------------------------------------------------------------------------

namespace {

constexpr char CtrlZ = 26;

// Makes at least one unread byte available; false at the physical end or on
// a failure (which is recorded).
bool FillText(TextInput& file) {
  if (file.Start < file.Filled) return true;
  if (file.Descriptor < 0) {
    SetIoError(ErrorFileNotOpen);
    return false;
  }
  for (;;) {
    ssize_t n = SystemRead(file.Descriptor, file.Buffer.data(), file.Buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetIoError(errno);
      return false;
    }
    file.Start = 0;
    file.Filled = static_cast<std::size_t>(n);
    return n > 0;
  }
}

}  // namespace

void OpenTextInput(TextInput& file, std::string_view name) {
  if (file.Descriptor >= 0) CloseTextInput(file);
  file = TextInput{};
  struct stat st;
  int fd = OpenExisting(name, O_RDONLY, st);
  if (fd < 0) return;
  file.Descriptor = fd;
}

void CloseTextInput(TextInput& file) {
  if (file.Descriptor < 0) {
    SetIoError(ErrorFileNotOpen);
    return;
  }
  if (SystemClose(file.Descriptor) != 0) SetIoError(errno);
  file.Descriptor = -1;
}

bool TextInputEnded(TextInput& file) {
  if (PendingIoError() != 0) return true;
  if (file.Ended) return true;
  if (!FillText(file)) {
    file.Ended = true;
    return true;
  }
  if (file.Buffer[file.Start] == CtrlZ) file.Ended = true;
  return file.Ended;
}

void ReadTextLine(TextInput& file, Text<MaxTextLength>& line) {
  line.Length = 0;
  if (PendingIoError() != 0) return;
  while (!file.Ended && FillText(file)) {
    char c = file.Buffer[file.Start];
    if (c == CtrlZ) {
      file.Ended = true;
      return;
    }
    ++file.Start;
    if (c == '\n') return;  // a Linux line end
    if (c == '\r') {
      if (FillText(file) && file.Buffer[file.Start] == '\n') ++file.Start;
      return;
    }
    if (line.Length < MaxTextLength) line.Chars[line.Length++] = c;
  }
  if (!file.Ended && PendingIoError() == 0) file.Ended = true;
}

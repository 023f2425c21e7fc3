// A stand-in for the disk under one file, loaded into a program with
// LD_PRELOAD: reads of that file fail with EIO where they start at a chosen
// offset, and reads that would run across it stop short of it, as a disk
// with a bad spot answers. Set in the environment:
//   ZIB_READ_FAULT_PROGRAM  the program it acts in (its short name)
//   ZIB_READ_FAULT_FILE     the last component of the file's name
//   ZIB_READ_FAULT_AT       the byte offset of the bad spot
//   ZIB_READ_FAULT_TIMES    how many reads fail there before it heals (1)
#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char* program_invocation_short_name;

namespace {

using PreadFunction = ssize_t (*)(int, void*, size_t, off_t);

int FailuresLeft = -1;  // -1 until the environment is read

// True when fd is the chosen file in the chosen program.
bool IsTheFile(int fd) {
  const char* program = std::getenv("ZIB_READ_FAULT_PROGRAM");
  const char* file = std::getenv("ZIB_READ_FAULT_FILE");
  if (program == nullptr || file == nullptr || std::strcmp(program, program_invocation_short_name) != 0)
    return false;
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  const char* last = std::strrchr(target, '/');
  return std::strcmp(last != nullptr ? last + 1 : target, file) == 0;
}

ssize_t FaultyRead(PreadFunction real, int fd, void* into, size_t length, off_t offset) {
  if (FailuresLeft < 0) {
    const char* times = std::getenv("ZIB_READ_FAULT_TIMES");
    FailuresLeft = times != nullptr ? std::atoi(times) : 1;
  }
  const char* at = std::getenv("ZIB_READ_FAULT_AT");
  if (FailuresLeft == 0 || at == nullptr || !IsTheFile(fd)) return real(fd, into, length, offset);
  off_t bad = static_cast<off_t>(std::atoll(at));
  if (offset == bad) {
    --FailuresLeft;
    errno = EIO;
    return -1;
  }
  if (offset < bad && offset + static_cast<off_t>(length) > bad) length = static_cast<size_t>(bad - offset);
  return real(fd, into, length, offset);
}

}  // namespace

extern "C" ssize_t pread(int fd, void* into, size_t length, off_t offset) {
  static PreadFunction real = reinterpret_cast<PreadFunction>(dlsym(RTLD_NEXT, "pread"));
  return FaultyRead(real, fd, into, length, offset);
}

extern "C" ssize_t pread64(int fd, void* into, size_t length, off_t offset) {
  static PreadFunction real = reinterpret_cast<PreadFunction>(dlsym(RTLD_NEXT, "pread64"));
  return FaultyRead(real, fd, into, length, offset);
}

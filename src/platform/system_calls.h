// The system calls behind the platform's routines: the message file and its
// write-back, the text input, the output stream, name resolution, every
// descriptor write, the terminal's keys, and the clock of the waits. The program gets
// the system's own calls, inline, so this seam costs it nothing. A build
// that defines ZIB_STAND_INS (the fuzz targets and their regression replay)
// declares them only and links definitions of its own, which keep files, the
// terminal and the clock in memory. Only src/platform/ and those stand-ins
// (tests/fuzz/stand_ins.cpp) include this.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#if defined(ZIB_STAND_INS)

int SystemOpen(const char* path, int flags, mode_t mode = 0);
int SystemClose(int fd);
int SystemFstat(int fd, struct stat* st);
int SystemStat(const char* path, struct stat* st);
int SystemLstat(const char* path, struct stat* st);
ssize_t SystemReadLink(const char* path, char* into, std::size_t length);
int SystemUnlink(const char* path);
int SystemRename(const char* from, const char* to);
int SystemMakeTemporary(char* pattern, int flags);
int SystemChangeMode(int fd, mode_t mode);
int SystemSync(int fd);
int SystemControl(int fd, int command, int argument = 0);
ssize_t SystemRead(int fd, void* into, std::size_t length);
ssize_t SystemWrite(int fd, const void* bytes, std::size_t length);
ssize_t SystemPread(int fd, void* into, std::size_t length, off_t offset);
ssize_t SystemPwrite(int fd, const void* bytes, std::size_t length, off_t offset);
int SystemAdvise(int fd, off_t offset, off_t length, int advice);
int SystemPoll(pollfd* fds, nfds_t count, int timeout);
DIR* SystemOpenDirectory(const char* path);
dirent* SystemReadDirectory(DIR* dir);
int SystemCloseDirectory(DIR* dir);
int SystemClock(timespec* now);
int SystemSleepUntil(const timespec* end);

#else

inline int SystemOpen(const char* path, int flags, mode_t mode = 0) { return open(path, flags, mode); }
inline int SystemClose(int fd) { return close(fd); }
inline int SystemFstat(int fd, struct stat* st) { return fstat(fd, st); }
inline int SystemStat(const char* path, struct stat* st) { return stat(path, st); }
inline int SystemLstat(const char* path, struct stat* st) { return lstat(path, st); }
inline ssize_t SystemReadLink(const char* path, char* into, std::size_t length) {
  return readlink(path, into, length);
}
inline int SystemUnlink(const char* path) { return unlink(path); }
inline int SystemRename(const char* from, const char* to) { return rename(from, to); }
inline int SystemMakeTemporary(char* pattern, int flags) { return mkostemp(pattern, flags); }
inline int SystemChangeMode(int fd, mode_t mode) { return fchmod(fd, mode); }
inline int SystemSync(int fd) { return fsync(fd); }
inline int SystemControl(int fd, int command, int argument = 0) { return fcntl(fd, command, argument); }
inline ssize_t SystemRead(int fd, void* into, std::size_t length) { return read(fd, into, length); }
inline ssize_t SystemWrite(int fd, const void* bytes, std::size_t length) { return write(fd, bytes, length); }
inline ssize_t SystemPread(int fd, void* into, std::size_t length, off_t offset) {
  return pread(fd, into, length, offset);
}
inline ssize_t SystemPwrite(int fd, const void* bytes, std::size_t length, off_t offset) {
  return pwrite(fd, bytes, length, offset);
}
inline int SystemAdvise(int fd, off_t offset, off_t length, int advice) {
  return posix_fadvise(fd, offset, length, advice);
}
inline int SystemPoll(pollfd* fds, nfds_t count, int timeout) { return poll(fds, count, timeout); }
inline DIR* SystemOpenDirectory(const char* path) { return opendir(path); }
inline dirent* SystemReadDirectory(DIR* dir) { return readdir(dir); }
inline int SystemCloseDirectory(DIR* dir) { return closedir(dir); }
// The monotonic clock the waits measure and sleep by.
inline int SystemClock(timespec* now) { return clock_gettime(CLOCK_MONOTONIC, now); }
inline int SystemSleepUntil(const timespec* end) {
  return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, end, nullptr);
}

#endif

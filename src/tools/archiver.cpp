// The reports, command-line rules and file routines of archiver.h. Reports
// are written with one write each, so that a line never interleaves with
// another program's output.
#include "archiver.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/descriptors.h"
#include "platform/files.h"

namespace {

const char* Name = "archiver";  // set once by main

}  // namespace

// Only the pointer is kept, so the string must outlive every later report.
void SetToolName(const char* name) { Name = name; }

const char* ToolName() { return Name; }

// Control characters are replaced before the CR LF is appended, so the line end itself survives.
void ReportFailure(std::string_view packet, std::string_view reason) {
  // The packet's name and the reason may hold names from the packet.
  std::string line = WithoutControls(std::string(Name) + ": " + std::string(packet) + ": " + std::string(reason)) + "\r\n";
  WriteAll(2, line.data(), line.size());
}

int ReportUsage(std::string_view usage) {
  std::string line = "usage: " + std::string(usage) + "\r\n";
  WriteAll(2, line.data(), line.size());
  return ExitUsage;
}

bool IsOption(std::string_view arg, char letter) {
  // The length test comes first, so both indexes are valid; "/dx" and a lone "-" are not options.
  return arg.size() == 2 && (arg[0] == '/' || arg[0] == '-') && UpperChar(arg[1]) == UpperChar(letter);
}

std::string_view LastComponent(std::string_view name) {
  std::size_t cut = name.find_last_of("/\\");
  // A name that ends in a separator gives an empty view.
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

std::string ResolvePath(std::string_view name) {
  // The buffer is shared by all calls; each result is copied out before the next call overwrites
  // it.
  static std::array<char, MaxPathLength> resolved;
  std::size_t length = ResolveName(name, resolved);
  return std::string(resolved.data(), length);
}

std::string SystemReason(int error) {
  if (error == ENOSPC) return "disk full (" + std::string(std::strerror(error)) + ")";
  return std::strerror(error);
}

bool WriteAll(int fd, const void* bytes, std::size_t length) {
  if (WriteWhole(fd, bytes, length) == length) return true;
  if (errno == 0) errno = EIO;  // the descriptor took nothing more
  return false;
}

ssize_t ReadFull(int fd, void* data, std::size_t length) {
  char* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = read(fd, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    // Bytes already read before the error are not reported to the caller.
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

mode_t CreationMode() {
  // umask can be read only by setting it, so the second call puts the old value back. A mask of
  // 022 gives 0644.
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool FinishFile(int fd) {
  bool ok = fsync(fd) == 0 || errno == EINVAL;  // EINVAL: a file system without fsync
  int saved = errno;
  // The descriptor is closed even when fsync failed, and the first error is the one errno keeps.
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  errno = saved;
  return ok;
}

bool CheckRoom(int fd, std::uint64_t size, std::string_view member, std::string_view packet) {
  struct statvfs fs;
  if (fstatvfs(fd, &fs) != 0 || fs.f_frsize == 0) return true;
  std::uint64_t free = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  std::uint64_t margin = (std::uint64_t{1} << 20) + size / 32;
  // Comparing size with free first keeps the unsigned subtraction from wrapping. A 64 MiB member
  // has a margin of 1 + 2 MiB, so it needs 67 MiB free.
  if (size <= free && free - size >= margin) return true;
  ReportFailure(packet, "not enough space for member " + std::string(member) + ": it takes " + std::to_string(size) +
                            " bytes, " + std::to_string(free) + " bytes are free");
  return false;
}

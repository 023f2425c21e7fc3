// Format detection, change targets and working directories (packetfiles.h).
// Nothing here reads more of a packet than its first bytes.
#include "packetfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "archiver.h"

namespace {

constexpr int SignatureLength = 7;
using Signature = std::array<unsigned char, SignatureLength>;

// ZIP: a local header, or the end record of an empty archive.
bool IsZip(const Signature& s, ssize_t n) {
  return n >= 4 && s[0] == 'P' && s[1] == 'K' && ((s[2] == 3 && s[3] == 4) || (s[2] == 5 && s[3] == 6));
}
// ARC: the mark byte and a method below 128 (0 is the end mark of an empty archive).
bool IsArc(const Signature& s, ssize_t n) { return n >= 2 && s[0] == 0x1A && s[1] < 0x80; }
// ARJ: the header id.
bool IsArj(const Signature& s, ssize_t n) { return n >= 2 && s[0] == 0x60 && s[1] == 0xEA; }
// LHA: "-lh?-" or "-lz?-" after the first header's two size bytes, at every level.
bool IsLha(const Signature& s, ssize_t n) {
  return n >= 7 && s[2] == '-' && s[3] == 'l' && (s[4] == 'h' || s[4] == 'z') && s[6] == '-';
}

struct FormatTest {
  bool (*Matches)(const Signature&, ssize_t);
  PacketFormat Format;
};
constexpr std::array<FormatTest, 4> FormatTests = {{
    {IsZip, PacketFormat::Zip}, {IsArj, PacketFormat::Arj}, {IsLha, PacketFormat::Lha}, {IsArc, PacketFormat::Arc},
}};

std::string DirectoryOf(const std::string& path) {
  std::size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

std::string BaseOf(const std::string& path) {
  std::size_t cut = path.rfind('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// "." and "..", which a directory listing holds besides the files.
bool IsDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The newest change time of the directory and the files directly in it,
// so that a directory a live run is still writing into never looks stale.
time_t NewestChange(int dirFd, const char* name) {
  struct stat st;
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return time(nullptr);
  time_t newest = st.st_mtime;
  int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    if (fd >= 0) close(fd);
    return newest;
  }
  while (dirent* entry = readdir(dir)) {
    if (IsDotEntry(entry->d_name)) continue;
    if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_mtime > newest) newest = st.st_mtime;
  }
  closedir(dir);
  return newest;
}

// Removes the directory name in dirFd and the files directly in it; only
// plain files and links are in a working directory, never subdirectories.
void RemoveTree(int dirFd, const char* name) {
  int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    unlinkat(dirFd, name, 0);  // a plain file left by an older run
    return;
  }
  if (DIR* dir = fdopendir(fd)) {
    while (dirent* entry = readdir(dir))
      if (!IsDotEntry(entry->d_name)) unlinkat(fd, entry->d_name, 0);
    closedir(dir);
  } else {
    close(fd);
  }
  unlinkat(dirFd, name, AT_REMOVEDIR);
}

// Removes the working directories of target that have not changed for a minute.
void ClearStaleWorkDirs(const std::string& directory, const std::string& prefix) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    if (fd >= 0) close(fd);
    return;
  }
  time_t now = time(nullptr);
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    // The prefix and exactly the six characters mkdtemp adds.
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) continue;
    if (now - NewestChange(fd, entry->d_name) > 60) RemoveTree(fd, entry->d_name);
  }
  closedir(dir);
}

}  // namespace

const char* FormatName(PacketFormat format) {
  switch (format) {
    case PacketFormat::Zip: return "ZIP";
    case PacketFormat::Arc: return "ARC";
    case PacketFormat::Arj: return "ARJ";
    case PacketFormat::Lha: return "LHA";
    case PacketFormat::Missing: break;
  }
  return "missing";
}

bool DetectFormat(const std::string& path, std::string_view packet, PacketFormat& format) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      format = PacketFormat::Missing;
      return true;
    }
    ReportFailure(packet, SystemReason(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    ReportFailure(packet, S_ISDIR(st.st_mode) ? "is a directory, not a packet" : "is not a regular file");
    return false;
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  Signature signature{};
  ssize_t n = fd < 0 ? -1 : ReadFull(fd, signature.data(), signature.size());
  int saved = errno;
  if (fd >= 0) close(fd);
  if (n < 0) {
    ReportFailure(packet, "cannot read the packet: " + SystemReason(saved));
    return false;
  }
  for (const FormatTest& test : FormatTests) {
    if (test.Matches(signature, n)) {
      format = test.Format;
      return true;
    }
  }
  ReportFailure(packet, "is not a ZIP archive (nor an ARC, ARJ or LHA archive)");
  return false;
}

bool ChangeTarget(const std::string& path, std::string_view packet, std::string& target) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    target = path;  // not a link (or missing: the caller reports that)
    return true;
  }
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    ReportFailure(packet, "is a symbolic link to a file that cannot be reached: " + SystemReason(errno));
    return false;
  }
  target = real;
  free(real);
  return true;
}

bool MakeWorkDir(const std::string& target, std::string_view packet, std::string_view what, std::string& work) {
  std::string directory = DirectoryOf(target);
  std::string prefix = "." + BaseOf(target) + "." + ToolName() + "-";
  ClearStaleWorkDirs(directory, prefix);
  work = directory + "/" + prefix + "XXXXXX";
  // Under a umask that takes the owner's own rights, the directory would
  // be of no use to the program working in it.
  bool made = mkdtemp(work.data()) != nullptr;
  if (!made || chmod(work.c_str(), S_IRWXU) != 0) {
    int error = errno;
    if (made) rmdir(work.c_str());
    work.clear();
    ReportFailure(packet, "cannot write " + std::string(what) + ": no working directory beside " + target + ": " +
                              SystemReason(error));
    return false;
  }
  return true;
}

void RemoveWorkDir(std::string& work) {
  if (work.empty()) return;
  RemoveTree(AT_FDCWD, work.c_str());
  work.clear();
}

bool CopyRest(int from, int to) {
  static std::array<char, 65536> buffer;
  for (;;) {
    ssize_t n = ReadFull(from, buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(n))) return false;
  }
}

bool PlaceFile(const std::string& from, const std::string& target, mode_t mode, Durability durability,
               std::string_view packet, std::string_view what) {
  int fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    if (fchmod(fd, mode) != 0) error = errno;
    bool closed = durability == Durability::Synced ? FinishFile(fd) : close(fd) == 0;
    if (!closed && error == 0) error = errno;
  }
  if (error == 0 && rename(from.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) ReportFailure(packet, "cannot write " + std::string(what) + ": " + SystemReason(error));
  return error == 0;
}

namespace {

// Whether the files hold the same bytes; false also when one cannot be read.
bool SameBytes(int a, int b) {
  static std::array<char, 65536> left, right;
  for (;;) {
    ssize_t n = ReadFull(a, left.data(), left.size());
    ssize_t m = ReadFull(b, right.data(), right.size());
    if (n < 0 || n != m) return false;
    if (n == 0) return true;
    if (std::memcmp(left.data(), right.data(), static_cast<std::size_t>(n)) != 0) return false;
  }
}

// 1: target holds other bytes than from (or cannot be read to tell), 0: the
// same bytes or no file at all.
bool DiffersFromExisting(const std::string& from, const std::string& target) {
  int existing = open(target.c_str(), O_RDONLY | O_CLOEXEC);
  if (existing < 0) return errno != ENOENT;
  int extracted = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat a, b;
  bool differs = extracted < 0 || fstat(existing, &a) != 0 || fstat(extracted, &b) != 0 || a.st_size != b.st_size ||
                 !SameBytes(existing, extracted);
  close(existing);
  if (extracted >= 0) close(extracted);
  return differs;
}

}  // namespace

bool PlaceExtracted(const std::string& from, const std::string& target, std::string_view shown,
                    std::string_view packet) {
  // Before anything reads it: a temporary file made under the umask 777
  // has mode 000, which only root could open.
  mode_t mode = CreationMode() | S_IRUSR | S_IWUSR;
  int modeError = chmod(from.c_str(), mode) == 0 ? 0 : errno;
  if (DiffersFromExisting(from, target)) {
    ReportFailure(packet, std::string(shown) + " is already here and differs from the one in " + std::string(packet) +
                              "; add it to the packet or move it away first.");
    return false;
  }
  // Its mode is set and nothing is to be synced: it only takes its name.
  int error = modeError != 0 ? modeError : rename(from.c_str(), target.c_str()) == 0 ? 0 : errno;
  if (error != 0) ReportFailure(packet, "cannot write " + target + ": " + SystemReason(error));
  return error == 0;
}

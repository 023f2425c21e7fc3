// File names as the old file system matched them: without regard to the case
// of a to z. Each component of a name is resolved against what exists, so
// "qmail.cfg" is found for QMAIL.CFG and OUT.TXT is created for out.txt only
// when no other spelling exists. Two names are told to be one file the same
// way.
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "system_calls.h"

namespace {

// The spelling of component inside directory: exact, else the first entry in
// byte order that differs only in case, else component itself.
std::string ResolveComponent(const std::string& directory, std::string_view component) {
  std::string exact = directory + std::string(component);
  struct stat st;
  if (SystemLstat(exact.c_str(), &st) == 0) return std::string(component);
  DIR* dir = SystemOpenDirectory(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return std::string(component);
  std::string best;
  bool found = false;
  while (dirent* entry = SystemReadDirectory(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (SameIgnoringCase(name, component) && (!found || name < best)) {
      best = std::string(name);
      found = true;
    }
  }
  SystemCloseDirectory(dir);
  return found ? best : std::string(component);
}

}  // namespace

std::size_t ResolveName(std::string_view name, std::array<char, MaxPathLength>& out) {
  std::string resolved;
  std::size_t start = 0;
  if (!name.empty() && name[0] == '/') {
    resolved = "/";
    start = 1;
  }
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view component = name.substr(start, end - start);
    bool last = end == name.size();
    if (component.empty() || component == "." || component == "..") {
      resolved += std::string(component);
    } else {
      resolved += ResolveComponent(resolved, component);
    }
    if (!last) resolved += '/';
    start = end + 1;
  }
  std::size_t length = resolved.size() < MaxPathLength - 1 ? resolved.size() : MaxPathLength - 1;
  std::memcpy(out.data(), resolved.data(), length);
  out[length] = '\0';
  return length;
}

namespace {

// The directory part of a resolved name ("." when it has none) and its last
// component.
void SplitName(const char* resolved, std::string& directory, std::string& last) {
  std::string_view name = resolved;
  std::size_t slash = name.rfind('/');
  directory = slash == std::string_view::npos ? std::string(".") : std::string(name.substr(0, slash + 1));
  last = slash == std::string_view::npos ? std::string(name) : std::string(name.substr(slash + 1));
}

// Where a chain of symbolic links leads, also when its end does not exist
// yet (a file created through the link would be made there).
std::string LinkEnd(std::string path) {
  for (int links = 0; links < 16; ++links) {
    struct stat st;
    if (SystemLstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char target[MaxPathLength];
    ssize_t n = SystemReadLink(path.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof target) return path;
    std::string next(target, static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    path = next;
  }
  return path;
}

}  // namespace

bool SameFile(std::string_view first, std::string_view second) {
  std::array<char, MaxPathLength> a, b;
  ResolveName(first, a);
  ResolveName(second, b);
  struct stat sa, sb;
  bool firstExists = SystemStat(a.data(), &sa) == 0, secondExists = SystemStat(b.data(), &sb) == 0;
  if (firstExists && secondExists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (firstExists != secondExists) return false;
  std::string endA = LinkEnd(a.data()), endB = LinkEnd(b.data());
  std::string directoryA, lastA, directoryB, lastB;
  SplitName(endA.c_str(), directoryA, lastA);
  SplitName(endB.c_str(), directoryB, lastB);
  if (SystemStat(directoryA.c_str(), &sa) != 0 || SystemStat(directoryB.c_str(), &sb) != 0) return endA == endB;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && SameIgnoringCase(lastA, lastB);
}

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

}  // namespace

bool SameFile(std::string_view first, std::string_view second) {
  std::array<char, MaxPathLength> a, b;
  ResolveName(first, a);
  ResolveName(second, b);
  struct stat sa, sb;
  bool firstExists = SystemStat(a.data(), &sa) == 0, secondExists = SystemStat(b.data(), &sb) == 0;
  if (firstExists && secondExists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (firstExists != secondExists) return false;
  std::string directoryA, lastA, directoryB, lastB;
  SplitName(a.data(), directoryA, lastA);
  SplitName(b.data(), directoryB, lastB);
  if (SystemStat(directoryA.c_str(), &sa) != 0 || SystemStat(directoryB.c_str(), &sb) != 0)
    return std::strcmp(a.data(), b.data()) == 0;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && SameIgnoringCase(lastA, lastB);
}

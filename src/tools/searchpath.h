// The absolute entries of PATH, in order: the directories where zibcmd looks
// for a command word and the archivers for arc and arj. Empty and relative
// entries are left out, since they would mean the current directory (the
// packet's, or wherever the run happens to be).
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

inline std::vector<std::string> AbsolutePathEntries(std::string_view fallback) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : fallback;
  std::vector<std::string> dirs;
  while (!rest.empty()) {
    std::size_t colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    if (!entry.empty() && entry[0] == '/') dirs.emplace_back(entry);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return dirs;
}

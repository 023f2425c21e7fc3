// The entry point of the tools' program file, which is zibcmd, pkxarc or
// pkarc by the name it was started under.
#include "programs.h"

#include "platform/text.h"

namespace {

// The last component of path, less a ".EXE", ".COM" or ".BAT" in any case.
std::string_view Stem(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  for (std::string_view ext : {".EXE", ".COM", ".BAT"}) {
    if (path.size() > ext.size() && SameIgnoringCase(path.substr(path.size() - ext.size()), ext))
      return path.substr(0, path.size() - ext.size());
  }
  return path;
}

}  // namespace

int RunProgramNamed(std::string_view path, int argc, char** argv) {
  std::string_view stem = Stem(path);
  if (SameIgnoringCase(stem, "pkxarc")) return PkxarcMain(argc, argv);
  if (SameIgnoringCase(stem, "pkarc")) return PkarcMain(argc, argv);
  return ZibcmdMain(argc, argv);
}

int main(int argc, char** argv) { return RunProgramNamed(argc > 0 ? argv[0] : "", argc, argv); }

// The entry point of the tools' program file, which is zibcmd, pkxarc or
// pkarc by the name it was started under.
#include "programs.h"

#include "platform/text.h"

std::string_view WithoutProgramExtension(std::string_view word) {
  for (std::string_view ext : {".EXE", ".COM", ".BAT"}) {
    if (word.size() > ext.size() && SameIgnoringCase(word.substr(word.size() - ext.size()), ext))
      return word.substr(0, word.size() - ext.size());
  }
  return {};
}

int RunProgramNamed(std::string_view path, int argc, char** argv) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string_view stem = WithoutProgramExtension(name);
  if (stem.empty()) stem = name;
  if (SameIgnoringCase(stem, "pkxarc")) return PkxarcMain(argc, argv);
  if (SameIgnoringCase(stem, "pkarc")) return PkarcMain(argc, argv);
  return ZibcmdMain(argc, argv);
}

int main(int argc, char** argv) { return RunProgramNamed(argc > 0 ? argv[0] : "", argc, argv); }

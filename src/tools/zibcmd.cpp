// zibcmd: the command interpreter that COMSPEC names. "zibcmd /C WORDS"
// (one argument, or the words as separate arguments) runs the command WORDS
// names directly, its arguments split at blanks, with no shell in between,
// so no character of a file name is ever interpreted. A command word with no
// "/" is looked for, ignoring case, in zibcmd's own directory and then in
// each absolute PATH directory, never in the current directory; a
// directory is read only when neither the word as written nor the word in
// lower case names a program there. The exit
// status is the command's. A command that is this program file itself (the
// archivers installed beside zibcmd are other names of it) runs in this
// process, as a fresh start of it would: a second start of the same file
// (its process image, the loader, the C library's start-up) cost about a
// tenth of a small packet's whole job.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/descriptors.h"
#include "platform/text.h"
#include "programs.h"
#include "searchpath.h"

namespace {

constexpr int ExitNotFound = 1;     // "Bad command or file name"
constexpr int ExitCannotRun = 126;  // found, but the system would not start it

// One line on standard error; a program's name may come from a packet's
// command line, so its control characters are shown as "?".
void WriteLine(std::string_view text) {
  std::string line = WithoutControls(text) + "\r\n";
  WriteWhole(2, line.data(), line.size());
}

// The words of the command line: all arguments joined with blanks, split
// at every run of characters up to code 32, as a DOS command tail was.
std::vector<std::string> Words(int argc, char** argv) {
  std::vector<std::string> words;
  std::string word;
  for (int i = 1; i < argc; ++i) {
    for (const char* p = argv[i];; ++p) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c > 32) {
        word += static_cast<char>(c);
        continue;
      }
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (c == 0) break;
    }
  }
  return words;
}

bool IsRunnable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string LowerCase(std::string_view word) {
  std::string lower(word);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The program for word in directory: the exact name, else the name in lower
// case (as Linux programs are named; both found without reading the
// directory), else the first entry in byte order equal to it ignoring case,
// else the same for the word without a DOS program extension. Empty when
// none is runnable.
std::string FindInDirectory(const std::string& directory, std::string_view word) {
  std::string_view stem = WithoutProgramExtension(word);
  std::string exact = directory + "/" + std::string(word);
  if (IsRunnable(exact)) return exact;
  std::string lower = directory + "/" + LowerCase(word);
  if (lower != exact && IsRunnable(lower)) return lower;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return {};
  std::vector<std::string> spellings, stems;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (SameIgnoringCase(name, word)) spellings.emplace_back(name);
    else if (!stem.empty() && SameIgnoringCase(name, stem)) stems.emplace_back(name);
  }
  closedir(dir);
  std::sort(spellings.begin(), spellings.end());
  std::sort(stems.begin(), stems.end());
  spellings.insert(spellings.end(), stems.begin(), stems.end());
  for (const std::string& name : spellings) {
    std::string path = directory + "/" + name;
    if (IsRunnable(path)) return path;
  }
  return {};
}

// zibcmd's own directory: the installed programs sit side by side.
std::string OwnDirectory() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(n));
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

// The directories searched for a command word, in order. Empty and relative
// PATH entries are left out: they would mean the current directory.
std::vector<std::string> SearchDirectories() {
  std::vector<std::string> dirs;
  std::string own = OwnDirectory();
  if (!own.empty()) dirs.push_back(own);
  for (std::string& dir : AbsolutePathEntries("")) dirs.push_back(std::move(dir));
  return dirs;
}

std::string FindCommand(const std::string& word) {
  if (word.find('/') != std::string::npos) return word;
  for (const std::string& dir : SearchDirectories()) {
    std::string found = FindInDirectory(dir, word);
    if (!found.empty()) return found;
  }
  return {};
}

// True when path names the very file this program was started from.
bool IsThisProgram(const std::string& path) {
  struct stat found, self;
  return stat(path.c_str(), &found) == 0 && stat("/proc/self/exe", &self) == 0 && found.st_dev == self.st_dev &&
         found.st_ino == self.st_ino;
}

}  // namespace

int ZibcmdMain(int argc, char** argv) {
  std::vector<std::string> words = Words(argc, argv);
  if (words.empty() || !SameIgnoringCase(words[0], "/C")) {
    WriteLine("usage: zibcmd /C command [arguments]");
    return 2;
  }
  if (words.size() == 1) return 0;  // an empty command does nothing
  std::string program = FindCommand(words[1]);
  if (program.empty()) {
    WriteLine("Bad command or file name");
    return ExitNotFound;
  }
  std::vector<char*> args;
  args.push_back(program.data());
  for (std::size_t i = 2; i < words.size(); ++i) args.push_back(words[i].data());
  args.push_back(nullptr);
  // Nothing of this run is left to undo: no file is open, no signal is
  // caught, nothing is written yet.
  if (IsThisProgram(program)) return RunProgramNamed(program, static_cast<int>(args.size() - 1), args.data());
  execv(program.c_str(), args.data());
  // A path given with "/" that names nothing is as unknown as a lost word;
  // a file that is there but will not start (say, a script whose
  // interpreter is missing) is reported with the system's reason.
  int error = errno;
  struct stat st;
  if ((error == ENOENT || error == ENOTDIR) && stat(program.c_str(), &st) != 0) {
    WriteLine("Bad command or file name");
    return ExitNotFound;
  }
  WriteLine("zibcmd: cannot run " + program + ": " + std::strerror(error));
  return ExitCannotRun;
}

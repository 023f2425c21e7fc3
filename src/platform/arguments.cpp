// The command line and the environment as the program sees them: the process
// arguments joined with single blanks form the command tail, and an argument
// is a run of characters above code 32 in it, so there is no quoting.
#include <string>

#include "platform/platform.h"

extern char** environ;

namespace {

std::string CommandTail;  // the arguments joined with single blanks

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

void InitArguments(int argc, char** argv) {
  CommandTail.clear();
  for (int i = 1; i < argc; ++i) {
    if (i > 1) CommandTail += ' ';
    CommandTail += argv[i];
  }
}

int ArgumentCount() {
  int count = 0;
  for (std::size_t i = 0; i < CommandTail.size(); ++i) {
    if (!IsBlank(CommandTail[i]) && (i == 0 || IsBlank(CommandTail[i - 1]))) ++count;
  }
  return count;
}

std::string_view Argument(int n) {
  std::string_view tail = CommandTail;
  int seen = 0;
  std::size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && IsBlank(tail[i])) ++i;
    std::size_t start = i;
    while (i < tail.size() && !IsBlank(tail[i])) ++i;
    if (i > start && ++seen == n) return tail.substr(start, i - start);
  }
  return {};
}

bool EnvironmentEntry(int n, std::string_view& entry) {
  if (environ == nullptr || n < 0) return false;
  for (int i = 0; i < n; ++i)
    if (environ[i] == nullptr) return false;
  if (environ[n] == nullptr) return false;
  entry = environ[n];
  return true;
}

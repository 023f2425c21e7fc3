// RunTool (toolrun.h) on posix_spawnp. A program that keeps writing (arc
// repeats an unanswerable question for ever) is stopped once it has written
// a megabyte; what it wrote last is what the report shows.
#include "toolrun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "archiver.h"

extern char** environ;

namespace {

constexpr std::size_t OutputLimit = 1 << 20;  // bytes a tool may write before it is stopped
constexpr std::size_t ShownLength = 240;      // characters of its output a report shows

bool Excluded(std::string_view entry) {
  for (std::string_view name : {"ARJ_SW=", "ARCTEMP=", "TMPDIR="})
    if (entry.substr(0, name.size()) == name) return true;
  return false;
}

// Our environment without the tools' own settings, then theirs: temporary
// files in the working directory, the tool's current directory.
std::vector<std::string> ToolEnvironment() {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e)
    if (!Excluded(*e)) entries.emplace_back(*e);
  entries.push_back("ARCTEMP=./");
  entries.push_back("TMPDIR=.");
  return entries;
}

// The output as one line: control characters and runs of blanks become
// one blank, the banner arj always prints is left out, and only the last
// ShownLength characters are kept.
std::string Condensed(const std::string& output) {
  std::string line;
  std::size_t start = 0;
  std::string_view text = output;
  if (text.substr(0, 5) == "ARJ32" || text.substr(0, 4) == "ARJ ") start = text.find('\n');
  for (std::size_t i = start == std::string_view::npos ? text.size() : start; i < text.size(); ++i) {
    char c = static_cast<unsigned char>(text[i]) < 32 ? ' ' : text[i];
    if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
    line.push_back(c);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (line.size() > ShownLength) line = "..." + line.substr(line.size() - ShownLength);
  return line;
}

// Reads the tool's output to its end, keeping the last OutputLimit bytes
// at most; stops the tool when it writes more than that.
void CollectOutput(int fd, pid_t pid, std::string& output) {
  std::array<char, 4096> buffer;
  std::size_t total = 0;
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
    output.append(buffer.data(), static_cast<std::size_t>(n));
    if (output.size() > 2 * ShownLength * 8) output.erase(0, output.size() - ShownLength * 8);
    if (total > OutputLimit) kill(pid, SIGKILL);
  }
}

// Starts the tool; its pid, or -1 with errno set. The file size limit is
// ours only for the moment of the start, and the tool's from then on.
pid_t StartTool(std::vector<char*>& argv, const std::string& dir, int outFd, std::uint64_t fileSizeLimit) {
  std::vector<std::string> environment = ToolEnvironment();
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, outFd, 2);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  rlimit saved{};
  bool limited = fileSizeLimit != NoFileSizeLimit && getrlimit(RLIMIT_FSIZE, &saved) == 0;
  if (limited) {
    rlimit bound = saved;
    if (bound.rlim_max == RLIM_INFINITY || fileSizeLimit < bound.rlim_max) bound.rlim_cur = fileSizeLimit;
    limited = setrlimit(RLIMIT_FSIZE, &bound) == 0;
  }
  pid_t pid = -1;
  int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  if (limited) setrlimit(RLIMIT_FSIZE, &saved);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  errno = error;
  return error == 0 ? pid : -1;
}

}  // namespace

bool RunTool(const ToolArguments& arguments, std::string_view name, const std::string& dir,
             std::string_view packet, std::string_view doing, std::uint64_t fileSizeLimit) {
  std::vector<char*> argv;
  for (const char* argument : arguments)
    if (argument != nullptr) argv.push_back(const_cast<char*>(argument));
  std::string extra(name);
  if (!extra.empty()) argv.push_back(extra.data());
  argv.push_back(nullptr);
  std::string program = arguments[0];
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    ReportFailure(packet, "cannot run " + program + ": " + SystemReason(errno));
    return false;
  }
  pid_t pid = StartTool(argv, dir, pipeFds[1], fileSizeLimit);
  int startError = errno;
  close(pipeFds[1]);
  std::string output;
  if (pid > 0) CollectOutput(pipeFds[0], pid, output);
  close(pipeFds[0]);
  if (pid < 0) {
    ReportFailure(packet, "cannot run " + program + " (Debian package " + program + "): " + SystemReason(startError));
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  std::string how = WIFEXITED(status)                 ? "exit status " + std::to_string(WEXITSTATUS(status))
                    : WTERMSIG(status) == SIGXFSZ ? "it wrote more than " + std::to_string(fileSizeLimit) + " bytes"
                                                  : "stopped by signal " + std::to_string(WTERMSIG(status));
  std::string said = Condensed(output);
  ReportFailure(packet, program + " failed " + std::string(doing) + " (" + how + ")" + (said.empty() ? "" : ": " + said));
  return false;
}

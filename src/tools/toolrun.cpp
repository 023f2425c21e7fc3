// RunTool (toolrun.h) on fork and execve. A program that keeps writing (arc
// repeats an unanswerable question for ever) is stopped once it has written
// a megabyte, and one that runs past its time limit (arj can loop without a
// word) is stopped then; what it wrote last is what the report shows. The
// program runs in a process group of its own, which is ended with it, and
// it gets SIGKILL when the archiver that started it ends.
#include "toolrun.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archiver.h"
#include "searchpath.h"

extern char** environ;

namespace {

constexpr std::size_t OutputLimit = 1 << 20;  // bytes a tool may write before it is stopped
constexpr std::size_t ShownLength = 240;      // characters of its output a report shows
constexpr std::uint64_t BaseSeconds = 30;     // the time limit of a run, before its share per MiB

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

// The directories a program is looked for in: the absolute PATH entries
// (the system's default path when there is no PATH). Empty and relative
// entries are left out: they would find a file of that name beside the
// packet, or wherever the run happens to be.
std::vector<std::string> SearchDirectories() { return AbsolutePathEntries("/bin:/usr/bin"); }

// The program's file; empty, with errno set, when no search directory holds it.
std::string FindProgram(const std::string& program) {
  int error = ENOENT;
  for (const std::string& dir : SearchDirectories()) {
    std::string path = dir + "/" + program;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (access(path.c_str(), X_OK) == 0) return path;
    error = EACCES;
  }
  errno = error;
  return {};
}

// How long the tool may take: half a minute, and two more seconds for every
// MiB it is handed (the files in its working directory) and may write.
int TimeLimitSeconds(const std::string& dir, std::uint64_t fileSizeLimit) {
  std::uint64_t bytes = fileSizeLimit != NoFileSizeLimit ? fileSizeLimit : 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      struct stat st;
      if (fstatat(dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        bytes += static_cast<std::uint64_t>(st.st_size);
    }
    closedir(d);
  }
  std::uint64_t seconds = BaseSeconds + 2 * (bytes >> 20);
  return seconds > INT_MAX / 1000 ? INT_MAX / 1000 : static_cast<int>(seconds);
}

// Milliseconds of the monotonic clock.
std::int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reads the tool's output to its end, keeping the last bytes of it only,
// and waits for the tool to end; ends the tool's process group when it
// writes more than OutputLimit or runs past its time limit (timedOut then
// set). A tool may close its output and go on running, so its end is
// watched through a process descriptor; once it has ended, what it left
// running ends too, and its output is read to the end. On a kernel without
// process descriptors the wait after the output ends has no limit.
void CollectOutput(int fd, pid_t pid, int limitSeconds, std::string& output, bool& timedOut) {
  std::array<char, 4096> buffer;
  std::size_t total = 0;
  std::int64_t deadline = NowMs() + std::int64_t{limitSeconds} * 1000;
  int endFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));  // readable once the tool has ended
  bool reading = true;
  while (reading || endFd >= 0) {
    std::int64_t left = deadline - NowMs();
    if (left <= 0) {
      timedOut = true;
      kill(-pid, SIGKILL);
      break;
    }
    std::array<pollfd, 2> waits = {{{reading ? fd : -1, POLLIN, 0}, {endFd, POLLIN, 0}}};
    int ready = poll(waits.data(), waits.size(), static_cast<int>(left < 60000 ? left : 60000));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (waits[1].revents != 0) {
      kill(-pid, SIGKILL);
      close(endFd);
      endFd = -1;
    }
    if (!reading || waits[0].revents == 0) continue;
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      reading = false;
      continue;
    }
    total += static_cast<std::size_t>(n);
    output.append(buffer.data(), static_cast<std::size_t>(n));
    if (output.size() > 2 * ShownLength * 8) output.erase(0, output.size() - ShownLength * 8);
    if (total > OutputLimit) kill(-pid, SIGKILL);
  }
  if (endFd >= 0) close(endFd);
}

// The child's side of StartTool; never returns. A failure before the
// program starts is written to report as its errno.
[[noreturn]] void BecomeTool(const std::string& path, char** argv, char** envp, const std::string& dir, int outFd,
                             std::uint64_t fileSizeLimit, pid_t parent, int report) {
  // Ended with the archiver: the system sends SIGKILL when the archiver
  // ends, however it ends; an archiver that ended before this line is
  // caught by the parent check.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  setsid();  // no terminal to ask on, and a process group of its own
  // Its files stay in the private working directory, and the owner must be
  // able to read and write them whatever the user's umask (the archiver
  // gives the extracted file its final mode).
  umask(077);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGQUIT}) signal(sig, SIG_DFL);
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);  // dup2 gives fd 0 without the flag
  bool ok = in >= 0 && dup2(in, 0) == 0 && dup2(outFd, 1) == 1 && dup2(outFd, 2) == 2 && chdir(dir.c_str()) == 0;
  if (ok && fileSizeLimit != NoFileSizeLimit) {
    rlimit bound{};
    ok = getrlimit(RLIMIT_FSIZE, &bound) == 0;
    if (ok && (bound.rlim_max == RLIM_INFINITY || fileSizeLimit < bound.rlim_max)) bound.rlim_cur = fileSizeLimit;
    ok = ok && setrlimit(RLIMIT_FSIZE, &bound) == 0;
  }
  if (ok) execve(path.c_str(), argv, envp);
  int error = errno;
  ssize_t written = write(report, &error, sizeof error);
  (void)written;
  _exit(127);
}

// Starts the tool; its pid, or -1 with errno set.
pid_t StartTool(const std::string& path, std::vector<char*>& argv, const std::string& dir, int outFd,
                std::uint64_t fileSizeLimit) {
  std::vector<std::string> environment = ToolEnvironment();
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) BecomeTool(path, argv.data(), envp.data(), dir, outFd, fileSizeLimit, parent, report[1]);
  int error = errno;
  close(report[1]);
  if (pid > 0) {
    int childError = 0;
    ssize_t n;
    while ((n = read(report[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof childError)) {  // it never started
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      pid = -1;
      error = childError;
    }
  }
  close(report[0]);
  errno = error;
  return pid;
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
  std::string path = FindProgram(program);
  if (path.empty()) {
    ReportFailure(packet, "cannot run " + program + " (Debian package " + program + "): " + SystemReason(errno));
    return false;
  }
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    ReportFailure(packet, "cannot run " + program + ": " + SystemReason(errno));
    return false;
  }
  int limitSeconds = TimeLimitSeconds(dir, fileSizeLimit);
  pid_t pid = StartTool(path, argv, dir, pipeFds[1], fileSizeLimit);
  int startError = errno;
  close(pipeFds[1]);
  std::string output;
  bool timedOut = false;
  if (pid > 0) CollectOutput(pipeFds[0], pid, limitSeconds, output, timedOut);
  close(pipeFds[0]);
  if (pid < 0) {
    ReportFailure(packet, "cannot run " + program + " (Debian package " + program + "): " + SystemReason(startError));
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  kill(-pid, SIGKILL);  // anything the tool started and left behind ends with it
  if (!timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  std::string how = timedOut ? "it ran longer than " + std::to_string(limitSeconds) + " seconds"
                    : WIFEXITED(status)                 ? "exit status " + std::to_string(WEXITSTATUS(status))
                    : WTERMSIG(status) == SIGXFSZ ? "it wrote more than " + std::to_string(fileSizeLimit) + " bytes"
                                                  : "stopped by signal " + std::to_string(WTERMSIG(status));
  std::string said = Condensed(output);
  ReportFailure(packet, program + " failed " + std::string(doing) + " (" + how + ")" + (said.empty() ? "" : ": " + said));
  return false;
}

// Running a command: the command interpreter started with posix_spawn, the
// command tail as its one argument, standard input from /dev/null, and its
// standard output and standard error read back through one pipe and written
// through the console's standard-output path as they arrive, so that what
// an archiver prints lands on the screen where it would have. The terminal
// is in its normal mode while the command runs.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/platform.h"
#include "platform_internal.h"

extern char** environ;

namespace {

constexpr std::size_t MaxTail = 126;  // what the old command tail could hold

// A pipe whose ends are close-on-exec and above the standard descriptors, so
// that the child's dup2 onto 1 and 2 never meets the pipe's own numbers.
bool MakeOutputPipe(int ends[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    if (ends[i] > 2) continue;
    int moved = fcntl(ends[i], F_DUPFD_CLOEXEC, 3);
    if (moved < 0) {
      close(ends[0]);
      close(ends[1]);
      return false;
    }
    close(ends[i]);
    ends[i] = moved;
  }
  return true;
}

// Starts the program with stdin /dev/null and stdout+stderr on writeEnd,
// none blocked and every signal at its default whatever this program has
// set up for its own, but SIGTSTP ignored: Ctrl-Z on the terminal then
// does not stop the command, which passes that on to what it runs (this
// program suspends once the command has ended). Returns 0 or the error
// number of the failed start.
int Spawn(pid_t& child, const std::string& path, const std::string& tail, int readEnd, int writeEnd) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd, 1);
  posix_spawn_file_actions_adddup2(&actions, writeEnd, 2);
  posix_spawn_file_actions_addclose(&actions, readEnd);
  posix_spawn_file_actions_addclose(&actions, writeEnd);
  sigset_t defaults, none;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGTSTP);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (InterruptionsHeld()) {
    // Out of the terminal's foreground group: Ctrl-C must not cut it short.
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);
  char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(tail.c_str()), nullptr};
  // An ignored signal stays ignored across exec; ours is back right after.
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGTSTP, &ignore, &before);
  // glibc reports a failed exec (ENOENT, EACCES, ENOEXEC) as the result.
  int error = posix_spawn(&child, path.c_str(), &actions, &attributes, argv, environ);
  sigaction(SIGTSTP, &before, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error;
}

// Passes what the command writes on to the console until it closes its end
// (or, not shown, only reads it).
void CopyOutput(int readEnd, bool shown) {
  static char buffer[4096];
  for (;;) {
    ssize_t n = read(readEnd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    if (shown) StandardOutputWrite(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

// The exit status, or 128 plus the signal that ended the command.
int WaitFor(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

int RunCommand(std::string_view path, std::string_view tail, int* exitStatus, CommandOutput output) {
  if (exitStatus != nullptr) *exitStatus = -1;
  std::string program(path);
  std::string cutTail(tail.substr(0, MaxTail));
  int ends[2];
  if (!MakeOutputPipe(ends)) return errno;
  SuspendTerminal();
  pid_t child = -1;
  int error = Spawn(child, program, cutTail, ends[0], ends[1]);
  close(ends[1]);  // the child holds the only write end now: its end is EOF
  if (error == 0) {
    CopyOutput(ends[0], output == CommandOutput::Shown);
    int status = WaitFor(child);
    if (exitStatus != nullptr) *exitStatus = status;
  }
  close(ends[0]);
  ResumeTerminal();
  return error;
}

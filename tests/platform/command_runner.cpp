// Runs one command through RunCommand as the viewer does, with the console
// set up, so that a test can see what reaches standard output. Usage:
// command_runner PATH TAIL. The command's output passes through to standard
// output; RunCommand's result and the exit status follow on standard error
// as "result=N status=M". SIGTERM and SIGINT are ignored here, as a program
// may have them, to show that the command still gets their defaults.
#include <signal.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  signal(SIGTERM, SIG_IGN);
  signal(SIGINT, SIG_IGN);
  InitArguments(argc, argv);
  InitConsole();
  int status = 0;
  int result = RunCommand(argv[1], argv[2], &status);
  FlushStandardOutput();
  std::string line = "result=" + std::to_string(result) + " status=" + std::to_string(status) + "\n";
  return write(2, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1;
}

// A stand-in for the command interpreter in RunCommand's tests. It records
// what it was started with into the file RECORD_FILE names: its arguments,
// whether its standard input is /dev/null, and RECORD_MARK from its
// environment. With RECORD_OUTPUT it then writes to standard output and
// standard error in turn; it ends with the exit status RECORD_STATUS or, with
// RECORD_SIGNAL, by that signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Put(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) _exit(99);
    done += static_cast<std::size_t>(n);
  }
}

bool InputIsDevNull() {
  struct stat in, null;
  return fstat(0, &in) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(in.st_mode) &&
         in.st_rdev == null.st_rdev;
}

}  // namespace

int main(int argc, char** argv) {
  std::string record = "argc=" + std::to_string(argc) + "\n";
  for (int i = 0; i < argc; ++i) record += "arg" + std::to_string(i) + "=" + argv[i] + "\n";
  record += std::string("stdin=") + (InputIsDevNull() ? "null" : "other") + "\n";
  const char* mark = std::getenv("RECORD_MARK");
  record += std::string("mark=") + (mark ? mark : "") + "\n";
  if (const char* file = std::getenv("RECORD_FILE")) {
    int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 98;
    Put(fd, record);
    close(fd);
  }
  if (std::getenv("RECORD_OUTPUT") != nullptr) {
    // More than a pipe holds, so that a reader which waited for the end
    // before reading would never see it.
    Put(1, "one\n");
    Put(2, "two\r\n");
    Put(1, std::string(200000, 'x'));
    Put(2, "three");
  }
  if (const char* sig = std::getenv("RECORD_SIGNAL")) raise(std::atoi(sig));
  const char* status = std::getenv("RECORD_STATUS");
  return status ? std::atoi(status) : 0;
}

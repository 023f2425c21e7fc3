// Test helpers: temporary directories, program runs, header-block fixtures,
// ZIP fixtures through Python's zipfile, and the tmux driver.
#include "support/testsupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

// Sets up what the tests need, runs the programs under test and reads back what they did. Fixture
// functions build packet bytes in memory, TempDir and WriteFile put them on disk, and a program
// then runs either over pipes through RunProgram or in a terminal pane through Tmux. RunProgram
// returns only after the child has ended, while a Tmux session runs alongside the test, which has
// to poll it with the Wait methods. Both take environment entries as NAME=value, or a bare NAME to
// unset it, so the lists from ReadFaultEnv and ShippedEnv fit either one.
extern char** environ;

namespace zibtest {

TempDir::TempDir() {
  // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/zibtest.XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  // The overload with an error code keeps remove_all from throwing out of a destructor when
  // something cannot be removed.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// A file that is missing or cannot be opened reads as an empty string. WaitExit relies on this
// while it waits for its file to appear.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link counts as existing even when its target is
  // gone.
  return lstat(path.c_str(), &st) == 0;
}

std::string BinDir() { return ZIB_BIN_DIR; }
std::string Program(const std::string& name) { return BinDir() + "/" + name; }

std::string PreloadableZib30() { return ZIB_PRELOADABLE_ZIB30; }

// Returns an empty string when the directory has no SOURCES.md, so callers can tell that there are
// no samples.
std::string SamplesDir() {
  std::string dir = ZIB_SAMPLES_DIR;
  return FileExists(dir + "/SOURCES.md") ? dir : std::string();
}

// Makes one shell word. A quote inside closes the string, adds an escaped quote and opens it
// again: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

namespace {

// Reads both pipes to their end without letting either fill up; past the
// deadline the process group is killed, which ends the pipes too.
void DrainPipes(int outFd, int errFd, std::string& out, std::string& err, pid_t group,
                std::chrono::steady_clock::time_point deadline) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  char buf[65536];
  bool killed = false;
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Before the kill the wait is what is left until the deadline, clamped to 0 because a negative
    // timeout would mean no limit. After the kill it is -1 on purpose: only the pipes' end is
    // still to come.
    int ready = poll(fds, 2, killed ? -1 : static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      // The negative number addresses the whole process group, so children that the program
      // started and that hold the pipes open die as well.
      kill(-group, SIGKILL);
      killed = true;
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not only POLLIN: a closed writer may report just POLLHUP, and the read
      // below then returns 0 and retires the pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? out : err).append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll ignores negative descriptors, so the finished pipe drops out while the other one is
        // still served.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv, const std::string& dir,
                     const std::vector<std::string>& env, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    // This also makes the child the leader of a new process group whose id is its pid, which is
    // what the kill calls on -pid depend on.
    setsid();  // no controlling terminal, as in a batch job
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    // The child leaves through _exit so that it does not flush stdio buffers or run exit handlers
    // copied from the test process. 126 stands for a directory that could not be entered, 127
    // below for a program that could not be started.
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (const std::string& e : env) {
      auto eq = e.find('=');
      if (eq == std::string::npos) unsetenv(e.c_str());
      else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent must give up its write ends, or the reads in DrainPipes would never see the end of
  // the pipes.
  close(outPipe[1]);
  close(errPipe[1]);
  RunResult result;
  DrainPipes(outPipe[0], errPipe[0], result.Output, result.Errors, pid, deadline);
  int status = 0;
  if (std::chrono::steady_clock::now() >= deadline) kill(-pid, SIGKILL);
  waitpid(pid, &status, 0);
  // Death by a signal is reported the way a shell does it: SIGKILL, number 9, gives 137.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

namespace {

const std::vector<std::string> SwitchUser = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups", "--"};

}  // namespace

// Readies dir for commands wrapped by Unprivileged. Without root nothing has to change and the
// answer is true. As root it returns false when the switched user cannot be used or cannot execute
// zib30, or when a change of owner or mode fails.
bool PrepareUnprivileged(const TempDir& dir) {
  if (geteuid() != 0) return true;
  std::vector<std::string> probe = SwitchUser;
  // The first argument after the script becomes $0 in sh -c, so the program's path needs no
  // quoting inside the script.
  probe.insert(probe.end(), {"/bin/sh", "-c", "test -x \"$0\"", Program("zib30")});
  if (RunProgram(probe, "/").ExitCode != 0) return false;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path(), ignored))
    if (lchown(entry.path().c_str(), 65534, 65534) != 0) return false;
  // mkdtemp creates the directory with mode 0700; 0755 lets other users enter and list it too.
  return chown(dir.Path().c_str(), 65534, 65534) == 0 && chmod(dir.Path().c_str(), 0755) == 0;
}

std::vector<std::string> Unprivileged(std::vector<std::string> argv) {
  if (geteuid() != 0) return argv;
  std::vector<std::string> switched = SwitchUser;
  switched.insert(switched.end(), argv.begin(), argv.end());
  return switched;
}

// The new options follow those already set in the test's own environment, so a caller adds to them
// and does not lose them.
std::string AsanOptions(const std::string& more) {
  const char* set = std::getenv("ASAN_OPTIONS");
  return "ASAN_OPTIONS=" + std::string(set != nullptr ? set : "") + ":" + more;
}

std::vector<std::string> ReadFaultEnv(const std::string& program, const std::string& file, long long at,
                                      int times) {
  // A sanitizer build's runtime would refuse a library loaded before it.
  return {"LD_PRELOAD=" + std::string(ZIB_READ_FAULT_LIBRARY), "ZIB_READ_FAULT_PROGRAM=" + program,
          "ZIB_READ_FAULT_FILE=" + file, "ZIB_READ_FAULT_AT=" + std::to_string(at),
          "ZIB_READ_FAULT_TIMES=" + std::to_string(times), AsanOptions("verify_asan_link_order=0")};
}

namespace {

// Fills exactly width characters: longer text is cut and shorter text is padded with blanks, so
// "7" in a width of 5 becomes "7" and four blanks. Neighbouring fields stay untouched.
void Put(std::string& block, size_t offset, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) block[offset + i] = i < text.size() ? text[i] : ' ';
}

// The fields that the standard layout keeps in other places.
void PutStandardFields(std::string& block, const HeaderFields& f) {
  block[0] = f.PrivateByte;
  Put(block, 1, f.Number, 7);
  Put(block, 108, f.Ref, 8);
  Put(block, 116, f.Count, 6);
  block[122] = static_cast<char>(f.Status);
  // The conference is stored low byte first: 2001 is 7 * 256 + 209, so byte 123 holds 209 and byte
  // 124 holds 7.
  block[123] = static_cast<char>(f.Conference & 0xFF);
  block[124] = static_cast<char>(f.Conference >> 8);
}

}  // namespace

std::string MakeHeaderBlock(const HeaderFields& f) {
  // Starting from blanks means that every byte no field writes is a space.
  std::string block(128, ' ');
  Put(block, 8, f.Date, 8);
  Put(block, 16, f.Time, 5);
  Put(block, 21, f.To, 25);
  Put(block, 46, f.From, 25);
  Put(block, 71, f.Subject, 25);
  if (f.Standard) {
    PutStandardFields(block, f);
    return block;
  }
  if (f.Qwk) {
    Put(block, 1, f.Number, 7);
  } else {
    Put(block, 1, f.Number, 2);
  }
  block[96] = f.PrivateByte;
  Put(block, 108, f.Ref, 5);
  // Outside QWK the default layout keeps the count one byte earlier, at 113.
  Put(block, f.Qwk ? 114 : 113, f.Count, 5);
  block[122] = static_cast<char>(f.Status);
  // Only the low byte is kept here, so a conference above 255 loses its upper part in the default
  // layout.
  if (f.Qwk) block[123] = static_cast<char>(f.Conference);
  return block;
}

// Turns newlines into 0xE3 and pads with blanks to whole 128-byte blocks. "first\nsecond\n" has 13
// bytes and gets 115 blanks; an empty text, or one that fills its blocks exactly, gets none.
std::string MakeBody(const std::string& text) {
  std::string body;
  for (char c : text) body += (c == '\n') ? static_cast<char>(0xE3) : c;
  if (body.size() % 128 != 0) body.append(128 - body.size() % 128, ' ');
  return body;
}

std::string MakeMessage(HeaderFields fields, const std::string& text) {
  std::string body = MakeBody(text);
  // The count includes the header block, so an empty text gives 1 and a 13-byte text gives 2. It
  // replaces any Count the caller set; to test a wrong count, patch the finished bytes or use
  // MakeHeaderBlock.
  fields.Count = std::to_string(1 + body.size() / 128);
  return MakeHeaderBlock(fields) + body;
}

// A reply has no conference bytes of its own in the default layout: the conference goes into
// Number, at the start of the header.
HeaderFields ReplyFields(const std::string& conference, const std::string& to, const std::string& subject) {
  HeaderFields fields;
  fields.Qwk = false;
  fields.Number = conference;
  fields.To = to;
  fields.Subject = subject;
  return fields;
}

std::string MakeBlockZero() {
  std::string block(128, ' ');
  std::string title = "Produced by a test fixture";
  block.replace(0, title.size(), title);
  return block;
}

bool MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members) {
  TempDir staging;
  std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n";
  for (size_t i = 0; i < members.size(); ++i) {
    // The staged files get plain numbered names, so member names with slashes, or the same name
    // twice, cannot collide on disk.
    std::string file = staging.File("m" + std::to_string(i));
    WriteFile(file, members[i].second);
    script += "z.write(" + ShellQuote(file) + ", " + ShellQuote(members[i].first) + ")\n";
  }
  script += "z.close()\n";
  WriteFile(staging.File("make.py"), script);
  RunResult r = RunProgram({"/usr/bin/env", "python3", staging.File("make.py"), path}, staging.Path());
  // A failure is recorded against the running test as well as returned, unlike in ReadZipMember,
  // which only returns false.
  EXPECT_EQ(r.ExitCode, 0) << r.Errors;
  return r.ExitCode == 0;
}

bool ReadZipMember(const std::string& path, const std::string& member, std::string& bytes) {
  TempDir staging;
  std::string script =
      "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
      "sys.stdout.buffer.write(z.read(sys.argv[2]))\n";
  WriteFile(staging.File("read.py"), script);
  RunResult r = RunProgram({"/usr/bin/env", "python3", staging.File("read.py"), path, member},
                           staging.Path());
  // This is whatever the script wrote, so it means the member's content only when the result is
  // true.
  bytes = r.Output;
  return r.ExitCode == 0;
}

std::string CaptureCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

namespace {
std::atomic<int> sessionCounter{0};
}  // namespace

Tmux::Tmux(const std::string& command, const std::string& dir, const std::vector<std::string>& env,
           PaneSize size)
    : dir_(dir), size_(size) {
  // Each object talks to a tmux server of its own. The pid separates test processes running at the
  // same time, the counter separates sessions within one process.
  socket_ = "zibtest-" + std::to_string(getpid()) + "-" + std::to_string(sessionCounter++);
  std::string exports = "export LANG=C.UTF-8 LC_ALL=C.UTF-8;";
  for (const std::string& e : env) {
    auto eq = e.find('=');
    if (eq == std::string::npos) exports += " unset " + e + ";";
    else exports += " export " + e.substr(0, eq) + "=" + ShellQuote(e.substr(eq + 1)) + ";";
  }
  // The exit code is written under another name and then moved, so WaitExit never reads a
  // half-written file. The sleep keeps the pane alive after the command ends, which leaves its
  // last screen there to be captured.
  std::string inner = exports + " cd " + ShellQuote(dir) + " || exit 1; " + command +
                      "; echo $? > .exit.tmp; mv .exit.tmp .exit; exec sleep 100000";
  // The status line goes before the session is made, so the program starts
  // in a pane of the full size and no resize reaches it unasked.
  Tmuxed("-f /dev/null start-server \\; set-option -g status off \\; new-session -d -x " +
         std::to_string(size.Columns) + " -y " + std::to_string(size.Rows) + " " +
         ShellQuote("/bin/sh -c " + ShellQuote(inner)));
}

Tmux::~Tmux() {
  Tmuxed("kill-server");
  // kill-server leaves the socket file behind.
  const char* base = std::getenv("TMUX_TMPDIR");
  // tmux keeps its sockets in a directory named after the user id, under TMUX_TMPDIR if that is
  // set and under /tmp otherwise.
  std::string socketFile = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tmux-" +
                           std::to_string(getuid()) + "/" + socket_;
  unlink(socketFile.c_str());
}

// args reaches the shell as it stands, so callers must quote their own words. Errors are dropped,
// and a failed command shows only as empty output.
std::string Tmux::Tmuxed(const std::string& args) {
  return CaptureCommand("tmux -L " + socket_ + " " + args + " 2>/dev/null");
}

std::string Tmux::Query(const std::string& args) {
  std::string out = Tmuxed(args);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Without the -l option tmux looks each word up as a key name first, so "Enter" presses that key,
// and words that are no key name are typed as characters.
void Tmux::SendKeys(const std::vector<std::string>& keys) {
  std::string args = "send-keys -t 0";
  for (const std::string& k : keys) args += " " + ShellQuote(k);
  Tmuxed(args);
}

std::vector<std::string> Tmux::Screen(bool withEscapes) {
  std::string text = Tmuxed(std::string("capture-pane -p") + (withEscapes ? " -e" : "") + " -t 0");
  std::vector<std::string> rows;
  std::stringstream lines(text);
  std::string row;
  while (std::getline(lines, row)) rows.push_back(row);
  // At least 25 rows come back, even if the capture gave nothing, so tests may index rows 0 to 24
  // without checking. A pane of 50 rows gives at least 50.
  std::size_t least = size_.Rows > 25 ? static_cast<std::size_t>(size_.Rows) : 25;
  while (rows.size() < least) rows.emplace_back();
  return rows;
}

void Tmux::Resize(PaneSize size) {
  // Screen pads to this height, so it has to follow the pane.
  size_ = size;
  Tmuxed("resize-window -t 0 -x " + std::to_string(size.Columns) + " -y " + std::to_string(size.Rows));
}

std::string Tmux::PaneFormat(const std::string& format) {
  // Quoting matters here: an unquoted # at the start of a word would begin a shell comment.
  return Query("display-message -p -t 0 " + ShellQuote(format));
}

std::string Tmux::ScreenText(bool withEscapes) {
  std::string all;
  for (const std::string& r : Screen(withEscapes)) all += r + "\n";
  return all;
}

// Captures the screen afresh about every 40 milliseconds until ready accepts it. False means that
// the limit passed first.
bool Tmux::WaitUntil(const std::function<bool(const std::vector<std::string>&)>& ready,
                     std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ready(Screen())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  return false;
}

bool Tmux::WaitFor(const std::string& text, std::chrono::seconds limit) {
  return WaitUntil(
      [&](const std::vector<std::string>& rows) {
        // Rows are joined with newlines, so a text that wraps onto the next row matches only if it
        // contains the newline at that place.
        std::string all;
        for (const std::string& r : rows) all += r + "\n";
        return all.find(text) != std::string::npos;
      },
      limit);
}

int Tmux::WaitExit(std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    // The file appears once the command has ended. The directory must not hold one from an earlier
    // session, or that code would be returned at once.
    std::string code = ReadFile(dir_ + "/.exit");
    if (!code.empty()) return std::atoi(code.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  return -1;
}

namespace {

// Applies one SGR parameter list ("1;31", "" for a reset) to the pen.
void ApplyPaneSgr(const std::string& params, PaneCell& pen) {
  std::vector<int> codes;
  // The <= lets an empty list, or an empty part at the end, yield a code: "" gives 0, a reset, and
  // "1;" gives 1 and 0.
  for (std::size_t at = 0; at <= params.size();) {
    std::size_t semi = params.find(';', at);
    if (semi == std::string::npos) semi = params.size();
    codes.push_back(semi > at ? std::atoi(params.substr(at, semi - at).c_str()) : 0);
    at = semi + 1;
  }
  // Extended colours leave the pen's colour alone, but their arguments must be stepped over.
  // 38;5;n skips two codes and 38;2;r;g;b skips four; otherwise the 1 in 38;5;1 would be taken for
  // bold.
  for (std::size_t i = 0; i < codes.size(); ++i) {
    int code = codes[i];
    if (code == 0) pen = PaneCell{};
    else if (code == 1) pen.Bold = true;
    else if (code == 22) pen.Bold = false;
    else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97) || code == 39) pen.Foreground = code;
    else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107) || code == 49) pen.Background = code;
    else if (code == 38 || code == 48) i += (i + 1 < codes.size() && codes[i + 1] == 5) ? 2u : 4u;
  }
}

}  // namespace

std::vector<std::vector<PaneCell>> PaneCells(const std::vector<std::string>& escapedRows) {
  std::vector<std::vector<PaneCell>> rows;
  // The pen lives outside the row loop, so attributes set in one row carry on into the next until
  // a code changes them.
  PaneCell pen;
  for (const std::string& text : escapedRows) {
    std::vector<PaneCell>& row = rows.emplace_back();
    for (std::size_t i = 0; i < text.size();) {
      if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
        std::size_t end = text.find_first_not_of("0123456789;", i + 2);
        // A sequence cut off by the end of the row adds no cells. Complete sequences that do not
        // end in m are skipped without effect.
        if (end == std::string::npos) break;
        if (text[end] == 'm') ApplyPaneSgr(text.substr(i + 2, end - i - 2), pen);
        i = end + 1;
        continue;
      }
      // Bytes of the form 10xxxxxx continue a character, so the two bytes C3 A9 make one cell.
      std::size_t length = 1;  // one UTF-8 character
      while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) ++length;
      PaneCell cell = pen;
      cell.Char = text.substr(i, length);
      row.push_back(cell);
      i += length;
    }
  }
  return rows;
}

// Compares by cells, not bytes, so the result points at the cell where the text begins and its
// colours can be checked. The pointer is into row and lasts only as long as row does; nullptr
// means not found.
const PaneCell* FindInRow(const std::vector<PaneCell>& row, const std::string& text) {
  for (std::size_t start = 0; start < row.size(); ++start) {
    std::string run;
    for (std::size_t i = start; i < row.size() && run.size() < text.size(); ++i) run += row[i].Char;
    if (run == text) return &row[start];
  }
  return nullptr;
}

// Expects a failed run with nothing on standard output and a single line of the form "program:
// packet: ..." on standard error, holding reason somewhere and ending in CR LF.
void ExpectOneLineReport(const RunResult& r, const std::string& program, const std::string& packet,
                         const std::string& reason) {
  EXPECT_NE(r.ExitCode, 0);
  EXPECT_EQ(r.Output, "");
  EXPECT_EQ(std::count(r.Errors.begin(), r.Errors.end(), '\n'), 1) << r.Errors;
  EXPECT_EQ(r.Errors.find(program + ": " + packet + ": "), 0u) << r.Errors;
  EXPECT_NE(r.Errors.find(reason), std::string::npos) << r.Errors;
  EXPECT_TRUE(r.Errors.size() >= 2 && r.Errors.substr(r.Errors.size() - 2) == "\r\n") << r.Errors;
}

// PATH is cut down to the system directories, so a run does not depend on the PATH of whoever
// starts the tests.
std::vector<std::string> ShippedEnv() { return {"COMSPEC=" + Program("zibcmd"), "PATH=/usr/bin:/bin"}; }

}  // namespace zibtest

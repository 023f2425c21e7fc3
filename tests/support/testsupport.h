// Test helpers shared by every test program: a scoped temporary directory,
// small file helpers, running a program to completion, header-block
// fixtures, and a tmux driver that runs the real programs in a terminal of
// a chosen size (80x25 unless told) and waits for what a user would see.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace zibtest {

// A fresh directory under /tmp, removed with everything in it at scope end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);  // whole file; "" if missing
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// Directory of the built programs, and their paths.
std::string BinDir();
std::string Program(const std::string& name);  // BinDir() + "/" + name
// The real sample packets; empty when ../shared is absent.
std::string SamplesDir();

struct RunResult {
  int ExitCode = -1;   // exit status, or 128+signal
  std::string Output;  // standard output
  std::string Errors;  // standard error
};
// Runs argv in dir with the given extra environment ("NAME=value"), stdin
// from /dev/null and no controlling terminal (setsid), and waits for it. A
// run that has not ended within the limit is killed with everything it
// started (ExitCode then 128+9), so that a hang fails the test instead of
// stopping the suite.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& dir,
                     const std::vector<std::string>& env = {},
                     std::chrono::seconds limit = std::chrono::seconds(120));

// For a check that only an unprivileged user can make (root writes into a
// read-only directory): when the tests run as root, the directory and all
// in it are handed to uid/gid 65534, and Unprivileged() puts setpriv in
// front of a command so that it runs as that user. False when running as
// root with no way to switch (no setpriv, or the programs out of reach).
bool PrepareUnprivileged(const TempDir& dir);
std::vector<std::string> Unprivileged(std::vector<std::string> argv);

// The environment entry ASAN_OPTIONS with more options after those already
// set (a sanitizer build's runtime reads it; other builds ignore it).
std::string AsanOptions(const std::string& more);
// For a run that is ended by a crash-type signal: a sanitizer build leaves
// those signals to the program and the system, as a normal build does.
inline std::string CrashSignalsAsInANormalBuild() {
  return AsanOptions("handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:handle_sigill=0");
}

// What a program needs in its environment to run with the read-fault
// stand-in (tests/support/readfault.cpp): the library preloaded, and the
// bad spot at byte offset `at` of `file`, failing `times` reads in `program`.
std::vector<std::string> ReadFaultEnv(const std::string& program, const std::string& file, long long at,
                                      int times = 1);
// zib30 as a program that ReadFaultEnv works in (the shipped zib30 loads no
// library, so nothing can be preloaded into it).
std::string PreloadableZib30();

// A 128-byte header block built field by field, for fixtures, in the
// default header layout or (Standard) in the standard one.
struct HeaderFields {
  std::string Number = "1";       // QWK offsets 1-7 (REP: conference text at 1-2; standard 1-7)
  std::string Date = "01-02-93";
  std::string Time = "12:34";
  std::string To = "ALL";
  std::string From = "SYSOP";
  std::string Subject = "TEST";
  char PrivateByte = ' ';         // offset 96 (standard: the status byte at 0)
  std::string Ref = "";           // offsets 108-112 (standard 108-115)
  std::string Count = "1";        // block-count text, left-aligned in its window (standard 116-121)
  unsigned char Status = ' ';
  std::uint16_t Conference = 0;   // QWK byte 123 (standard: 123-124, low byte first, both kinds)
  bool Qwk = true;                // where the block-count text goes
  bool Standard = false;          // the standard header layout
};
std::string MakeHeaderBlock(const HeaderFields& fields);
// Body blocks for text, "\n" turned into 0xE3, padded with spaces to whole blocks.
std::string MakeBody(const std::string& text);
// A message: header with the right count plus its body blocks.
std::string MakeMessage(HeaderFields fields, const std::string& text);
// Block 0: 128 bytes of packet title.
std::string MakeBlockZero();
// The header fields of a reply (REP, default layout): its conference text,
// addressee and subject, the rest as HeaderFields has them.
HeaderFields ReplyFields(const std::string& conference, const std::string& to, const std::string& subject);

// The line every normal end of zib30 writes last.
inline const std::string Farewell = "Thank you for using Zibview.  I hope you found it useful.";
// The environment of a run through the shipped interpreter and archivers.
std::vector<std::string> ShippedEnv();

// Makes a ZIP archive at path holding the named members (uses Python's
// zipfile); false, with a failure added, when it could not. The calling test
// checks the result (ASSERT_TRUE) so that it stops there.
[[nodiscard]] bool MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members);
// The bytes of one member of a ZIP archive ("" and false when missing).
bool ReadZipMember(const std::string& path, const std::string& member, std::string& bytes);

// The size of a terminal, in columns and rows.
struct PaneSize {
  int Columns = 80;
  int Rows = 25;
};
// As test names and messages show it: "80x24".
inline void PrintTo(const PaneSize& size, std::ostream* out) { *out << size.Columns << "x" << size.Rows; }

// A program in a real terminal (80x25 unless told) on its own tmux server.
class Tmux {
 public:
  // Starts `command` (run by /bin/sh) in dir, in a pane of that size from
  // its first moment (no status line). The exit code is written to
  // dir/.exit when it ends; the pane then stays open showing the last screen.
  Tmux(const std::string& command, const std::string& dir,
       const std::vector<std::string>& env = {}, PaneSize size = {});
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // tmux send-keys arguments, e.g. SendKeys({"Enter"}) or SendKeys({"-l", "abc"}).
  void SendKeys(const std::vector<std::string>& keys);
  // The pane's rows as capture-pane -p shows them (trailing blanks trimmed
  // by tmux), at least 25 of them.
  std::vector<std::string> Screen(bool withEscapes = false);
  std::string ScreenText(bool withEscapes = false);  // rows joined with "\n"
  // Polls until the screen holds text (or the predicate holds); false on time-out.
  bool WaitFor(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30));
  bool WaitUntil(const std::function<bool(const std::vector<std::string>&)>& ready,
                 std::chrono::seconds limit = std::chrono::seconds(30));
  // Waits for the program to end; returns its exit code, or -1 on time-out.
  int WaitExit(std::chrono::seconds limit = std::chrono::seconds(30));
  std::string Socket() const { return socket_; }
  // Runs a tmux command on this server; its output without the last newline.
  std::string Query(const std::string& args);
  // Resizes the pane (and its window) as a user's terminal would be.
  void Resize(PaneSize size);
  // A pane format such as "#{wrap_flag}" as tmux reports it now.
  std::string PaneFormat(const std::string& format);

 private:
  std::string Tmuxed(const std::string& args);
  std::string socket_;
  std::string dir_;
  PaneSize size_;
};

// One character of a capture-pane -e screen with the colours it is shown in:
// SGR foreground (30-37, 90-97; 39 the terminal's default) and background
// (40-47, 100-107; 49 the default) codes, and bold.
struct PaneCell {
  std::string Char;  // the character as UTF-8
  int Foreground = 39;
  int Background = 49;
  bool Bold = false;
};
// The rows of Tmux::Screen(true) as cells, the colour changes followed
// across rows as tmux sends them.
std::vector<std::vector<PaneCell>> PaneCells(const std::vector<std::string>& escapedRows);
// The cell at which text (compared character by character) starts in row, or
// nullptr when the row does not hold it.
const PaneCell* FindInRow(const std::vector<PaneCell>& row, const std::string& text);

// What a /bin/sh command line prints on standard output.
std::string CaptureCommand(const std::string& command);

// A shell word quoted for /bin/sh.
std::string ShellQuote(const std::string& word);

// Expects an archiver's failure: a non-zero exit, nothing on standard
// output, and one CR LF ended line on standard error that begins with
// "PROGRAM: PACKET: " and holds reason.
void ExpectOneLineReport(const RunResult& r, const std::string& program, const std::string& packet,
                         const std::string& reason);

}  // namespace zibtest

// Skips the test when the real samples are not beside the repository.
#define ZIB_REQUIRE_SAMPLES()                                                  \
  do {                                                                         \
    if (::zibtest::SamplesDir().empty()) GTEST_SKIP() << "../shared/samples/real is absent"; \
  } while (0)

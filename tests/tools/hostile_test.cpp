// The archivers against packets a stranger could send, through the real
// programs: LHA members that unpack to more than they declare or whose
// header lies about their length, names of any code page and names with a
// NUL byte in them, names with control characters in every report, ARJ
// names that make arj loop, a tool that hangs or outlives the archiver, a
// tool planted beside the packet, members stored with mode 000, an
// encrypted member to be replaced, and a file of the user's own where the
// member would be written. The packets are made by make_hostile_packet.py,
// craft_zip.py and the formats' own programs.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

extern char** environ;

namespace {

using zibtest::ExpectOneLineReport;
using zibtest::FileExists;
using zibtest::Program;
using zibtest::ReadFile;
using zibtest::RunProgram;
using zibtest::RunResult;
using zibtest::ShippedEnv;
using zibtest::TempDir;
using zibtest::WriteFile;

using Members = std::vector<std::pair<std::string, std::string>>;

// Built from the source directory the build passes in, because Generate runs the scripts with "/"
// as working directory, where a path relative to the tests would not be found.
const std::string ToolsDir = std::string(ZIB_SOURCE_DIR) + "/tests/tools";

// Sorted because directory iteration has no defined order, so a test can compare against a fixed
// list. Hidden files are listed too, which lets a forgotten temporary file show up. Subdirectories
// appear by name but are not entered.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs a generator script of tests/tools with the arguments.
void Generate(const std::string& script, std::vector<std::string> args) {
  // The interpreter and script path go in front of the caller's arguments. The ASSERT below
  // returns from this helper only: a failing script is recorded as a failure, but the calling test
  // goes on to its next line.
  args.insert(args.begin(), {"/usr/bin/env", "python3", ToolsDir + "/" + script});
  RunResult r = RunProgram(args, "/");
  ASSERT_EQ(r.ExitCode, 0) << r.Errors;
}

// An LHA packet at path of the members (names with \xNN escapes), with the
// generator's options first.
void MakeLha(const TempDir& dir, const std::string& path, const Members& members,
             std::vector<std::string> options = {}) {
  // The order of arguments matters here: the format word and the packet path, then the options,
  // then one name=file pair for each member in the order given.
  std::vector<std::string> args = {"lha", path};
  args.insert(args.end(), options.begin(), options.end());
  int n = 0;
  for (const auto& [name, bytes] : members) {
    // Each member's content goes through its own numbered file, .data0, .data1 and so on, because
    // a command argument cannot carry a NUL byte. Only the name is passed as text, and the script
    // resolves its escapes.
    std::string data = dir.File(".data" + std::to_string(n++));
    WriteFile(data, bytes);
    args.push_back(name + "=" + data);
  }
  Generate("make_hostile_packet.py", args);
  // Removed so that later Listing checks see just the packet and what the tested program left.
  for (int i = 0; i < n; ++i) std::filesystem::remove(dir.File(".data" + std::to_string(i)));
}

// An ARC or ARJ packet made by the program itself (names plain).
void MakeByTool(bool arj, const std::string& path, const Members& members) {
  // The members are written in a directory of their own, so they never lie beside the packet,
  // where pkxarc could take one for a file that is already there.
  TempDir scratch;
  std::vector<std::string> argv = arj ? std::vector<std::string>{"/usr/bin/arj", "a", "-+", "-y", "-i", "NEW.ARJ", "--"}
                                      : std::vector<std::string>{"/usr/bin/arc", "a", "NEW.ARC"};
  for (const auto& [name, bytes] : members) {
    WriteFile(scratch.File(name), bytes);
    argv.push_back(name);
  }
  RunResult r = RunProgram(argv, scratch.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Output << r.Errors;
  // A rename moves the packet out before scratch goes away. It works only while both temporary
  // directories are on one file system.
  std::filesystem::rename(scratch.File(arj ? "NEW.ARJ" : "NEW.ARC"), path);
}

// A one-member ZIP made by craft_zip.py.
void MakeCraftedZip(const TempDir& dir, const std::string& path, const std::string& name, const std::string& data,
                    std::vector<std::string> options = {}) {
  // The same single .data file is written, read by the script and removed in this order, so only
  // the packet stays in the directory.
  WriteFile(dir.File(".data"), data);
  std::vector<std::string> args = {path, name, dir.File(".data")};
  args.insert(args.end(), options.begin(), options.end());
  Generate("craft_zip.py", args);
  std::filesystem::remove(dir.File(".data"));
}

// Bytes that do not pack, so that an archive stores them as they are.
std::string Unpackable(std::size_t n) {
  std::string bytes(n, '\0');
  // The same n gives the same bytes on each run. For example i = 3 gives 63 + 1 = 64, and i = 10
  // gives 700 + 3 = 703, which the mask brings down to 191.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * i * 7 + i / 3) & 0xFF);
  return bytes;
}

// One header block and one message whose text the reading tests search for. Tests call this once
// to build the packet and again to compare the result, so it must return the same bytes each time.
std::string Messages() {
  return zibtest::MakeBlockZero() + zibtest::MakeMessage({}, "A message read from a hostile packet.\n");
}

// Whether the text holds a byte a terminal could take as a control (the
// CR LF that ends each line aside): 0 to 31, 127, a C1 control in UTF-8, or
// a C1 byte standing alone.
bool HoldsControls(std::string text) {
  // Works on a copy, so the caller's text keeps its line ends. Only the pair CR LF is taken out; a
  // lone CR or a lone LF stays and counts as a control.
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    unsigned char before = i > 0 ? static_cast<unsigned char>(text[i - 1]) : 0;
    if (c < 32 || c == 127) return true;
    // The byte before decides. C2 9B is the UTF-8 form of a C1 control and counts; 9B after the
    // letter M has no lead byte before it and counts as well. In C3 89, an accented capital E, the
    // byte 89 follows another lead byte and does not count.
    if (c >= 0x80 && c < 0xA0 && (before == 0xC2 || before < 0xC0)) return true;
  }
  return false;
}

// --- LHA: sizes, lengths, names --------------------------------------------

TEST(Hostile, AnLhaMemberIsNeverUnpackedPastWhatItDeclares) {
  // Under a 4 MiB limit on any file written: a member that unpacks to 16 MiB
  // and declares 640 bytes is stopped at 640, not at the limit.
  std::string data(768, 'm');
  // The bomb unpacks to 1 + 256 * 65536 = 16,777,217 bytes, about four times the file size limit
  // set below. The two stored cases put the 768 real bytes on either side of the declared length,
  // 100 and 1000, and each has its own expected reason.
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* reason;
  } cases[] = {
      {"16 MiB unpacked, 640 declared", {"--lh5-bomb", std::to_string(1 + 256 * 65536), "--declared", "640"},
       "damaged member MESSAGES.DAT: CRC error (LHA archive)"},
      {"stored, declares less than it holds", {"--declared", "100"}, "damaged member MESSAGES.DAT: CRC error"},
      {"stored, declares more than it holds", {"--declared", "1000"}, "damaged member MESSAGES.DAT: wrong length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MakeLha(dir, dir.File("P.QWK"), {{"MESSAGES.DAT", data}, {"CONTROL.DAT", "c"}}, c.options);
    std::string before = ReadFile(dir.File("P.QWK"));
    // An older file stands where the member would go. A failed extraction must leave it untouched,
    // so the member may not be written straight over it.
    WriteFile(dir.File("MESSAGES.DAT"), "old");
    // prlimit sets the limit and then runs pkxarc in its place. If pkxarc let the member run on to
    // disk, it would hit the limit at 4,194,304 bytes instead of ending with the report expected
    // below.
    RunResult r = RunProgram({"/usr/bin/prlimit", "--fsize=4194304", Program("pkxarc"), "/R", "P.QWK", "MESSAGES.DAT"},
                             dir.Path());
    ExpectOneLineReport(r, "pkxarc", "P.QWK", c.reason);
    EXPECT_EQ(ReadFile(dir.File("MESSAGES.DAT")), "old");
    EXPECT_EQ(ReadFile(dir.File("P.QWK")), before);
    // No partly written file may remain, and CONTROL.DAT, which was not asked for, must not
    // appear.
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"MESSAGES.DAT", "P.QWK"}));
  }
}

// The counterpart of the test above: the same 16,777,217 bytes with no false declaration and no
// file size limit must come out in full, so that a cap which is too strict fails here. The member
// is given no content of its own; the bomb option supplies a run of the letter a of the requested
// length.
TEST(Hostile, AnLhaMemberThatDeclaresItsSizeHonestlyComesOutWhole) {
  TempDir dir;
  std::size_t size = 1 + 256 * 65536;
  MakeLha(dir, dir.File("P.QWK"), {{"MESSAGES.DAT", ""}}, {"--lh5-bomb", std::to_string(size)});
  RunResult r = RunProgram({Program("pkxarc"), "/R", "P.QWK", "MESSAGES.DAT"}, dir.Path());
  EXPECT_EQ(r.ExitCode, 0) << r.Errors;
  EXPECT_EQ(ReadFile(dir.File("MESSAGES.DAT")), std::string(size, 'a'));
}

// The doubled backslashes leave the escapes for the script to resolve, so the raw bytes arise only
// in the packet. In the found cases an odd name before or after MESSAGES.DAT must not stop the
// search. In the NUL cases a name cut at the NUL would read MESSAGES.DAT and match, which is the
// mistake the test looks for. The level 1 case passes no option and so relies on the script's
// default header level.
TEST(Hostile, LhaNamesAreBytesAndANulInANameMatchesNothing) {
  struct Case {
    const char* name;
    Members members;
    std::vector<std::string> options;
    bool found;
  } cases[] = {
      {"a Latin-1 name before", {{"caf\\xe9.txt", "x"}, {"MESSAGES.DAT", Messages()}}, {}, true},
      {"a Shift-JIS name after", {{"MESSAGES.DAT", Messages()}, {"\\x83\\x65\\x83\\x58\\x83\\x67", "x"}}, {}, true},
      {"level 2, a byte of 255", {{"\\xff.DAT", "x"}, {"MESSAGES.DAT", Messages()}}, {"--level", "2"}, true},
      {"level 2, MESSAGES.DAT NUL evil", {{"MESSAGES.DAT\\x00evil", Messages()}}, {"--level", "2"}, false},
      {"level 1, MESSAGES.DAT NUL evil", {{"MESSAGES.DAT\\x00evil", Messages()}}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MakeLha(dir, dir.File("P.QWK"), c.members, c.options);
    RunResult r = RunProgram({Program("pkxarc"), "/R", "P.QWK", "MESSAGES.DAT"}, dir.Path());
    if (c.found) {
      EXPECT_EQ(r.ExitCode, 0) << r.Errors;
      EXPECT_EQ(ReadFile(dir.File("MESSAGES.DAT")), Messages());
    } else {
      ExpectOneLineReport(r, "pkxarc", "P.QWK", "no member MESSAGES.DAT");
      EXPECT_FALSE(FileExists(dir.File("MESSAGES.DAT")));
    }
  }
}

// The same rule for ZIP: a comparison that stopped at the NUL would see MESSAGES.DAT and unpack
// the member, so both the report and the absence of the file are checked.
TEST(Hostile, AZipNameWithANulMatchesNothing) {
  TempDir dir;
  MakeCraftedZip(dir, dir.File("P.QWK"), "MESSAGES.DAT\\x00.evil", Messages(), {"--stored"});
  RunResult r = RunProgram({Program("pkxarc"), "/R", "P.QWK", "MESSAGES.DAT"}, dir.Path());
  ExpectOneLineReport(r, "pkxarc", "P.QWK", "no member MESSAGES.DAT");
  EXPECT_FALSE(FileExists(dir.File("MESSAGES.DAT")));
}

// The odd name stands first, so zib30 has to get past it to find MESSAGES.DAT. The first wait is
// an ASSERT because the keys that follow make sense only once the opening screen is there.
TEST(HostileScreen, AnLhaPacketWithACodePageNameInAnotherMemberIsRead) {
  TempDir dir;
  MakeLha(dir, dir.File("MYBBS.QWK"), {{"caf\\xe9", "x"}, {"MESSAGES.DAT", Messages()}, {"CONTROL.DAT", "c"}});
  zibtest::Tmux tmux(zibtest::ShellQuote(Program("zib30")) + " MYBBS.QWK", dir.Path(), ShippedEnv());
  ASSERT_TRUE(tmux.WaitFor("Press any key to continue", std::chrono::seconds(60))) << tmux.ScreenText();
  tmux.SendKeys({"Enter"});
  EXPECT_TRUE(tmux.WaitFor("A message read from a hostile packet.", std::chrono::seconds(60))) << tmux.ScreenText();
  tmux.SendKeys({"N"});
  EXPECT_TRUE(tmux.WaitFor(zibtest::Farewell, std::chrono::seconds(60))) << tmux.ScreenText();
}

// --- names in reports -------------------------------------------------------

TEST(Hostile, NamesFromThePacketReachNoReportWithTheirControlCharacters) {
  // Kept as escape text for the script, which turns it into a real ESC at the start and a BEL at
  // the end. A report must show each of the two as one question mark, hence ?]0;OWNED? in the
  // expected texts.
  const std::string osc = "\\x1b]0;OWNED\\x07";  // sets a terminal's title
  struct Case {
    const char* name;
    // Builds the files and returns the argument list, so that the loop below can run cases for
    // different programs in the same way.
    std::function<std::vector<std::string>(const TempDir&)> make;  // the command, run in dir
    const char* shown;
  } cases[] = {
      {"pkxarc, an ARJ member cut short",
       [&](const TempDir& d) {
         // The placeholder name only marks which member arj-rename changes. Its 3000 bytes do not
         // pack, so it stays large enough for the cut made below to fall inside its data.
         MakeByTool(true, d.File("MADE"), {{"MESSAGES.DAT", "m"}, {"AAAAAAAAAAA", Unpackable(3000)}});
         Generate("make_hostile_packet.py", {"arj-rename", d.File("MADE"), d.File("RENAMED"), "AAAAAAAAAAA", osc});
         std::string bytes = ReadFile(d.File("RENAMED"));
         // Dropping the last 200 bytes shortens the second member and leaves MESSAGES.DAT in front
         // whole. The report must still name the damaged member, although another one was asked
         // for.
         WriteFile(d.File("P.QWK"), bytes.substr(0, bytes.size() - 200));
         std::filesystem::remove(d.File("MADE"));
         std::filesystem::remove(d.File("RENAMED"));
         return std::vector<std::string>{Program("pkxarc"), "/R", "P.QWK", "MESSAGES.DAT"};
       },
       "member ?]0;OWNED? is cut short"},
      {"pkarc, an ARJ member named \"..\"",
       [&](const TempDir& d) {
         // The new name begins with two dots, which pkarc refuses. That refusal quotes the name
         // and so brings the control characters into a report.
         MakeByTool(true, d.File("MADE"), {{"P.MSG", "m"}, {"AAAAAAAAAAA", "x"}});
         Generate("make_hostile_packet.py", {"arj-rename", d.File("MADE"), d.File("P.REP"), "AAAAAAAAAAA", ".." + osc});
         std::filesystem::remove(d.File("MADE"));
         WriteFile(d.File("P.MSG"), "new");
         return std::vector<std::string>{Program("pkarc"), "/A", "P.REP", "P.MSG"};
       },
       "member ..?]0;OWNED? has a name"},
      {"pkxarc, an LHA member in UTF-8 with a C1 control",
       [&](const TempDir& d) {
         // Declaring 5 bytes for a member of 1 forces a report that quotes the name. The two bytes
         // C2 9B are one character and become one question mark, while the accented letter C3 A9
         // must come through unchanged.
         MakeLha(d, d.File("P.QWK"), {{"M\\xc2\\x9b2J\\xc3\\xa9", "m"}}, {"--declared", "5"});
         // The literal is split after 9b because a hex escape takes every hex digit that follows;
         // without the break the 2 would become part of it.
         return std::vector<std::string>{Program("pkxarc"), "/R", "P.QWK", "M\xc2\x9b" "2J\xc3\xa9"};
       },
       "damaged member M?2J\xc3\xa9: wrong length"},
      {"pkxarc, an LHA member with an 8-bit C1 control",
       [&](const TempDir& d) {
         // Here 9B stands alone, with no lead byte before it, and must still be replaced by one
         // question mark.
         MakeLha(d, d.File("P.QWK"), {{"M\\x9b2J", "m"}}, {"--declared", "5"});
         return std::vector<std::string>{Program("pkxarc"), "/R", "P.QWK", "M\x9b" "2J"};
       },
       "damaged member M?2J: wrong length"},
      {"zibcmd, a command it cannot run",
       [&](const TempDir& d) {
         // Its words end at blanks and controls below 32; 127 and C1 bytes stay.
         WriteFile(d.File("X\x7f\x9b" "2J"), "not a program");
         // This name comes from the command line and not from a packet. DEL and the lone 9B are
         // one byte each, so the report shows two question marks.
         return std::vector<std::string>{Program("zibcmd"), "/C", "./X\x7f\x9b" "2J"};
       },
       "zibcmd: cannot run ./X??2J: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> argv = c.make(dir);
    RunResult r = RunProgram(argv, dir.Path());
    // Only failure is required, not a fixed exit code, since the cases run three different
    // programs.
    EXPECT_NE(r.ExitCode, 0);
    EXPECT_NE(r.Errors.find(c.shown), std::string::npos) << r.Errors;
    EXPECT_FALSE(HoldsControls(r.Errors)) << r.Errors;
  }
}

// The same cut packet as in the first case above, but read by zib30, so the report may pass
// through more than one program. Both streams are joined because the name must be shown in its
// replaced form in one of them and the raw title sequence must be in neither.
TEST(Hostile, Zib30WithItsOutputPipedShowsNoControlCharacterOfAName) {
  TempDir dir;
  MakeByTool(true, dir.File("MADE"), {{"MESSAGES.DAT", Messages()}, {"AAAAAAAAAAA", Unpackable(3000)}});
  Generate("make_hostile_packet.py",
           {"arj-rename", dir.File("MADE"), dir.File("RENAMED"), "AAAAAAAAAAA", "\\x1b]0;OWNED\\x07"});
  std::string bytes = ReadFile(dir.File("RENAMED"));
  WriteFile(dir.File("MYBBS.QWK"), bytes.substr(0, bytes.size() - 200));
  std::filesystem::remove(dir.File("MADE"));
  std::filesystem::remove(dir.File("RENAMED"));
  RunResult r = RunProgram({Program("zib30"), "MYBBS.QWK", "OUT.TXT"}, dir.Path(), ShippedEnv());
  std::string all = r.Output + r.Errors;
  EXPECT_NE(all.find("member ?]0;OWNED? is cut short"), std::string::npos) << all;
  EXPECT_EQ(all.find("\x1b]0;"), std::string::npos) << all;
}

// --- outside tools ----------------------------------------------------------

// Whether a process of that pid is still there (a zombie counts as gone).
bool Alive(pid_t pid) {
  // The line reads like "812 (tail) S 1", with the state letter two places after the closing
  // bracket. The last bracket is searched for because a program name may itself contain one. An
  // empty read means there is no such process.
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  return !stat.empty() && close != std::string::npos && stat.substr(close + 2, 1) != "Z";
}

// Polls until the process is gone; false after the limit.
bool GoneWithin(pid_t pid, std::chrono::seconds limit) {
  // A steady clock keeps the limit right even if the system time is changed during the wait.
  auto end = std::chrono::steady_clock::now() + limit;
  while (Alive(pid)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Polls until the file holds a whole line; its number, or 0 after the limit.
pid_t WaitForPid(const std::string& path, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::string text = ReadFile(path);
    // The newline is written last, so its presence shows the number is complete; stol stops in
    // front of it.
    if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
    if (std::chrono::steady_clock::now() > end) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A stand-in for arc or arj that never ends: it starts a helper, writes
// the helper's pid and its own, and then waits for ever with its output
// closed (tail would end on a closed output pipe).
void WriteHangingTool(const TempDir& dir, const std::string& name) {
  std::filesystem::create_directories(dir.File("bin"));
  // The pid after $! is the background helper's, and $$ is the shell's own, which exec keeps, so
  // tool.pid names the waiting tail. Each file is written under another name and moved into place,
  // so a reader never sees half a number. helper.pid is moved first: once tool.pid is there,
  // helper.pid has been dealt with.
  WriteFile(dir.File("bin/" + name),
            "#!/bin/sh\n"
            "tail -f /dev/null >/dev/null 2>&1 &\n"
            "echo $! > " + dir.File("helper.pid") + ".new; mv " + dir.File("helper.pid") + ".new " +
                dir.File("helper.pid") + "\n"
            "echo $$ > " + dir.File("tool.pid") + ".new; mv " + dir.File("tool.pid") + ".new " + dir.File("tool.pid") + "\n"
            "exec tail -f /dev/null >/dev/null 2>&1\n");
  chmod(dir.File("bin/" + name).c_str(), 0755);
}

// Three forms of the name are tried: dots with more text, dots alone, and dots followed by
// backslashes. pkarc has to refuse from the names in the packet before it starts arj, for adding
// and for deleting alike.
TEST(Hostile, AnArjMemberNamedDotDotIsRefusedBeforeArjRuns) {
  for (std::string name : {"..x", "..", "..\\\\x"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    MakeByTool(true, dir.File("MADE"), {{"P.MSG", "m"}, {"AAAAAAAAAAA", "x"}});
    Generate("make_hostile_packet.py", {"arj-rename", dir.File("MADE"), dir.File("P.REP"), "AAAAAAAAAAA", name});
    std::filesystem::remove(dir.File("MADE"));
    std::string before = ReadFile(dir.File("P.REP"));
    WriteFile(dir.File("P.MSG"), "new replies");
    // A stand-in arj that says when it is run.
    std::filesystem::create_directories(dir.File("bin"));
    // The marker file is the proof: the script is first on the PATH given to pkarc, so a run of
    // arj by name would leave arj-ran behind.
    WriteFile(dir.File("bin/arj"), "#!/bin/sh\ntouch " + dir.File("arj-ran") + "\nexit 1\n");
    chmod(dir.File("bin/arj").c_str(), 0755);
    for (const char* option : {"/A", "/D"}) {
      RunResult r = RunProgram({Program("pkarc"), option, "P.REP", "P.MSG"}, dir.Path(),
                               {"PATH=" + dir.File("bin") + ":/usr/bin:/bin"}, std::chrono::seconds(60));
      // The expected text stops after the two dots, the part all three names share, and the next
      // check covers the rest of the reason.
      ExpectOneLineReport(r, "pkarc", "P.REP", "cannot change the packet: member ..");
      EXPECT_NE(r.Errors.find("has a name that begins with \"..\", which arj cannot handle"), std::string::npos);
      EXPECT_FALSE(FileExists(dir.File("arj-ran"))) << option;
      EXPECT_EQ(ReadFile(dir.File("P.REP")), before) << option;
    }
    // The final listing also shows that neither option left a temporary packet or the marker; bin
    // is the test's own directory.
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"P.MSG", "P.REP", "bin"}));
  }
}

// Follows the refusal through to the user: zib30 reads the replies, N moves past the last one, and
// the packet then cannot be updated. The replies must survive as MYBBS.MSG with the same bytes,
// the packet must be unchanged, and zib30 must still end with exit code 0.
TEST(HostileScreen, AnArjReplyPacketWithAMemberNamedDotDotKeepsTheReplies) {
  TempDir dir;
  std::string replies = zibtest::MakeBlockZero() +
                        zibtest::MakeMessage(zibtest::ReplyFields("12", "JOHN SMITH", "A Reply"), "reply\n");
  MakeByTool(true, dir.File("MADE"), {{"MYBBS.MSG", replies}, {"AAAAAAAAAAA", "x"}});
  Generate("make_hostile_packet.py", {"arj-rename", dir.File("MADE"), dir.File("MYBBS.REP"), "AAAAAAAAAAA", "..x"});
  std::filesystem::remove(dir.File("MADE"));
  std::string before = ReadFile(dir.File("MYBBS.REP"));
  zibtest::Tmux tmux(zibtest::ShellQuote(Program("zib30")) + " MYBBS.REP", dir.Path(), ShippedEnv());
  ASSERT_TRUE(tmux.WaitFor("Press any key to continue", std::chrono::seconds(60))) << tmux.ScreenText();
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Subj: A Reply", std::chrono::seconds(60))) << tmux.ScreenText();
  tmux.SendKeys({"N"});
  EXPECT_TRUE(tmux.WaitFor("member ..x has a name that begins wi", std::chrono::seconds(60))) << tmux.ScreenText();
  EXPECT_TRUE(tmux.WaitFor("Your replies are kept in MYBBS.MSG", std::chrono::seconds(60))) << tmux.ScreenText();
  EXPECT_EQ(tmux.WaitExit(std::chrono::seconds(60)), 0) << tmux.ScreenText();
  EXPECT_EQ(ReadFile(dir.File("MYBBS.REP")), before);
  EXPECT_EQ(ReadFile(dir.File("MYBBS.MSG")), replies);
}

// Ending only the tool would leave its helper running, so both pids are followed. The test takes
// at least the 30 seconds named in the report.
TEST(Hostile, AToolThatRunsPastItsTimeLimitIsEndedWithWhatItStarted) {
  TempDir dir;
  WriteHangingTool(dir, "arc");
  // Large enough for the stand-in's own writes under the limit an extraction sets.
  MakeByTool(false, dir.File("P.QWK"), {{"MESSAGES.DAT", std::string(1000, 'm')}});
  std::string before = ReadFile(dir.File("P.QWK"));
  // The 100 seconds are the test's own limit. It must stay well above the archiver's 30, or the
  // test would stop pkxarc before it could report.
  RunResult r = RunProgram({Program("pkxarc"), "/R", "P.QWK", "MESSAGES.DAT"}, dir.Path(),
                           {"PATH=" + dir.File("bin") + ":/usr/bin:/bin"}, std::chrono::seconds(100));
  ExpectOneLineReport(r, "pkxarc", "P.QWK", "arc failed unpacking MESSAGES.DAT (it ran longer than 30 seconds)");
  pid_t tool = WaitForPid(dir.File("tool.pid"), std::chrono::seconds(1));
  pid_t helper = WaitForPid(dir.File("helper.pid"), std::chrono::seconds(1));
  ASSERT_NE(tool, 0);
  ASSERT_NE(helper, 0);
  EXPECT_TRUE(GoneWithin(tool, std::chrono::seconds(10)));
  EXPECT_TRUE(GoneWithin(helper, std::chrono::seconds(10)));
  // Clean-up for a failed run only: if an expectation above did not hold, the processes would
  // otherwise wait for ever after the test.
  if (Alive(tool)) kill(tool, SIGKILL);
  if (Alive(helper)) kill(helper, SIGKILL);
  EXPECT_EQ(ReadFile(dir.File("P.QWK")), before);
  EXPECT_FALSE(FileExists(dir.File("MESSAGES.DAT")));
}

// SIGKILL cannot be caught, so pkarc gets no chance to stop its tool; the tool has to end by an
// arrangement made before that. The packet must also be as it was, since the change was never
// finished.
TEST(Hostile, NoToolOutlivesTheArchiverThatStartedIt) {
  TempDir dir;
  WriteHangingTool(dir, "arj");
  MakeByTool(true, dir.File("P.REP"), {{"P.MSG", "m"}});
  WriteFile(dir.File("P.MSG"), "new replies");
  std::string before = ReadFile(dir.File("P.REP"));
  std::string path = "PATH=" + dir.File("bin") + ":/usr/bin:/bin";
  // Full paths for the packet and the file, because the spawned process keeps the test's own
  // working directory.
  std::vector<std::string> args = {Program("pkarc"), "/A", dir.File("P.REP"), dir.File("P.MSG")};
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must neither change nor go away before
  // the spawn. Both lists end with a null pointer, as posix_spawn requires.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp = {path.data(), nullptr};
  pid_t pkarc = -1;
  // Spawned directly and not through RunProgram, because the test needs the pid to kill pkarc
  // while it is still at work.
  ASSERT_EQ(posix_spawn(&pkarc, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
  pid_t tool = WaitForPid(dir.File("tool.pid"), std::chrono::seconds(60));
  EXPECT_NE(tool, 0) << "the stand-in arj did not start";
  kill(pkarc, SIGKILL);
  int status = 0;
  waitpid(pkarc, &status, 0);
  if (tool != 0) {
    EXPECT_TRUE(GoneWithin(tool, std::chrono::seconds(10))) << "arj outlived pkarc";
    if (Alive(tool)) kill(tool, SIGKILL);
  }
  // The helper is only cleaned up here. This test demands nothing about whether it ended by
  // itself.
  pid_t helper = WaitForPid(dir.File("helper.pid"), std::chrono::seconds(1));
  if (helper != 0 && Alive(helper)) kill(helper, SIGKILL);
  EXPECT_EQ(ReadFile(dir.File("P.REP")), before);
}

TEST(Hostile, ArcAndArjAreNeverTakenFromARelativePathEntry) {
  // PATH=..:/usr/bin:/bin, the packet in sub/: an arc beside the packet is
  // what ".." names from the working directory there, and must not run.
  TempDir dir;
  std::filesystem::create_directories(dir.File("sub"));
  // The script leaves its mark in dir, above sub, by full path, so the mark is found whatever
  // directory the script would be run from.
  WriteFile(dir.File("sub/arc"), "#!/bin/sh\ntouch " + dir.File("planted-ran") + "\nexit 0\n");
  chmod(dir.File("sub/arc").c_str(), 0755);
  MakeByTool(false, dir.File("sub/MYBBS.QWK"), {{"MESSAGES.DAT", Messages()}, {"CONTROL.DAT", "c"}});
  struct Case {
    const char* name;
    std::vector<std::string> argv;
  } cases[] = {
      {"pkxarc", {Program("pkxarc"), "/R", "MYBBS.QWK", "MESSAGES.DAT"}},
      {"zib30 to a file", {Program("zib30"), "MYBBS.QWK", "OUT.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away what an earlier case may have unpacked, so each case starts alike; removing a
    // file that is not there is no error.
    std::filesystem::remove(dir.File("sub/MESSAGES.DAT"));
    RunResult r = RunProgram(c.argv, dir.File("sub"), {"COMSPEC=" + Program("zibcmd"), "PATH=..:/usr/bin:/bin"});
    EXPECT_EQ(r.ExitCode, 0) << r.Output << r.Errors;
    EXPECT_FALSE(FileExists(dir.File("planted-ran")));
  }
  // Read after the loop because only the zib30 case writes OUT.TXT. It shows that the packet was
  // really unpacked, so the missing mark is not just the result of arc never being needed.
  EXPECT_NE(ReadFile(dir.File("sub/OUT.TXT")).find("A message read from a hostile packet."), std::string::npos);
}

// --- modes and encryption ---------------------------------------------------

TEST(Hostile, AnExtractedFileCanBeReadByItsOwnerWhateverModeItWasStoredWith) {
  // As an unprivileged user (root reads any file), with umask 777, and for
  // ARJ with the member stored as mode 000 (arj restores it).
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> make;
  } cases[] = {
      {"ZIP", [](const TempDir& d) { ASSERT_TRUE(zibtest::MakeZip(d.File("P.QWK"), {{"MESSAGES.DAT", Messages()}})); }},
      {"ARC", [](const TempDir& d) { MakeByTool(false, d.File("P.QWK"), {{"MESSAGES.DAT", Messages()}}); }},
      {"ARJ, mode 000",
       [](const TempDir& d) {
         // arj stores the mode of the file it packs, so the packet is made in the normal way first
         // and the stored mode is set to 0 afterwards.
         MakeByTool(true, d.File("MADE"), {{"MESSAGES.DAT", Messages()}});
         Generate("make_hostile_packet.py", {"arj-mode", d.File("MADE"), d.File("P.QWK"), "0"});
         std::filesystem::remove(d.File("MADE"));
       }},
      {"LHA", [](const TempDir& d) { MakeLha(d, d.File("P.QWK"), {{"MESSAGES.DAT", Messages()}}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir);
    // Without this step the test would prove nothing when run as root, so failing to switch user
    // stops it.
    ASSERT_TRUE(zibtest::PrepareUnprivileged(dir)) << "cannot switch to uid 65534";
    // With sh -c the first argument after the script becomes $0, here the path of pkxarc. A umask
    // of 777 strips all permission bits from newly created files, so the archiver has to set the
    // mode itself. cat runs only if pkxarc succeeded, and as the same user, so the output is the
    // file's content as its owner can read it.
    RunResult r = RunProgram(zibtest::Unprivileged({"/bin/sh", "-c",
                                                    "umask 777; \"$0\" /R P.QWK MESSAGES.DAT && cat MESSAGES.DAT",
                                                    Program("pkxarc")}),
                             dir.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_EQ(r.Output, Messages());
    struct stat st;
    ASSERT_EQ(stat(dir.File("MESSAGES.DAT").c_str(), &st), 0);
    // Both the owner's read and write bits must be set. The other bits are left open.
    EXPECT_EQ(st.st_mode & 0600, 0600u);
  }
}

// The refusal must come before anything is written: the packet keeps its bytes, and the listing
// shows no temporary packet beside it.
TEST(Hostile, AnEncryptedZipMemberIsNotReplacedAndTheReportSaysWhy) {
  TempDir dir;
  MakeCraftedZip(dir, dir.File("P.REP"), "P.MSG", "secret", {"--stored", "--encrypted"});
  std::string before = ReadFile(dir.File("P.REP"));
  WriteFile(dir.File("P.MSG"), "new replies");
  RunResult r = RunProgram({Program("pkarc"), "/A", "P.REP", "P.MSG"}, dir.Path());
  ExpectOneLineReport(r, "pkarc", "P.REP", "cannot add P.MSG: the packet's member P.MSG is encrypted");
  EXPECT_EQ(ReadFile(dir.File("P.REP")), before);
  EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"P.MSG", "P.REP"}));
}

// --- a file that is already there -------------------------------------------

TEST(Hostile, AFileAlreadyThereIsReplacedOnlyWhenItHoldsTheSameBytes) {
  std::string member = Messages();
  struct Case {
    const char* format;
    std::function<void(const TempDir&, const std::string&)> make;
  } formats[] = {
      {"ZIP", [&](const TempDir&, const std::string& p) { ASSERT_TRUE(zibtest::MakeZip(p, {{"X.MSG", member}})); }},
      {"ARC", [&](const TempDir&, const std::string& p) { MakeByTool(false, p, {{"X.MSG", member}}); }},
      {"ARJ", [&](const TempDir&, const std::string& p) { MakeByTool(true, p, {{"X.MSG", member}}); }},
      {"LHA", [&](const TempDir& d, const std::string& p) { MakeLha(d, p, {{"X.MSG", member}}); }},
  };
  std::string sameSize = member;
  // Differs from the member in one byte only, so a comparison of sizes would wrongly take the two
  // for equal. The member must be longer than 200 bytes and hold something other than Z at that
  // place.
  sameSize[200] = 'Z';
  struct Existing {
    const char* name;
    std::string bytes;
    bool replaced;
  } existing[] = {
      {"the same bytes", member, true},
      {"other bytes of the same size", sameSize, false},
      {"a shorter file", "my own edits", false},
      {"an empty file", "", false},
  };
  for (const Case& f : formats) {
    for (const Existing& e : existing) {
      // The four formats and four existing files make 16 runs; the trace names both parts, so a
      // failure can be told from the others.
      SCOPED_TRACE(std::string(f.format) + ", " + e.name);
      TempDir dir;
      f.make(dir, dir.File("X.REP"));
      WriteFile(dir.File("X.MSG"), e.bytes);
      RunResult r = RunProgram({Program("pkxarc"), "/R", "X.REP", "X.MSG"}, dir.Path());
      if (e.replaced) {
        EXPECT_EQ(r.ExitCode, 0) << r.Errors;
        EXPECT_EQ(r.Errors, "");
      } else {
        ExpectOneLineReport(r, "pkxarc", "X.REP",
                            "X.MSG is already here and differs from the one in X.REP; add it to the packet or move "
                            "it away first.");
      }
      // One check serves both outcomes: a refused extraction leaves the user's bytes, and a
      // permitted one writes bytes equal to those already there.
      EXPECT_EQ(ReadFile(dir.File("X.MSG")), e.bytes);
      EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"X.MSG", "X.REP"}));
    }
  }
}

// The two reply files differ in subject and text, so the user's edits must win over the packet.
// zib30 shows the reason and its own message, then ends by itself with exit code 0, with no
// further key sent, and neither file changes.
TEST(HostileScreen, AReplyFileOfTheUsersOwnIsLeftAndTheRunEnds) {
  TempDir dir;
  std::string replies = zibtest::MakeBlockZero() +
                        zibtest::MakeMessage(zibtest::ReplyFields("12", "JOHN SMITH", "In The Packet"), "packed\n");
  std::string edited = zibtest::MakeBlockZero() +
                       zibtest::MakeMessage(zibtest::ReplyFields("72", "JOHN SMITH", "Edited Here"), "mine\n");
  ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.REP"), {{"MYBBS.MSG", replies}}));
  std::string before = ReadFile(dir.File("MYBBS.REP"));
  WriteFile(dir.File("MYBBS.MSG"), edited);
  zibtest::Tmux tmux(zibtest::ShellQuote(Program("zib30")) + " MYBBS.REP", dir.Path(), ShippedEnv());
  ASSERT_TRUE(tmux.WaitFor("Press any key to continue", std::chrono::seconds(60))) << tmux.ScreenText();
  tmux.SendKeys({"Enter"});
  EXPECT_TRUE(tmux.WaitFor("MYBBS.MSG is already here and differs from the one in MYBBS.R",
                           std::chrono::seconds(60)))
      << tmux.ScreenText();
  EXPECT_TRUE(tmux.WaitFor("Cannot get MYBBS.MSG from MYBBS.REP.", std::chrono::seconds(60))) << tmux.ScreenText();
  EXPECT_EQ(tmux.WaitExit(std::chrono::seconds(60)), 0) << tmux.ScreenText();
  EXPECT_EQ(ReadFile(dir.File("MYBBS.MSG")), edited) << "the user's file is left as it was";
  EXPECT_EQ(ReadFile(dir.File("MYBBS.REP")), before);
}

// Unlike a differing file, an equal one does not stop the run. It is then treated as unpacked by
// this run, so zib30 deletes it at the end although it was there before the start.
TEST(Hostile, AMessageFileEqualToTheMemberIsReadAsBefore) {
  // A rerun after a break: MESSAGES.DAT is still there, as the packet holds it.
  TempDir dir;
  ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.QWK"), {{"MESSAGES.DAT", Messages()}}));
  WriteFile(dir.File("MESSAGES.DAT"), Messages());
  RunResult r = RunProgram({Program("zib30"), "MYBBS.QWK", "OUT.TXT"}, dir.Path(), ShippedEnv());
  EXPECT_EQ(r.ExitCode, 0) << r.Output << r.Errors;
  EXPECT_NE(ReadFile(dir.File("OUT.TXT")).find("A message read from a hostile packet."), std::string::npos);
  EXPECT_FALSE(FileExists(dir.File("MESSAGES.DAT"))) << "extracted, so deleted at the end as before";
}

}  // namespace

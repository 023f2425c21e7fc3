// pkxarc and pkarc run on their own, as the command interpreter runs them:
// extraction of the real packets, member names matched ignoring case,
// delete and add round trips, and every failure leaving the packet and the
// files around it exactly as they were, with one line saying why.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

namespace {

using zibtest::ExpectOneLineReport;
using zibtest::FileExists;
using zibtest::MakeZip;
using zibtest::Program;
using zibtest::ReadFile;
using zibtest::ReadZipMember;
using zibtest::RunProgram;
using zibtest::RunResult;
using zibtest::TempDir;
using zibtest::WriteFile;

// Runs in the test's own directory, so a relative packet or member name resolves there and the
// extracted file lands where Listing can see it. The result is returned unchecked, because the
// tests cover both successes and failures.
RunResult Pkxarc(const TempDir& dir, const std::string& packet, const std::string& member) {
  return RunProgram({Program("pkxarc"), "/R", packet, member}, dir.Path());
}

// The option is passed on exactly as given, so a test chooses its spelling ("/D", "-d", "/A",
// "/a") as well as the operation.
RunResult Pkarc(const TempDir& dir, const std::string& option, const std::string& packet,
                const std::string& member) {
  return RunProgram({Program("pkarc"), option, packet, member}, dir.Path());
}

// Runs the program with writes limited to 512 bytes per file (ulimit -f 1),
// as a full disk stops a write part-way. With ignoreSignal the write fails
// with EFBIG; without it the program is killed in the middle of writing.
RunResult RunWithFileLimit(const TempDir& dir, std::vector<std::string> argv, bool ignoreSignal) {
  // With sh -c, the first word after the script becomes $0 and the rest become $@, so exec "$0"
  // "$@" starts the program with its own arguments. The file size limit and an ignored XFSZ both
  // survive exec. As the shell is replaced, the exit status or killing signal that RunProgram sees
  // is the program's own.
  std::string script = std::string("ulimit -f 1; ") + (ignoreSignal ? "trap '' XFSZ; " : "") + "exec \"$0\" \"$@\"";
  // The three words must go in front of the program's path: argv becomes /bin/sh, -c, script,
  // program, arguments, which is the order the script's $0 and $@ rely on.
  argv.insert(argv.begin(), {"/bin/sh", "-c", script});
  return RunProgram(argv, dir.Path());
}

// The names in the directory, sorted: shows that no temporary file is left.
std::vector<std::string> Listing(const TempDir& dir) {
  std::vector<std::string> names;
  // Looks at one level only: a subdirectory appears by name, and changes inside it do not show.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    names.push_back(entry.path().filename().string());
  // The directory iterator gives no particular order. The sort compares bytes, so upper case comes
  // before lower case: "P.QWK" stands before "messages.dat" in an expected list.
  std::sort(names.begin(), names.end());
  return names;
}

// The member names of a ZIP in their stored order, read by Python's zipfile.
std::vector<std::string> MemberNames(const std::string& packet) {
  // Runs in "/", so callers pass the packet's full path, not one relative to their temporary
  // directory.
  RunResult r = RunProgram({"/usr/bin/env", "python3", "-c",
                            "import sys, zipfile\n"
                            "for n in zipfile.ZipFile(sys.argv[1]).namelist(): print(n)\n",
                            packet},
                           "/");
  // An empty list is a valid answer for a packet with no members, so this check is what tells that
  // case from a Python run that failed and printed nothing.
  EXPECT_EQ(r.ExitCode, 0) << r.Errors;
  std::vector<std::string> names;
  std::size_t start = 0;
  // Cuts the output at each newline. For "A\nB\n" the newlines are at 1 and 3, giving "A" and "B";
  // start is then 4, the next find fails and the loop ends. Text after the last newline would be
  // dropped, but print ends every name with one.
  for (std::size_t nl; (nl = r.Output.find('\n', start)) != std::string::npos; start = nl + 1)
    names.push_back(r.Output.substr(start, nl - start));
  return names;
}

std::string RandomBytes(std::size_t n) {
  // The fixed seed makes each run produce the same bytes, so a failure can be repeated, and a
  // shorter result is a prefix of a longer one. Bytes like these hardly compress, so a packet or
  // member made from them stays about as large as n, which the file limit tests depend on.
  std::mt19937 gen(12345);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
  return bytes;
}

// Permission bits including setuid, setgid and sticky, without the file type. A file that cannot
// be examined gives -1, which equals no real mode, so a comparison with an expected mode then
// fails.
int Mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// --- extraction -----------------------------------------------------------

TEST(Pkxarc, ExtractsTheMessageMemberOfEveryRealPacket) {
  ZIB_REQUIRE_SAMPLES();
  // Every packet here must extract with exit code 0, TRUNCATED.REP included; damaged packets that
  // must be refused are built by the failure tests further down.
  struct Case { const char* packet; const char* member; } cases[] = {
      {"ANSI_DEMO.QWK", "MESSAGES.DAT"}, {"DEMO1.QWK", "MESSAGES.DAT"},
      {"MULTICNF.QWK", "MESSAGES.DAT"},  {"TESTBBS.QWK", "MESSAGES.DAT"},
      {"VISION3.QWK", "MESSAGES.DAT"},   {"VISION3.REP", "VISION3.MSG"},
      {"TRUNCATED.REP", "VISION3.MSG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packet);
    TempDir dir;
    std::string packet = zibtest::SamplesDir() + "/" + c.packet;
    std::string expected;
    // The expected bytes come from Python's zipfile, a reader independent of pkxarc, so the
    // extractor is not compared with itself.
    ASSERT_TRUE(ReadZipMember(packet, c.member, expected));
    RunResult r = Pkxarc(dir, packet, c.member);
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_EQ(r.Errors, "");
    EXPECT_EQ(ReadFile(dir.File(c.member)), expected);
    // The packet stays in the samples directory, so the extracted member must be the only name
    // here; a temporary file left behind would show as a second one.
    EXPECT_EQ(Listing(dir), std::vector<std::string>{c.member});
  }
}

TEST(Pkxarc, MatchesTheMemberAndThePacketIgnoringCase) {
  struct Case {
    const char* stored;     // the member's name inside the packet
    const char* requested;  // MEMBER as the command line gives it
    const char* written;    // the file that appears
  } cases[] = {
      {"messages.dat", "MESSAGES.DAT", "MESSAGES.DAT"},
      {"MESSAGES.DAT", "Messages.Dat", "Messages.Dat"},
      {"MyBbs.Msg", "sub/MYBBS.MSG", "sub/MYBBS.MSG"},
      // A DOS path: the member is its last component; on Linux the whole
      // text is the file's name, as the viewer opens it.
      {"MYBBS.MSG", "\\MAIL\\MYBBS.MSG", "\\MAIL\\MYBBS.MSG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    TempDir dir;
    // Needed by the "sub/MYBBS.MSG" case, whose output goes into a directory that already exists.
    std::filesystem::create_directory(dir.File("sub"));
    // CONTROL.DAT is stored first, so taking the first member instead of matching the name would
    // give the wrong contents.
    ASSERT_TRUE(MakeZip(dir.File("MYBBS.QWK"), {{"CONTROL.DAT", "control"}, {c.stored, "the messages"}}));
    RunResult r = Pkxarc(dir, "mybbs.qwk", c.requested);
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    // Linux file names are case-sensitive, so reading c.written shows that the output takes the
    // spelling of the request, not the one stored in the packet.
    EXPECT_EQ(ReadFile(dir.File(c.written)), "the messages");
  }
}

TEST(Pkxarc, ReplacesAnExistingFileFoundIgnoringCase) {
  TempDir dir;
  ASSERT_TRUE(MakeZip(dir.File("P.QWK"), {{"MESSAGES.DAT", "new contents"}}));
  // The same bytes: a file of other contents is never replaced.
  WriteFile(dir.File("messages.dat"), "new contents");
  RunResult r = Pkxarc(dir, "P.QWK", "MESSAGES.DAT");
  EXPECT_EQ(r.ExitCode, 0) << r.Errors;
  EXPECT_EQ(ReadFile(dir.File("messages.dat")), "new contents");
  // The contents are the same before and after, so the list of names is the telling check: the
  // lower-case file is still there and no second MESSAGES.DAT has appeared beside it.
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"P.QWK", "messages.dat"}));
}

TEST(Pkxarc, APacketNamedLikeAnOptionIsStillAPacket) {
  TempDir dir;
  ASSERT_TRUE(MakeZip(dir.File("-R.QWK"), {{"MESSAGES.DAT", "x"}}));
  // "/R" has already filled the option's place, so the next argument must be taken as the packet
  // even though it starts with a dash.
  RunResult r = Pkxarc(dir, "-R.QWK", "MESSAGES.DAT");
  EXPECT_EQ(r.ExitCode, 0) << r.Errors;
  EXPECT_EQ(ReadFile(dir.File("MESSAGES.DAT")), "x");
}

// The deflated bytes of the single member are altered: the CRC (or the
// inflater) must catch it.
std::string CorruptedZip(const TempDir& dir) {
  // An empty result would mean "no packet at all" in the failure table; that case would then
  // report another reason than the expected one and still fail.
  if (!MakeZip(dir.File("make.zip"), {{"MESSAGES.DAT", std::string(4000, 'a') + RandomBytes(2000)}})) return "";
  std::string bytes = ReadFile(dir.File("make.zip"));
  std::filesystem::remove(dir.File("make.zip"));
  // A local ZIP header is 30 fixed bytes followed by the name. With no extra field the data starts
  // at 30 + 12 = 42, so this is 40 bytes into it, at offset 82. The 2000 random bytes keep the
  // file much longer than the last byte changed, at offset 97.
  std::size_t data = 30 + std::string("MESSAGES.DAT").size() + 40;
  // XOR with a non-zero value changes every one of the 16 bytes, whatever it held before.
  for (std::size_t i = data; i < data + 16; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x55);
  return bytes;
}

TEST(Pkxarc, FailuresLeaveTheOldFileAndSayWhy) {
  struct Case {
    const char* name;
    std::string packetBytes;  // empty: no packet at all
    const char* member;
    const char* reason;
  };
  // The packets are built in a directory of their own, so that files used in making them never
  // show up in a case's listing.
  TempDir scratch;
  std::string zip;
  // The large random member makes up most of the file, so cutting it in half removes the directory
  // at the end of the ZIP while the start still looks like one. That case must be reported as
  // truncated, not as something other than a ZIP.
  ASSERT_TRUE(MakeZip(scratch.File("z"), {{"CONTROL.DAT", "control"}, {"MESSAGES.DAT", RandomBytes(3000)}}));
  zip = ReadFile(scratch.File("z"));
  std::vector<Case> cases = {
      {"missing packet", "", "MESSAGES.DAT", "no such packet"},
      {"not a ZIP", "just some text\r\n", "MESSAGES.DAT", "is not a ZIP archive"},
      {"an ARC packet", std::string("\x1A\x08MESSAGES.DAT", 14) + std::string(40, '\0'), "MESSAGES.DAT",
       "ARC archive"},
      {"truncated", zip.substr(0, zip.size() / 2), "MESSAGES.DAT", "truncated"},
      {"corrupt data", CorruptedZip(scratch), "MESSAGES.DAT", "damaged member MESSAGES.DAT"},
      {"missing member", zip, "MSG.DAT", "no member MSG.DAT"},
      {"output under a plain file", zip, "CONTROL.DAT/MESSAGES.DAT", "cannot write"},
      {"output is a directory", zip, "OLD/MESSAGES.DAT", "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Empty bytes leave P.QWK out altogether, which is the missing packet case.
    if (!c.packetBytes.empty()) WriteFile(dir.File("P.QWK"), c.packetBytes);
    WriteFile(dir.File("MESSAGES.DAT"), "old");
    // This plain file stands where the member path "CONTROL.DAT/MESSAGES.DAT" needs a directory,
    // so that output cannot be created. The last component still names a real member, which puts
    // the failure on the output side.
    WriteFile(dir.File("CONTROL.DAT"), "a plain file");
    // Puts a directory at the very path where "OLD/MESSAGES.DAT" would be written.
    std::filesystem::create_directories(dir.File("OLD/MESSAGES.DAT"));
    // Taken after all the set-up and just before the run, so any difference afterwards is pkxarc's
    // doing.
    std::vector<std::string> before = Listing(dir);
    RunResult r = Pkxarc(dir, "P.QWK", c.member);
    ExpectOneLineReport(r, "pkxarc", "P.QWK", c.reason);
    EXPECT_EQ(ReadFile(dir.File("MESSAGES.DAT")), "old");
    EXPECT_EQ(Listing(dir), before);
  }
}

TEST(Pkxarc, AWriteThatFailsPartWayKeepsTheOldFile) {
  TempDir dir;
  // 65536 random bytes are far beyond the 512 allowed, so the write must fail. The packet itself
  // is larger than the limit too, but it is made here, outside the limited shell.
  ASSERT_TRUE(MakeZip(dir.File("P.QWK"), {{"MESSAGES.DAT", RandomBytes(65536)}}));
  WriteFile(dir.File("MESSAGES.DAT"), "old");
  RunResult r = RunWithFileLimit(dir, {Program("pkxarc"), "/R", "P.QWK", "MESSAGES.DAT"}, true);
  ExpectOneLineReport(r, "pkxarc", "P.QWK", "cannot write MESSAGES.DAT");
  EXPECT_EQ(ReadFile(dir.File("MESSAGES.DAT")), "old");
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"MESSAGES.DAT", "P.QWK"}));
}

// --- members of every kind, and members whose data or directory lies ------

// About 1.5 MB: text lines, random bytes and a long run of zeros, so that a
// member spans several reads and writes of the extractor and has both
// literal and long-match stretches in its deflate stream.
std::string MixedData() {
  std::string data;
  // The text passes 600000 bytes by less than one line, so the whole comes to slightly more than
  // 1,500,007 bytes: 600000 + 400000 + 500000 + 7 for the closing words.
  for (int i = 0; data.size() < 600000; ++i)
    data += "Line " + std::to_string(i) + " of the message text, with some words in it\xE3";
  data += RandomBytes(400000);
  data += std::string(500000, '\0');
  data += "the end";
  return data;
}

// Runs the zip program in dir on the file MESSAGES.DAT with the options.
void ZipWith(const TempDir& dir, const std::vector<std::string>& options, const std::string& packet) {
  // -X leaves out extra file attributes and -q keeps the output quiet.
  std::vector<std::string> argv = {"/usr/bin/env", "zip", "-q", "-X"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {packet, "MESSAGES.DAT"});
  RunResult r = RunProgram(argv, dir.Path());
  // A failed ASSERT leaves only this helper, not the test that called it; the test goes on to its
  // own checks with the failure already recorded.
  ASSERT_EQ(r.ExitCode, 0) << r.Errors << r.Output;
}

// Writes a one-member packet with tests/tools/craft_zip.py.
void CraftZip(const TempDir& dir, const std::string& packet, const std::string& data,
              const std::vector<std::string>& options) {
  // The data is handed over in a file because a test may pass 64 MB of it, too much for a command
  // line.
  WriteFile(dir.File("craft.data"), data);
  std::vector<std::string> argv = {"/usr/bin/env", "python3", std::string(ZIB_SOURCE_DIR) + "/tests/tools/craft_zip.py",
                                   packet, "MESSAGES.DAT", dir.File("craft.data")};
  argv.insert(argv.end(), options.begin(), options.end());
  RunResult r = RunProgram(argv, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Errors;
  // Removed again so that listings of the directory hold only the packet and what the test itself
  // put there.
  std::filesystem::remove(dir.File("craft.data"));
}

TEST(Pkxarc, MembersOfEveryMethodComeOutByteIdentical) {
  std::string data = MixedData();
  struct Case {
    const char* name;
    std::vector<std::string> zipOptions;    // with the zip program
    std::vector<std::string> craftOptions;  // or with craft_zip.py
    bool crafted;
  } cases[] = {
      {"stored", {"-0"}, {}, false},
      {"deflated", {"-6"}, {}, false},
      {"deflated, fastest", {"-1"}, {}, false},
      {"ZIP64, deflated", {"-6", "-fz"}, {}, false},
      {"ZIP64, stored", {"-0", "-fz"}, {}, false},
      {"bzip2 (through libzip)", {"-Z", "bzip2"}, {}, false},
      {"crafted ZIP64, deflated", {}, {"--zip64"}, true},
      {"crafted ZIP64, stored", {}, {"--zip64", "--stored"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.File("MESSAGES.DAT"), data);
    if (c.crafted) CraftZip(dir, "P.QWK", data, c.craftOptions);
    else ZipWith(dir, c.zipOptions, "P.QWK");
    // The source file must go before the run: otherwise the comparison below could pass on the
    // original without anything having been extracted.
    std::filesystem::remove(dir.File("MESSAGES.DAT"));
    RunResult r = Pkxarc(dir, "P.QWK", "MESSAGES.DAT");
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_EQ(r.Errors, "");
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 1.5 MB, much of
    // it unprintable.
    EXPECT_TRUE(ReadFile(dir.File("MESSAGES.DAT")) == data);
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"MESSAGES.DAT", "P.QWK"}));
  }
}

// The writes to the extracted file (its temporary name, MESSAGES.DAT.XXXXXX),
// as strace -y saw them: their sizes. Lines look like
//   write(4</dir/MESSAGES.DAT.abc123>, ""..., 262144) = 262144
std::vector<std::size_t> WritesToMember(const TempDir& dir) {
  std::istringstream lines(ReadFile(dir.File("strace.log")));
  std::vector<std::size_t> sizes;
  for (std::string line; std::getline(lines, line);) {
    std::size_t paren = line.find('(');
    // The dot after DAT selects the temporary name and not the finished file. Together with the
    // ">," check below it picks lines where the name belongs to an open descriptor, so messages to
    // the terminal are skipped.
    std::size_t name = line.find("/MESSAGES.DAT.");
    if (paren == std::string::npos || name == std::string::npos || line.find(">,", name) == std::string::npos)
      continue;
    std::string call = line.substr(0, paren);
    EXPECT_EQ(call, "write") << line;  // in order, so each offset is the sum of the sizes before
    std::size_t result = line.rfind(") = ");
    // Searches back from ") = " for the comma before the last argument. In "..., 262144) = 262144"
    // the text between them is the size asked for, and what follows ") = " is the size written.
    // When there is no result, npos is passed on so that one test below covers both cases.
    std::size_t asked = result == std::string::npos ? result : line.rfind(", ", result);
    if (asked == std::string::npos) {
      ADD_FAILURE() << "not a write as strace shows one: " << line;
      continue;
    }
    std::string size = line.substr(asked + 2, result - asked - 2);
    EXPECT_EQ(line.substr(result + 4), size) << line;  // written whole
    sizes.push_back(std::stoul(size));
  }
  return sizes;
}

// The extracted file is written in whole 256 KiB blocks (so each at an
// offset that is a multiple of the block), the last one the rest.
TEST(Pkxarc, WritesTheMemberInWholeBlocks) {
  constexpr std::size_t Block = 256 * 1024;
  std::string data = MixedData();
  for (const char* level : {"-0", "-6", "-1"}) {
    SCOPED_TRACE(level);
    TempDir dir;
    WriteFile(dir.File("MESSAGES.DAT"), data);
    ZipWith(dir, {level}, "P.QWK");
    std::filesystem::remove(dir.File("MESSAGES.DAT"));
    // Tracing pwrite64 and writev as well means that a change to another kind of write shows up
    // and fails the check for "write" instead of going unseen. -s 0 keeps member data out of the
    // log, and signal=none keeps signal lines out.
    RunResult r = RunProgram({"/usr/bin/env", "strace", "-y", "-s", "0", "-e", "trace=write,pwrite64,writev",
                              "-e", "signal=none", "-o", dir.File("strace.log"), Program("pkxarc"), "/R", "P.QWK",
                              "MESSAGES.DAT"},
                             dir.Path(), {zibtest::AsanOptions("detect_leaks=0")});  // no leak check under ptrace
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    ASSERT_TRUE(ReadFile(dir.File("MESSAGES.DAT")) == data);
    std::vector<std::size_t> sizes = WritesToMember(dir);
    // Division rounded up: about 1,500,000 bytes in blocks of 262,144 make 6 writes, five full
    // ones and a last one of roughly 189,300 bytes. This must be an ASSERT, because sizes.back()
    // below needs at least one entry.
    ASSERT_EQ(sizes.size(), (data.size() + Block - 1) / Block);
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], Block) << "write " << i;
    EXPECT_EQ(sizes.back(), data.size() - (sizes.size() - 1) * Block);
  }
}

TEST(Pkxarc, DamagedOrLyingMembersAreCaughtAndTheOldFileKept) {
  std::string data = MixedData();
  // Bit 24000 lies in byte 3000 of the member's data.
  std::string bits = std::to_string(8 * 3000);  // inside the deflate stream of the text
  // Each option makes the packet disagree with its data in one way. The sizes are chosen around
  // the real 1.5 MB: 1000 and 700000 are too small, data.size() + 1 is one byte too many, and 2 to
  // the power 50 needs the ZIP64 fields because it does not fit in 32 bits.
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* reason;
  } cases[] = {
      {"a flipped bit in the deflate stream", {"--flip-bit", bits}, "damaged member MESSAGES.DAT"},
      {"a flipped bit in the first deflate byte", {"--flip-bit", "1"}, "damaged member MESSAGES.DAT"},
      {"a flipped bit in the CRC, deflated", {"--crc-xor", "0x10"}, "damaged member MESSAGES.DAT: CRC error"},
      {"a flipped bit in the CRC, stored", {"--stored", "--crc-xor", "0x80000000"},
       "damaged member MESSAGES.DAT: CRC error"},
      {"a flipped bit in stored data", {"--stored", "--flip-bit", bits}, "damaged member MESSAGES.DAT: CRC error"},
      {"the deflate stream cut short", {"--cut", "5000"}, "damaged member MESSAGES.DAT"},
      {"inflates past its declared size", {"--declared-size", "1000"},
       "damaged member MESSAGES.DAT: more data than its declared 1000 bytes"},
      {"stored past its declared size", {"--stored", "--declared-size", "700000"},
       "damaged member MESSAGES.DAT: more data than its declared 700000 bytes"},
      {"shorter than its declared size", {"--declared-size", std::to_string(data.size() + 1)},
       "damaged member MESSAGES.DAT: wrong length"},
      {"declares more than the disk holds", {"--zip64", "--declared-size", std::to_string(1ULL << 50)},
       "not enough space for member MESSAGES.DAT: it takes 1125899906842624 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    CraftZip(dir, "P.QWK", data, c.options);
    WriteFile(dir.File("MESSAGES.DAT"), "old");
    std::vector<std::string> before = Listing(dir);
    RunResult r = Pkxarc(dir, "P.QWK", "MESSAGES.DAT");
    ExpectOneLineReport(r, "pkxarc", "P.QWK", c.reason);
    EXPECT_EQ(ReadFile(dir.File("MESSAGES.DAT")), "old");
    EXPECT_EQ(Listing(dir), before);
  }
}

// A small packet that inflates to far more than its directory says stops
// at the declared size: under a 512-byte file size limit the run reports
// the member, not a failed write, so it never wrote past what it declared.
TEST(Pkxarc, AMemberThatInflatesPastItsDeclaredSizeStopsBeforeWritingMore) {
  TempDir dir;
  // 64 << 20 is 67,108,864 spaces, against 400 declared. The 400 must stay below the 512-byte
  // limit: a run that stops at the declared size never meets the limit, while one that writes on
  // gets "cannot write" instead of the expected reason.
  CraftZip(dir, "P.QWK", std::string(64 << 20, ' '), {"--declared-size", "400"});
  // Confirms that the packet really is small compared with what it inflates to.
  ASSERT_LT(std::filesystem::file_size(dir.File("P.QWK")), 200000u);
  WriteFile(dir.File("MESSAGES.DAT"), "old");
  RunResult r = RunWithFileLimit(dir, {Program("pkxarc"), "/R", "P.QWK", "MESSAGES.DAT"}, true);
  ExpectOneLineReport(r, "pkxarc", "P.QWK", "more data than its declared 400 bytes");
  EXPECT_EQ(ReadFile(dir.File("MESSAGES.DAT")), "old");
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"MESSAGES.DAT", "P.QWK"}));
}

TEST(Archivers, CommandLinesTheyDoNotUnderstand) {
  TempDir dir;
  ASSERT_TRUE(MakeZip(dir.File("P.QWK"), {{"MESSAGES.DAT", "x"}}));
  // In turn: no option, an option pkxarc does not take, no member, an option pkarc does not take,
  // and one argument too many. Each line needs at least three words, since the trace below reads
  // line[1] and line[2].
  std::vector<std::vector<std::string>> lines = {
      {Program("pkxarc"), "P.QWK", "MESSAGES.DAT"},
      {Program("pkxarc"), "/A", "P.QWK", "MESSAGES.DAT"},
      {Program("pkxarc"), "/R", "P.QWK"},
      {Program("pkarc"), "/R", "P.QWK", "MESSAGES.DAT"},
      {Program("pkarc"), "/D", "P.QWK", "MESSAGES.DAT", "EXTRA"},
  };
  std::string packet = ReadFile(dir.File("P.QWK"));
  for (const auto& line : lines) {
    SCOPED_TRACE(line[1] + " " + line[2]);
    RunResult r = RunProgram(line, dir.Path());
    // A wrong command line has an exit code of its own, 2; for other failures the tests ask only
    // for a non-zero one. The usage text must start at position 0 of standard error.
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Errors.find("usage: "), 0u) << r.Errors;
    EXPECT_EQ(ReadFile(dir.File("P.QWK")), packet);
  }
}

// --- delete and add -------------------------------------------------------

TEST(Pkarc, DeleteRemovesOnlyTheMatchingMember) {
  TempDir dir;
  ASSERT_TRUE(MakeZip(dir.File("MYBBS.REP"), {{"CONTROL.DAT", "c"}, {"MyBbs.Msg", "m"}, {"DOOR.ID", "d"}}));
  // The option, the packet and the member are all spelled differently from "/D" and the names on
  // disk, so one run checks that each is accepted in that form.
  RunResult r = Pkarc(dir, "-d", "mybbs.rep", "MYBBS.MSG");
  EXPECT_EQ(r.ExitCode, 0) << r.Errors;
  EXPECT_EQ(r.Errors, "");
  EXPECT_EQ(MemberNames(dir.File("MYBBS.REP")), (std::vector<std::string>{"CONTROL.DAT", "DOOR.ID"}));
  std::string bytes;
  EXPECT_TRUE(ReadZipMember(dir.File("MYBBS.REP"), "DOOR.ID", bytes));
  EXPECT_EQ(bytes, "d");
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"MYBBS.REP"});
}

TEST(Pkarc, DeletingTheLastMemberLeavesAnEmptyPacketThatTakesAnAdd) {
  TempDir dir;
  ASSERT_TRUE(MakeZip(dir.File("MYBBS.REP"), {{"MYBBS.MSG", "replies"}}));
  // A mode that a newly created file would not usually get, so a rewritten packet that lost the
  // old permissions is noticed.
  chmod(dir.File("MYBBS.REP").c_str(), 0640);
  RunResult r = Pkarc(dir, "/D", "MYBBS.REP", "MYBBS.MSG");
  EXPECT_EQ(r.ExitCode, 0) << r.Errors;
  ASSERT_TRUE(FileExists(dir.File("MYBBS.REP")));
  EXPECT_EQ(MemberNames(dir.File("MYBBS.REP")), std::vector<std::string>{});
  EXPECT_EQ(Mode(dir.File("MYBBS.REP")), 0640);

  WriteFile(dir.File("MYBBS.MSG"), "edited replies");
  // The packet has no members at this point, so this also shows that an empty ZIP is accepted as a
  // packet to add to.
  r = Pkarc(dir, "/A", "MYBBS.REP", "MYBBS.MSG");
  EXPECT_EQ(r.ExitCode, 0) << r.Errors;
  std::string bytes;
  EXPECT_TRUE(ReadZipMember(dir.File("MYBBS.REP"), "MYBBS.MSG", bytes));
  EXPECT_EQ(bytes, "edited replies");
  EXPECT_EQ(Mode(dir.File("MYBBS.REP")), 0640);
}

TEST(Pkarc, AddStoresTheLastComponentUpperCased) {
  struct Case {
    const char* file;    // MEMBER on the command line, also the file read
    const char* stored;  // the member's name afterwards
  } cases[] = {
      {"mybbs.msg", "MYBBS.MSG"},
      {"sub/MyBbs.msg", "MYBBS.MSG"},
      {"\\MAIL\\mybbs.msg", "MYBBS.MSG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    std::filesystem::create_directory(dir.File("sub"));
    // For the last case this creates a file whose name contains the backslashes, as they are
    // ordinary characters on Linux. Only the stored member name is cut at them.
    WriteFile(dir.File(c.file), "replies");
    // NEW.REP does not exist yet, so each case also checks that an add creates the packet.
    RunResult r = Pkarc(dir, "/a", "NEW.REP", c.file);
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_EQ(MemberNames(dir.File("NEW.REP")), std::vector<std::string>{c.stored});
    std::string bytes;
    EXPECT_TRUE(ReadZipMember(dir.File("NEW.REP"), c.stored, bytes));
    EXPECT_EQ(bytes, "replies");
  }
}

TEST(Pkarc, AddReplacesEveryMemberOfThatNameInPlace) {
  TempDir dir;
  ASSERT_TRUE(MakeZip(dir.File("MYBBS.REP"),
          {{"mybbs.msg", "old 1"}, {"OTHER.DAT", "other"}, {"MyBbs.MSG", "old 2"}, {"LAST.DAT", "last"}}));
  WriteFile(dir.File("MYBBS.MSG"), "new replies");
  RunResult r = Pkarc(dir, "/A", "MYBBS.REP", "MYBBS.MSG");
  EXPECT_EQ(r.ExitCode, 0) << r.Errors;
  // Four members become three: the new one takes the place of the first match, the second match is
  // dropped, and the others keep their order.
  EXPECT_EQ(MemberNames(dir.File("MYBBS.REP")),
            (std::vector<std::string>{"MYBBS.MSG", "OTHER.DAT", "LAST.DAT"}));
  std::string bytes;
  EXPECT_TRUE(ReadZipMember(dir.File("MYBBS.REP"), "MYBBS.MSG", bytes));
  EXPECT_EQ(bytes, "new replies");
  EXPECT_TRUE(ReadZipMember(dir.File("MYBBS.REP"), "LAST.DAT", bytes));
  EXPECT_EQ(bytes, "last");
}

TEST(Pkarc, ExtractDeleteAddRoundTripOfARealReplyPacket) {
  ZIB_REQUIRE_SAMPLES();
  TempDir dir;
  std::string original;
  ASSERT_TRUE(ReadZipMember(zibtest::SamplesDir() + "/VISION3.REP", "VISION3.MSG", original));
  // Works on a copy, because the delete and add below rewrite the packet and the sample must stay
  // as it is.
  WriteFile(dir.File("VISION3.REP"), ReadFile(zibtest::SamplesDir() + "/VISION3.REP"));
  chmod(dir.File("VISION3.REP").c_str(), 0604);

  // The order matters: extraction leaves VISION3.MSG on disk, the delete empties the packet, and
  // the add then reads that file back in.
  EXPECT_EQ(Pkxarc(dir, "VISION3.REP", "VISION3.MSG").ExitCode, 0);
  EXPECT_EQ(Pkarc(dir, "/D", "VISION3.REP", "VISION3.MSG").ExitCode, 0);
  EXPECT_EQ(MemberNames(dir.File("VISION3.REP")), std::vector<std::string>{});
  EXPECT_EQ(Pkarc(dir, "/A", "VISION3.REP", "VISION3.MSG").ExitCode, 0);

  std::string bytes;
  EXPECT_TRUE(ReadZipMember(dir.File("VISION3.REP"), "VISION3.MSG", bytes));
  EXPECT_EQ(bytes, original);
  EXPECT_EQ(Mode(dir.File("VISION3.REP")), 0604);
  // unzip -t checks each member's CRC, so a reader other than Python's also has to accept the
  // rewritten packet.
  RunResult check = RunProgram({"/usr/bin/env", "unzip", "-tq", dir.File("VISION3.REP")}, dir.Path());
  EXPECT_EQ(check.ExitCode, 0) << check.Output;
}

TEST(Pkarc, FailuresLeaveThePacketByteForByte) {
  struct Case {
    const char* name;
    const char* option;
    const char* member;
    const char* reason;
  } cases[] = {
      {"delete, missing member", "/D", "NONE.MSG", "no member NONE.MSG"},
      {"add, missing file", "/A", "NONE.MSG", "cannot read NONE.MSG"},
      {"add, a directory", "/A", "ADIR", "not a regular file"},
      {"add, file under a plain file", "/A", "MYBBS.MSG/X.MSG", "cannot read MYBBS.MSG/X.MSG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(MakeZip(dir.File("MYBBS.REP"), {{"MYBBS.MSG", "replies"}}));
    // Serves two purposes: its contents differ from the stored member, so an add done by mistake
    // would alter the packet, and as a plain file it blocks the path "MYBBS.MSG/X.MSG".
    WriteFile(dir.File("MYBBS.MSG"), "new");
    std::filesystem::create_directory(dir.File("ADIR"));
    std::string before = ReadFile(dir.File("MYBBS.REP"));
    std::vector<std::string> listing = Listing(dir);
    RunResult r = Pkarc(dir, c.option, "MYBBS.REP", c.member);
    ExpectOneLineReport(r, "pkarc", "MYBBS.REP", c.reason);
    EXPECT_EQ(ReadFile(dir.File("MYBBS.REP")), before);
    EXPECT_EQ(Listing(dir), listing);
  }
}

TEST(Pkarc, PacketsThatCannotBeChanged) {
  // The ARC bytes are given with an explicit length of 12, which is 2 leading bytes, 9 for the
  // name and 1 NUL; without the length the string would end before the NUL.
  struct Case {
    const char* name;
    const char* option;
    std::string packetBytes;  // empty: no packet
    const char* reason;
  } cases[] = {
      {"delete, missing packet", "/D", "", "no such packet"},
      {"delete, not a ZIP", "/D", "MYBBS.MSG is not in here", "is not a ZIP archive"},
      {"add, not a ZIP", "/A", "MYBBS.MSG is not in here", "is not a ZIP archive"},
      {"add, an ARC packet", "/A", std::string("\x1A\x02MYBBS.MSG\0", 12), "ARC archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (!c.packetBytes.empty()) WriteFile(dir.File("MYBBS.REP"), c.packetBytes);
    WriteFile(dir.File("MYBBS.MSG"), "replies");
    std::vector<std::string> listing = Listing(dir);
    RunResult r = Pkarc(dir, c.option, "MYBBS.REP", "MYBBS.MSG");
    ExpectOneLineReport(r, "pkarc", "MYBBS.REP", c.reason);
    // ReadFile gives "" for a missing file, so in the missing packet case this holds whether the
    // packet is absent or empty. The listing below is what shows that none was created.
    EXPECT_EQ(ReadFile(dir.File("MYBBS.REP")), c.packetBytes);
    EXPECT_EQ(Listing(dir), listing);
  }
}

TEST(Pkarc, AnAddThatFailsOrIsKilledPartWayLeavesThePacketIntact) {
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed by SIGXFSZ" : "write fails with EFBIG");
    TempDir dir;
    ASSERT_TRUE(MakeZip(dir.File("MYBBS.REP"), {{"MYBBS.MSG", "the replies"}, {"OTHER.DAT", "other"}}));
    // Too large for the 512-byte limit even when compressed, so the changed packet cannot be
    // written in full.
    WriteFile(dir.File("MYBBS.MSG"), RandomBytes(65536));
    std::string before = ReadFile(dir.File("MYBBS.REP"));
    // The flag is inverted: ignoring the signal lets pkarc see the failed write and report it,
    // while leaving it alone ends the program in the middle of the write.
    RunResult r = RunWithFileLimit(dir, {Program("pkarc"), "/A", "MYBBS.REP", "MYBBS.MSG"}, !killed);
    EXPECT_NE(r.ExitCode, 0);
    EXPECT_EQ(ReadFile(dir.File("MYBBS.REP")), before);
    if (killed) continue;  // a killed program cannot clean up its temporary file
    ExpectOneLineReport(r, "pkarc", "MYBBS.REP", "cannot write the changed packet");
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"MYBBS.MSG", "MYBBS.REP"}));
  }
}

TEST(Pkarc, APacketOnAReadOnlyDirectoryIsReportedAndKept) {
  TempDir dir;
  // Only the packet is in the directory that becomes read-only. MYBBS.MSG stays outside it, so the
  // add can read its input and fails on the packet alone.
  std::filesystem::create_directory(dir.File("ro"));
  ASSERT_TRUE(MakeZip(dir.File("ro/MYBBS.REP"), {{"MYBBS.MSG", "replies"}}));
  WriteFile(dir.File("MYBBS.MSG"), "new");
  std::string before = ReadFile(dir.File("ro/MYBBS.REP"));
  // Root writes into read-only directories: pkarc then runs as an
  // unprivileged user.
  if (!zibtest::PrepareUnprivileged(dir)) GTEST_SKIP() << "running as root with no way to switch to uid 65534";
  // Comes after every file in it has been made, since an unprivileged run of the tests could not
  // create them any more.
  chmod(dir.File("ro").c_str(), 0555);
  for (const char* option : {"/D", "/A"}) {
    SCOPED_TRACE(option);
    RunResult r = RunProgram(zibtest::Unprivileged({Program("pkarc"), option, "ro/MYBBS.REP", "MYBBS.MSG"}), dir.Path());
    ExpectOneLineReport(r, "pkarc", "ro/MYBBS.REP", "cannot write the changed packet");
    EXPECT_EQ(ReadFile(dir.File("ro/MYBBS.REP")), before);
  }
  // Entries cannot be removed from a read-only directory without root, so write permission must be
  // back before TempDir cleans up. The checks in the loop do not leave the test early, so this
  // line is reached even when one fails.
  chmod(dir.File("ro").c_str(), 0755);
}

}  // namespace

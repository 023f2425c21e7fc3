// The packet formats besides ZIP, through the real programs: packets made
// at test time by Debian's arc and arj, and the committed LHA fixture that
// make_lha_fixture.py writes. Every format reads to the same text as the
// ZIP of the same files; reply packets in ARC and ARJ edited on the screen
// go back in their own format, as arc and arj themselves unpack them;
// damaged archives give one line and change nothing; hostile names reach
// the archives unchanged.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using zibtest::Farewell;
using zibtest::ShippedEnv;

namespace {

using zibtest::ExpectOneLineReport;
using zibtest::FileExists;
using zibtest::Program;
using zibtest::ReadFile;
using zibtest::RunProgram;
using zibtest::RunResult;
using zibtest::TempDir;
using zibtest::WriteFile;

using Members = std::vector<std::pair<std::string, std::string>>;

const std::string Fixtures = std::string(ZIB_SOURCE_DIR) + "/tests/tools/fixtures";

enum class Format { Zip, Arc, Arj, Lha };

const char* Name(Format format) {
  switch (format) {
    case Format::Zip: return "ZIP";
    case Format::Arc: return "ARC";
    case Format::Arj: return "ARJ";
    case Format::Lha: return "LHA";
  }
  return "";
}

// Makes an archive of the members at path with the format's own program
// (the files are written in a scratch directory, so the names stored are
// exactly the members' names).
void MakeArchive(Format format, const std::string& path, const Members& members) {
  if (format == Format::Zip) {
    ASSERT_TRUE(zibtest::MakeZip(path, members));
    return;
  }
  TempDir scratch;
  std::vector<std::string> argv = format == Format::Arc
                                      ? std::vector<std::string>{"/usr/bin/arc", "a", "NEW.ARC"}
                                      : std::vector<std::string>{"/usr/bin/arj", "a", "-+", "-y", "-i", "NEW.ARJ", "--"};
  for (const auto& [name, bytes] : members) {
    WriteFile(scratch.File(name), bytes);
    argv.push_back(name);
  }
  RunResult r = RunProgram(argv, scratch.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Output << r.Errors;
  std::filesystem::rename(scratch.File(argv[format == Format::Arc ? 2 : 5]), path);
}

// The member as the format's own program unpacks it, in a fresh directory.
std::string UnpackedByTool(Format format, const std::string& packet, const std::string& member) {
  TempDir scratch;
  std::filesystem::copy_file(packet, scratch.File(format == Format::Arc ? "P.ARC" : "P.ARJ"));
  std::vector<std::string> argv = format == Format::Arc
                                      ? std::vector<std::string>{"/usr/bin/arc", "x", "P.ARC", member}
                                      : std::vector<std::string>{"/usr/bin/arj", "e", "-+", "-y", "-i", "P.ARJ", "--", member};
  RunResult r = RunProgram(argv, scratch.Path());
  EXPECT_EQ(r.ExitCode, 0) << r.Output << r.Errors;
  return ReadFile(scratch.File(member));
}

// The names the format's own program lists, one a line, in its order.
std::vector<std::string> ListedByTool(Format format, const std::string& packet) {
  TempDir scratch;
  std::filesystem::copy_file(packet, scratch.File(format == Format::Arc ? "P.ARC" : "P.ARJ"));
  // "arc ln" lists the names alone; arj lists them in a 12-column field
  // between two rules of "-".
  bool arc = format == Format::Arc;
  RunResult r = arc ? RunProgram({"/usr/bin/arc", "ln", "P.ARC"}, scratch.Path())
                    : RunProgram({"/usr/bin/arj", "l", "-+", "P.ARJ"}, scratch.Path());
  // arj counts an archive without members as an error of its own.
  bool empty = !arc && r.Output.find(" 0 file(s)") != std::string::npos;
  EXPECT_EQ(r.ExitCode, empty ? 1 : 0) << r.Output << r.Errors;
  std::vector<std::string> names;
  bool inList = arc;
  std::size_t start = 0;
  for (std::size_t nl; (nl = r.Output.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string line = r.Output.substr(start, nl - start);
    if (!arc && line.rfind("----", 0) == 0) {
      if (inList) break;
      inList = true;
    } else if (inList && !line.empty()) {
      names.push_back(arc ? line : line.substr(0, line.find_last_not_of(' ', 11) + 1));
    }
  }
  return names;
}

// The fixture generator's output in dir: CONTROL.DAT, MESSAGES.DAT, DOOR.ID, MYBBS.LZH.
void RunFixtureGenerator(const TempDir& dir) {
  RunResult r = RunProgram({"/usr/bin/env", "python3", std::string(ZIB_SOURCE_DIR) + "/tests/tools/make_lha_fixture.py",
                            dir.Path()}, "/");
  ASSERT_EQ(r.ExitCode, 0) << r.Errors;
}

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}


// --- reading ----------------------------------------------------------------

TEST(Formats, TheCommittedLhaFixtureIsWhatItsGeneratorWrites) {
  TempDir dir;
  RunFixtureGenerator(dir);
  EXPECT_EQ(ReadFile(dir.File("MYBBS.LZH")), ReadFile(Fixtures + "/MYBBS.LZH"));
}

TEST(Formats, EveryFormatReadsToTheTextOfTheZip) {
  TempDir files;
  RunFixtureGenerator(files);
  Members members = {{"CONTROL.DAT", ReadFile(files.File("CONTROL.DAT"))},
                     {"MESSAGES.DAT", ReadFile(files.File("MESSAGES.DAT"))},
                     {"DOOR.ID", ReadFile(files.File("DOOR.ID"))}};
  std::string zipText;
  for (Format format : {Format::Zip, Format::Arc, Format::Arj, Format::Lha}) {
    SCOPED_TRACE(Name(format));
    TempDir dir;
    if (format == Format::Lha) {
      std::filesystem::copy_file(Fixtures + "/MYBBS.LZH", dir.File("MYBBS.QWK"));
    } else {
      MakeArchive(format, dir.File("MYBBS.QWK"), members);
    }
    std::string packet = ReadFile(dir.File("MYBBS.QWK"));
    RunResult r = RunProgram({Program("zib30"), "MYBBS.QWK", "OUT.TXT"}, dir.Path(), ShippedEnv());
    EXPECT_EQ(r.ExitCode, 0) << r.Output << r.Errors;
    std::string text = ReadFile(dir.File("OUT.TXT"));
    EXPECT_NE(text.find("FROM THE LZH"), std::string::npos) << r.Output;
    if (format == Format::Zip) zipText = text;
    EXPECT_EQ(text, zipText);
    EXPECT_EQ(ReadFile(dir.File("MYBBS.QWK")), packet);
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"MYBBS.QWK", "OUT.TXT"}));
  }
}

TEST(Formats, MembersAreMatchedIgnoringCaseAndUnpackedWhole) {
  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919 + i / 13) & 0xFF);
  for (Format format : {Format::Arc, Format::Arj}) {
    SCOPED_TRACE(Name(format));
    TempDir dir;
    MakeArchive(format, dir.File("P.QWK"), {{"control.dat", "c"}, {"messages.dat", big}});
    RunResult r = RunProgram({Program("pkxarc"), "/R", "p.qwk", "MESSAGES.DAT"}, dir.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_EQ(r.Errors, "");
    EXPECT_EQ(ReadFile(dir.File("MESSAGES.DAT")), big);
    struct stat st;
    ASSERT_EQ(stat(dir.File("MESSAGES.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~[] { mode_t m = umask(0); umask(m); return m; }());
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"MESSAGES.DAT", "P.QWK"}));
  }
}

// --- damage -----------------------------------------------------------------

// The packet's bytes with one of them changed.
std::string Flipped(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
  return bytes;
}

TEST(Formats, DamagedArchivesGiveOneLineAndChangeNothing) {
  std::string messages(3000, '\0');  // bytes that do not pack, so that they are stored
  for (std::size_t i = 0; i < messages.size(); ++i) messages[i] = static_cast<char>((i * i * 7 + i / 3) & 0xFF);
  std::string packets[2];
  Format formats[2] = {Format::Arc, Format::Arj};
  for (int i = 0; i < 2; ++i) {
    TempDir scratch;
    MakeArchive(formats[i], scratch.File("P"), {{"MESSAGES.DAT", messages}, {"MYBBS.MSG", "replies"}});
    packets[i] = ReadFile(scratch.File("P"));
  }
  std::string lha = ReadFile(Fixtures + "/MYBBS.LZH");
  // Damage to a member's packed bytes shows when that member is unpacked;
  // damage to the archive's structure stops every change as well.
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
    bool structural;
  } cases[] = {
      {"ARC cut short", packets[0].substr(0, packets[0].size() / 2), "truncated ARC archive", true},
      {"ARC data changed", Flipped(packets[0], 29 + 100), "unpacking MESSAGES.DAT", false},
      {"ARC header changed", Flipped(packets[0], 17), "truncated ARC archive", true},
      {"ARJ cut short", packets[1].substr(0, packets[1].size() / 2), "truncated ARJ archive", true},
      {"ARJ data changed", Flipped(packets[1], 51 + 60 + 100), "MESSAGES.DAT", false},
      {"ARJ header changed", Flipped(packets[1], 70), "fails its CRC", true},
      {"LHA cut short", lha.substr(0, 600), "LHA archive", true},
      {"LHA data changed", Flipped(lha, 49 + 39 + 300), "damaged member MESSAGES.DAT", false},
      {"LHA header changed", Flipped(lha, 49 + 10), "LHA archive", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.File("MYBBS.REP"), c.bytes);
    WriteFile(dir.File("MESSAGES.DAT"), "old");
    WriteFile(dir.File("MYBBS.MSG"), "new replies");
    std::vector<std::string> before = Listing(dir.Path());
    ExpectOneLineReport(RunProgram({Program("pkxarc"), "/R", "MYBBS.REP", "MESSAGES.DAT"}, dir.Path()), "pkxarc",
                        "MYBBS.REP", c.reason);
    EXPECT_EQ(ReadFile(dir.File("MESSAGES.DAT")), "old");
    for (const char* option : {"/D", "/A"}) {
      if (!c.structural) break;
      RunResult r = RunProgram({Program("pkarc"), option, "MYBBS.REP", "MYBBS.MSG"}, dir.Path());
      EXPECT_NE(r.ExitCode, 0) << option;
      EXPECT_EQ(std::count(r.Errors.begin(), r.Errors.end(), '\n'), 1) << option << r.Errors;
      EXPECT_EQ(ReadFile(dir.File("MYBBS.REP")), c.bytes) << option;
    }
    EXPECT_EQ(Listing(dir.Path()), before);
  }
}

TEST(Formats, AnLhaPacketIsNeverChanged) {
  for (const char* option : {"/D", "/A"}) {
    SCOPED_TRACE(option);
    TempDir dir;
    std::filesystem::copy_file(Fixtures + "/MYBBS.LZH", dir.File("MYBBS.REP"));
    WriteFile(dir.File("DOOR.ID"), "new");
    std::string before = ReadFile(dir.File("MYBBS.REP"));
    RunResult r = RunProgram({Program("pkarc"), option, "MYBBS.REP", "DOOR.ID"}, dir.Path());
    ExpectOneLineReport(r, "pkarc", "MYBBS.REP", "is an LHA archive");
    EXPECT_EQ(ReadFile(dir.File("MYBBS.REP")), before);
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"DOOR.ID", "MYBBS.REP"}));
  }
}

// --- changes ----------------------------------------------------------------

TEST(Formats, DeleteAndAddKeepTheFormatAndTheOtherMembers) {
  for (Format format : {Format::Arc, Format::Arj}) {
    SCOPED_TRACE(Name(format));
    TempDir dir;
    MakeArchive(format, dir.File("MYBBS.REP"), {{"mybbs.msg", "old replies"}, {"OTHER.DAT", "other"}});
    chmod(dir.File("MYBBS.REP").c_str(), 0640);
    RunResult r = RunProgram({Program("pkarc"), "/D", "MYBBS.REP", "MYBBS.MSG"}, dir.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_EQ(ListedByTool(format, dir.File("MYBBS.REP")), std::vector<std::string>{"OTHER.DAT"});
    WriteFile(dir.File("mybbs.msg"), "new replies");
    r = RunProgram({Program("pkarc"), "/A", "MYBBS.REP", "mybbs.msg"}, dir.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_EQ(UnpackedByTool(format, dir.File("MYBBS.REP"), "MYBBS.MSG"), "new replies");
    EXPECT_EQ(UnpackedByTool(format, dir.File("MYBBS.REP"), "OTHER.DAT"), "other");
    // An add over a member of that name replaces it; deleting the last
    // member leaves an empty archive of the format, which takes an add.
    WriteFile(dir.File("mybbs.msg"), "newer");
    EXPECT_EQ(RunProgram({Program("pkarc"), "/A", "MYBBS.REP", "mybbs.msg"}, dir.Path()).ExitCode, 0);
    EXPECT_EQ(ListedByTool(format, dir.File("MYBBS.REP")).size(), 2u);
    EXPECT_EQ(UnpackedByTool(format, dir.File("MYBBS.REP"), "MYBBS.MSG"), "newer");
    EXPECT_EQ(RunProgram({Program("pkarc"), "/D", "MYBBS.REP", "other.dat"}, dir.Path()).ExitCode, 0);
    EXPECT_EQ(RunProgram({Program("pkarc"), "/D", "MYBBS.REP", "mybbs.msg"}, dir.Path()).ExitCode, 0);
    EXPECT_EQ(ListedByTool(format, dir.File("MYBBS.REP")), std::vector<std::string>{});
    EXPECT_EQ(RunProgram({Program("pkarc"), "/A", "MYBBS.REP", "mybbs.msg"}, dir.Path()).ExitCode, 0);
    EXPECT_EQ(UnpackedByTool(format, dir.File("MYBBS.REP"), "MYBBS.MSG"), "newer");
    struct stat st;
    ASSERT_EQ(stat(dir.File("MYBBS.REP").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"MYBBS.REP", "mybbs.msg"}));
  }
}

TEST(Formats, NamesWithBlanksShellCharactersAndALeadingDashReachTheArchiveUnchanged) {
  const char* names[] = {"-X Y.MSG", "A;$(ID)`.MSG", "!L&'\"*?.MSG", "-- -Y.MSG"};
  for (Format format : {Format::Arc, Format::Arj}) {
    for (const char* name : names) {
      SCOPED_TRACE(std::string(Name(format)) + " " + name);
      TempDir dir;
      std::string packet = std::string("-p $(touch PWNED); ") + name + ".rep";
      MakeArchive(format, dir.File(packet), {{"OTHER.DAT", "other"}});
      WriteFile(dir.File(name), std::string("replies of ") + name);
      RunResult r = RunProgram({Program("pkarc"), "-a", packet, name}, dir.Path());
      EXPECT_EQ(r.ExitCode, 0) << r.Errors;
      std::vector<std::string> listed = ListedByTool(format, dir.File(packet));
      EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << ::testing::PrintToString(listed);
      std::filesystem::create_directory(dir.File("out"));
      r = RunProgram({Program("pkxarc"), "-r", packet, std::string("out/") + name}, dir.Path());
      EXPECT_EQ(r.ExitCode, 0) << r.Errors;
      EXPECT_EQ(ReadFile(dir.File(std::string("out/") + name)), std::string("replies of ") + name);
      r = RunProgram({Program("pkarc"), "-d", packet, name}, dir.Path());
      EXPECT_EQ(r.ExitCode, 0) << r.Errors;
      EXPECT_EQ(ListedByTool(format, dir.File(packet)), std::vector<std::string>{"OTHER.DAT"});
      EXPECT_FALSE(FileExists(dir.File("PWNED")));
      std::vector<std::string> expected = {packet, name, "out"};
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(Listing(dir.Path()), expected);
    }
  }
}

TEST(Formats, ANameTooLongForAnArcArchiveIsRefusedBeforeArcRuns) {
  TempDir dir;
  MakeArchive(Format::Arc, dir.File("MYBBS.REP"), {{"OTHER.DAT", "other"}});
  WriteFile(dir.File("LONGNAMEDBBS.MSG"), "replies");
  std::string before = ReadFile(dir.File("MYBBS.REP"));
  RunResult r = RunProgram({Program("pkarc"), "/A", "MYBBS.REP", "LONGNAMEDBBS.MSG"}, dir.Path());
  ExpectOneLineReport(r, "pkarc", "MYBBS.REP", "at most 12 characters");
  EXPECT_EQ(ReadFile(dir.File("MYBBS.REP")), before);
}

TEST(Formats, AMissingArchiverProgramIsNamedInTheOneLine) {
  TempDir dir;
  MakeArchive(Format::Arj, dir.File("P.QWK"), {{"MESSAGES.DAT", "m"}});
  RunResult r = RunProgram({Program("pkxarc"), "/R", "P.QWK", "MESSAGES.DAT"}, dir.Path(), {"PATH=/nonexistent"});
  ExpectOneLineReport(r, "pkxarc", "P.QWK", "cannot run arj");
  EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"P.QWK"});
}

TEST(Formats, AnArchiverThatKeepsAskingIsStoppedAndReported) {
  // A stand-in arc that repeats a question it gets no answer to, for ever,
  // as the real one does at the end of its input.
  TempDir dir;
  std::filesystem::create_directory(dir.File("bin"));
  WriteFile(dir.File("bin/arc"), "#!/bin/sh\nexec /usr/bin/yes 'Overwrite MEMBER.DAT (y/n)?'\n");
  chmod(dir.File("bin/arc").c_str(), 0755);
  MakeArchive(Format::Arc, dir.File("P.QWK"), {{"MESSAGES.DAT", "m"}});
  WriteFile(dir.File("MESSAGES.DAT"), "old");
  RunResult r = RunProgram({Program("pkxarc"), "/R", "P.QWK", "MESSAGES.DAT"}, dir.Path(),
                           {"PATH=" + dir.File("bin") + ":/usr/bin:/bin"});
  ExpectOneLineReport(r, "pkxarc", "P.QWK", "arc failed unpacking MESSAGES.DAT (stopped by signal 9)");
  EXPECT_NE(r.Errors.find("Overwrite MEMBER.DAT (y/n)?"), std::string::npos) << r.Errors;
  EXPECT_LT(r.Errors.size(), 400u) << "only the end of what it wrote";
  EXPECT_EQ(ReadFile(dir.File("MESSAGES.DAT")), "old");
  EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"MESSAGES.DAT", "P.QWK", "bin"}));
}

// A field of the first member's header: the unpacked size, or the CRC of
// the unpacked bytes.
enum class MemberField { UnpackedSize, Crc };

// The packet with a field of its first member's header changed by change
// (for ARJ with the header's own CRC made anew, so that only the field lies).
template <typename Change>
std::string WithMemberField(Format format, std::string bytes, MemberField field, Change change) {
  bool size = field == MemberField::UnpackedSize;
  // ARC: the CRC-16 at 23, the unpacked size ending the 29-byte header at 25.
  std::size_t at = size ? 25 : 23, width = size ? 4 : 2;
  std::size_t basic = 0, basicSize = 0;
  if (format == Format::Arj) {
    auto little16 = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i]) |
                                                                         static_cast<unsigned char>(bytes[i + 1]) << 8); };
    std::size_t member = 4 + little16(2) + 4 + 2;  // past the main header and its end of extended headers
    basic = member + 4;
    basicSize = little16(member + 2);
    at = basic + (size ? 16 : 20);
    width = 4;
  }
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  value = change(value);
  for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  if (format == Format::Arj) {
    std::uint32_t crc = 0xFFFFFFFF;  // CRC-32, as ARJ keeps it for each header
    for (std::size_t i = basic; i < basic + basicSize; ++i) {
      crc ^= static_cast<unsigned char>(bytes[i]);
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    crc ^= 0xFFFFFFFF;
    for (std::size_t i = 0; i < 4; ++i) bytes[basic + basicSize + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
  }
  return bytes;
}

// The packet with its first member's unpacked size changed to size.
std::string WithDeclaredSize(Format format, std::string bytes, std::uint32_t size) {
  return WithMemberField(format, std::move(bytes), MemberField::UnpackedSize, [size](std::uint32_t) { return size; });
}

TEST(Formats, AMemberThatUnpacksToMoreThanItsDeclaredSizeIsStoppedThere) {
  for (Format format : {Format::Arc, Format::Arj}) {
    SCOPED_TRACE(Name(format));
    TempDir dir;
    MakeArchive(format, dir.File("MADE"), {{"MESSAGES.DAT", std::string(300000, 'a')}});
    WriteFile(dir.File("P.QWK"), WithDeclaredSize(format, ReadFile(dir.File("MADE")), 1000));
    std::filesystem::remove(dir.File("MADE"));
    WriteFile(dir.File("MESSAGES.DAT"), "old");
    RunResult r = RunProgram({Program("pkxarc"), "/R", "P.QWK", "MESSAGES.DAT"}, dir.Path());
    ExpectOneLineReport(r, "pkxarc", "P.QWK", "failed unpacking MESSAGES.DAT (it wrote more than 1000 bytes)");
    EXPECT_EQ(ReadFile(dir.File("MESSAGES.DAT")), "old");
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"MESSAGES.DAT", "P.QWK"}));
  }
}

// The archive records the CRC of each member's unpacked bytes; pkxarc checks
// the file the program unpacked against it, whatever the program says. A
// stand-in arc or arj writes the member's bytes in full and exits 0, as a
// tool that checked nothing would: the member's recorded CRC is wrong, so
// the old file stays and the one line names the member.
TEST(Formats, AMemberWhoseRecordedCrcIsWrongIsRefusedThoughTheProgramSucceeds) {
  const std::string messages = "the messages as they were packed";
  for (Format format : {Format::Arc, Format::Arj}) {
    SCOPED_TRACE(Name(format));
    TempDir dir;
    std::filesystem::create_directory(dir.File("bin"));
    std::string program = format == Format::Arc ? "bin/arc" : "bin/arj";
    WriteFile(dir.File(program), "#!/bin/sh\nprintf '%s' '" + messages + "' > MEMBER.DAT\nexit 0\n");
    chmod(dir.File(program).c_str(), 0755);
    MakeArchive(format, dir.File("MADE"), {{"MESSAGES.DAT", messages}});
    WriteFile(dir.File("P.QWK"), WithMemberField(format, ReadFile(dir.File("MADE")), MemberField::Crc,
                                                 [](std::uint32_t crc) { return crc ^ 0x5A5Au; }));
    std::filesystem::remove(dir.File("MADE"));
    WriteFile(dir.File("MESSAGES.DAT"), "old");
    RunResult r = RunProgram({Program("pkxarc"), "/R", "P.QWK", "MESSAGES.DAT"}, dir.Path(),
                             {"PATH=" + dir.File("bin") + ":/usr/bin:/bin"});
    ExpectOneLineReport(r, "pkxarc", "P.QWK",
                        "damaged member MESSAGES.DAT: CRC mismatch (" + std::string(Name(format)) + " archive)");
    EXPECT_EQ(ReadFile(dir.File("MESSAGES.DAT")), "old");
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"MESSAGES.DAT", "P.QWK", "bin"}));
  }
}

TEST(Formats, EmptyMembersAreUnpackedToEmptyFiles) {
  for (Format format : {Format::Arc, Format::Arj}) {
    SCOPED_TRACE(Name(format));
    TempDir dir;
    MakeArchive(format, dir.File("P.REP"), {{"P.MSG", ""}, {"OTHER.DAT", "x"}});
    RunResult r = RunProgram({Program("pkxarc"), "/R", "P.REP", "P.MSG"}, dir.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_TRUE(FileExists(dir.File("P.MSG")));
    EXPECT_EQ(ReadFile(dir.File("P.MSG")), "");
  }
}

// --- symbolic links and leftovers ------------------------------------------

// The member's bytes in the packet, read by the format's own means.
std::string MemberOf(Format format, const std::string& packet, const std::string& member) {
  if (format != Format::Zip) return UnpackedByTool(format, packet, member);
  std::string bytes;
  EXPECT_TRUE(zibtest::ReadZipMember(packet, member, bytes));
  return bytes;
}

// Sets the modification time of path (and of the files in it, for a
// directory) to seconds ago.
void AgeBy(const std::string& path, int seconds) {
  std::vector<std::string> paths = {path};
  if (std::filesystem::is_directory(path))
    for (const auto& entry : std::filesystem::directory_iterator(path)) paths.push_back(entry.path().string());
  for (const std::string& p : paths) {
    struct timespec times[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
    utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
}

TEST(Formats, AChangeThroughASymbolicLinkChangesTheFileItLeadsTo) {
  for (Format format : {Format::Zip, Format::Arc, Format::Arj}) {
    SCOPED_TRACE(Name(format));
    TempDir dir;
    std::filesystem::create_directories(dir.File("store/deep"));
    MakeArchive(format, dir.File("store/deep/REAL.REP"), {{"MYBBS.MSG", "old replies"}, {"OTHER.DAT", "other"}});
    // A chain: MYBBS.REP -> store/LINK.REP -> deep/REAL.REP (relative to store).
    std::filesystem::create_symlink("deep/REAL.REP", dir.File("store/LINK.REP"));
    std::filesystem::create_symlink("store/LINK.REP", dir.File("MYBBS.REP"));
    WriteFile(dir.File("MYBBS.MSG"), "new replies");
    for (const char* option : {"/D", "/A"}) {
      RunResult r = RunProgram({Program("pkarc"), option, "MYBBS.REP", "MYBBS.MSG"}, dir.Path());
      EXPECT_EQ(r.ExitCode, 0) << option << r.Errors;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("MYBBS.REP")));
    EXPECT_EQ(std::filesystem::read_symlink(dir.File("MYBBS.REP")), "store/LINK.REP");
    EXPECT_EQ(std::filesystem::read_symlink(dir.File("store/LINK.REP")), "deep/REAL.REP");
    EXPECT_EQ(MemberOf(format, dir.File("store/deep/REAL.REP"), "MYBBS.MSG"), "new replies");
    EXPECT_EQ(MemberOf(format, dir.File("store/deep/REAL.REP"), "OTHER.DAT"), "other");
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"MYBBS.MSG", "MYBBS.REP", "store"}));
    EXPECT_EQ(Listing(dir.File("store")), (std::vector<std::string>{"LINK.REP", "deep"}));
    EXPECT_EQ(Listing(dir.File("store/deep")), std::vector<std::string>{"REAL.REP"});
  }
}

TEST(Formats, ALinkThatLeadsNowhereIsReportedAndLeftAlone) {
  TempDir dir;
  std::filesystem::create_symlink("store/GONE.REP", dir.File("MYBBS.REP"));
  WriteFile(dir.File("MYBBS.MSG"), "replies");
  RunResult r = RunProgram({Program("pkarc"), "/A", "MYBBS.REP", "MYBBS.MSG"}, dir.Path());
  ExpectOneLineReport(r, "pkarc", "MYBBS.REP", "symbolic link");
  EXPECT_EQ(std::filesystem::read_symlink(dir.File("MYBBS.REP")), "store/GONE.REP");
  EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"MYBBS.MSG", "MYBBS.REP"}));
}

TEST(Formats, StaleWorkingDirectoriesOfThePacketAreClearedBeforeAChange) {
  for (Format format : {Format::Zip, Format::Arc, Format::Arj, Format::Lha}) {
    SCOPED_TRACE(Name(format));
    TempDir dir;
    if (format == Format::Lha) {
      std::filesystem::copy_file(Fixtures + "/MYBBS.LZH", dir.File("MYBBS.REP"));
    } else {
      MakeArchive(format, dir.File("MYBBS.REP"), {{"MYBBS.MSG", "old replies"}});
    }
    WriteFile(dir.File("MYBBS.MSG"), "new replies");
    // Left by killed runs: two of this packet long ago (a directory with
    // files in it, a plain file), one of it a moment ago, one of another
    // packet long ago, and a name that only looks like one.
    for (const char* name : {".MYBBS.REP.pkarc-AAAAAA", ".MYBBS.REP.pkarc-BBBBBB", ".OTHER.REP.pkarc-DDDDDD"}) {
      std::filesystem::create_directory(dir.File(name));
      WriteFile(dir.File(name) + "/NEW", "partial");
    }
    WriteFile(dir.File(".MYBBS.REP.pkarc-CCCCCC"), "partial");
    WriteFile(dir.File(".MYBBS.REP.pkarc-EEEEEEE"), "partial");
    for (const char* name : {".MYBBS.REP.pkarc-AAAAAA", ".MYBBS.REP.pkarc-CCCCCC", ".OTHER.REP.pkarc-DDDDDD",
                             ".MYBBS.REP.pkarc-EEEEEEE"})
      AgeBy(dir.File(name), 120);
    AgeBy(dir.File(".MYBBS.REP.pkarc-BBBBBB"), 30);
    RunResult r = RunProgram({Program("pkarc"), "/A", "MYBBS.REP", "MYBBS.MSG"}, dir.Path());
    EXPECT_EQ(r.ExitCode, format == Format::Lha ? 1 : 0) << r.Errors;
    EXPECT_EQ(Listing(dir.Path()),
              (std::vector<std::string>{".MYBBS.REP.pkarc-BBBBBB", ".MYBBS.REP.pkarc-EEEEEEE",
                                        ".OTHER.REP.pkarc-DDDDDD", "MYBBS.MSG", "MYBBS.REP"}));
  }
}

TEST(Formats, AnAddKilledPartWayLeavesARecognisableDirectoryTheNextChangeClears) {
  std::mt19937 random(22);
  std::string big(200000, '\0');  // bytes that do not pack
  for (char& byte : big) byte = static_cast<char>(random() & 0xFF);
  for (Format format : {Format::Zip, Format::Arc, Format::Arj}) {
    SCOPED_TRACE(Name(format));
    TempDir dir;
    MakeArchive(format, dir.File("MYBBS.REP"), {{"MYBBS.MSG", "old replies"}});
    std::string before = ReadFile(dir.File("MYBBS.REP"));
    WriteFile(dir.File("MYBBS.MSG"), big);
    // Writes past 64 KiB kill the run (SIGXFSZ) in the middle of the change.
    RunResult r = RunProgram({"/bin/sh", "-c", "ulimit -f 128; exec \"$0\" \"$@\"", Program("pkarc"), "/A",
                              "MYBBS.REP", "MYBBS.MSG"}, dir.Path());
    EXPECT_NE(r.ExitCode, 0);
    EXPECT_EQ(ReadFile(dir.File("MYBBS.REP")), before);
    std::vector<std::string> left = Listing(dir.Path());
    ASSERT_EQ(left.size(), 3u) << ::testing::PrintToString(left);
    EXPECT_EQ(left[0].substr(0, 17), ".MYBBS.REP.pkarc-");
    EXPECT_EQ(left[0].size(), 23u);
    AgeBy(dir.File(left[0]), 61);
    r = RunProgram({Program("pkarc"), "/A", "MYBBS.REP", "MYBBS.MSG"}, dir.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_EQ(MemberOf(format, dir.File("MYBBS.REP"), "MYBBS.MSG"), big);
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"MYBBS.MSG", "MYBBS.REP"}));
  }
}

// --- on the screen ----------------------------------------------------------

// One reply in conference 12, for the header editor.
std::string ReplyMessages() {
  return zibtest::MakeBlockZero() +
         zibtest::MakeMessage(zibtest::ReplyFields("12", "JOHN SMITH", "Mixed Case Subject"), "first reply\n");
}

// Reads the reply packet in tmux, changes the conference to 72 (C, 7,
// Enter) and ends with N, as a user would; the exit code, or a negative
// number for the step that did not show.
int EditConferenceOnTheScreen(zibtest::Tmux& tmux) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> steps = {
      {"Press any key to continue", {"Enter"}},
      {"Conf: 12", {"C"}},
      {"Conference number? 12", {"7", "Enter"}},
      {"Conf: 72", {"N"}},
      {Farewell, {}},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (!tmux.WaitFor(steps[i].first, std::chrono::seconds(60))) return -1 - static_cast<int>(i);
    if (!steps[i].second.empty()) tmux.SendKeys(steps[i].second);
  }
  return tmux.WaitExit(std::chrono::seconds(60));
}

TEST(FormatsScreen, AReplyPacketEditedOnTheScreenGoesBackInItsOwnFormat) {
  struct Case {
    Format format;
    bool throughLink;  // NAME.REP -> store/REAL.REP
    std::string name;  // the packet is NAME.REP, its message file NAME.MSG
  } cases[] = {{Format::Arc, false, "MYBBS"},
               {Format::Arj, false, "MYBBS"},
               {Format::Zip, true, "MYBBS"},
               {Format::Arc, true, "MYBBS"},
               {Format::Arj, false, "-X;$(A)'"}};
  std::string expected = ReplyMessages();
  expected.replace(128 + 1, 2, "72");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Name(c.format)) + " " + c.name + (c.throughLink ? " through a link" : ""));
    TempDir dir;
    std::filesystem::create_directory(dir.File("store"));
    std::string packet = dir.File(c.throughLink ? "store/REAL.REP" : c.name + ".REP");
    MakeArchive(c.format, packet, {{c.name + ".MSG", ReplyMessages()}, {"DOOR.ID", "door"}});
    if (c.throughLink) std::filesystem::create_symlink("store/REAL.REP", dir.File(c.name + ".REP"));
    zibtest::Tmux tmux(zibtest::ShellQuote(Program("zib30")) + " " + zibtest::ShellQuote(c.name + ".REP"),
                       dir.Path(), {"COMSPEC=" + Program("zibcmd"), "PATH=/usr/bin:/bin"});
    EXPECT_EQ(EditConferenceOnTheScreen(tmux), 0) << tmux.ScreenText();
    EXPECT_EQ(MemberOf(c.format, packet, c.name + ".MSG"), expected);
    EXPECT_EQ(MemberOf(c.format, packet, "DOOR.ID"), "door");
    EXPECT_EQ(std::filesystem::is_symlink(dir.File(c.name + ".REP")), c.throughLink);
    EXPECT_FALSE(FileExists(dir.File(c.name + ".MSG"))) << "the extracted file is deleted";
    EXPECT_EQ(Listing(dir.File("store")), c.throughLink ? std::vector<std::string>{"REAL.REP"}
                                                        : std::vector<std::string>{});
  }
}

TEST(FormatsScreen, AnLhaReplyPacketIsReadAndTheRepliesAreKept) {
  TempDir dir;
  TempDir files;
  WriteFile(files.File("MYBBS.MSG"), ReplyMessages());
  // An LHA packet of the one file, in the fixture generator's level 0 form.
  RunResult r = RunProgram({"/usr/bin/env", "python3", "-c",
                            "import sys; sys.path.insert(0, sys.argv[1]); import make_lha_fixture as m\n"
                            "open(sys.argv[3], 'wb').write(m.level0('MYBBS.MSG', open(sys.argv[2], 'rb').read()) + b'\\0')\n",
                            std::string(ZIB_SOURCE_DIR) + "/tests/tools", files.File("MYBBS.MSG"), dir.File("MYBBS.REP")},
                           "/");
  ASSERT_EQ(r.ExitCode, 0) << r.Errors;
  std::string before = ReadFile(dir.File("MYBBS.REP"));
  zibtest::Tmux tmux(zibtest::ShellQuote(Program("zib30")) + " MYBBS.REP", dir.Path(),
                     {"COMSPEC=" + Program("zibcmd"), "PATH=/usr/bin:/bin"});
  EXPECT_EQ(EditConferenceOnTheScreen(tmux), 0) << tmux.ScreenText();
  EXPECT_TRUE(tmux.WaitFor("pkarc: MYBBS.REP: is an LHA archive")) << tmux.ScreenText();
  EXPECT_TRUE(tmux.WaitFor("Your replies are kept in MYBBS.MSG")) << tmux.ScreenText();
  EXPECT_EQ(ReadFile(dir.File("MYBBS.REP")), before) << "the packet is as it was";
  std::string expected = ReplyMessages();
  expected.replace(128 + 1, 2, "72");
  EXPECT_EQ(ReadFile(dir.File("MYBBS.MSG")), expected) << "the replies, edit included, are kept";
}

}  // namespace

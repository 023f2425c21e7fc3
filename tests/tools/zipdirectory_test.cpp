// pkxarc's reading of a plain ZIP packet without libzip: the packets real
// users get (the sample and demo packets, what zip writes, a comment, a
// data descriptor, zip writing to a pipe) come out byte for byte without
// libzip being loaded at all; every unusual or damaged packet keeps the
// very report it got when libzip read every packet; and a libzip that
// cannot be loaded is said so in one line, leaving every file as it was.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

namespace {

using zibtest::Program;
using zibtest::ReadFile;
using zibtest::ReadZipMember;
using zibtest::RunProgram;
using zibtest::RunResult;
using zibtest::TempDir;
using zibtest::WriteFile;

// Runs a shell command line in dir (the zip program and the generators).
void Shell(const TempDir& dir, const std::string& command) {
  RunResult r = RunProgram({"/bin/sh", "-c", command}, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << command << "\n" << r.Errors << r.Output;
}

std::string Generator() {
  return zibtest::ShellQuote(std::string(ZIB_SOURCE_DIR) + "/tests/tools/make_unusual_zip.py");
}

// Writes MESSAGES.DAT and CONTROL.DAT (and a random 000.NDX) for zip.
const std::string MemberFiles =
    "printf 'messages\\r\\n%.0s' $(seq 1 5000) > MESSAGES.DAT && printf 'A BBS\\r\\n' > CONTROL.DAT && "
    "head -c 3000 /dev/urandom > 000.NDX && ";

// Writes the generator's packet of that case as P.QWK.
void Unusual(const TempDir& dir, const std::string& name) { Shell(dir, "python3 " + Generator() + " P.QWK " + name); }

// The lines of a run's standard error that are not the dynamic loader's
// (LD_DEBUG writes "  PID:\t..." lines there too).
std::string Reports(const std::string& errors) {
  std::istringstream lines(errors);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    std::size_t digits = line.find_first_not_of(' ');
    std::size_t colon = line.find(':');
    bool loader = digits != std::string::npos && colon != std::string::npos && colon > digits &&
                  std::all_of(line.begin() + static_cast<long>(digits), line.begin() + static_cast<long>(colon),
                              [](char c) { return c >= '0' && c <= '9'; });
    if (!loader) kept += line + "\n";
  }
  return kept;
}

// pkxarc run with the loader saying which files it maps.
RunResult PkxarcShowingLoads(const TempDir& dir, const std::string& packet, const std::string& member) {
  return RunProgram({Program("pkxarc"), "/R", packet, member}, dir.Path(), {"LD_DEBUG=files"});
}

struct PlainCase {
  std::string Name;
  std::string Make;                  // shell command writing P.QWK in the directory, or
  std::string Packet;                // a packet that is there already
  std::vector<std::string> Members;  // each extracted in turn
};

std::vector<PlainCase> PlainCases() {
  std::string demo = std::string(ZIB_SOURCE_DIR) + "/demo/";
  const std::string& files = MemberFiles;
  std::string clean = " && rm MESSAGES.DAT CONTROL.DAT 000.NDX";
  std::vector<std::string> all = {"MESSAGES.DAT", "CONTROL.DAT", "000.NDX"};
  std::vector<PlainCase> cases = {
      {"demo packet", "", demo + "DEMO.QWK", {"MESSAGES.DAT", "CONTROL.DAT", "DOOR.ID"}},
      {"demo packet, standard", "", demo + "STDDEMO.QWK", {"MESSAGES.DAT", "CONTROL.DAT"}},
      {"demo reply packet", "", demo + "DEMO.REP", {"DEMO.MSG"}},
      {"zip, stored", files + "zip -q -0 P.QWK MESSAGES.DAT CONTROL.DAT 000.NDX" + clean, "P.QWK", all},
      {"zip, deflated", files + "zip -q -9 P.QWK MESSAGES.DAT CONTROL.DAT 000.NDX" + clean, "P.QWK", all},
      {"zip, with a comment", files + "printf 'Packet of a test BBS\\n' | zip -q -z P.QWK MESSAGES.DAT CONTROL.DAT" +
           " && rm MESSAGES.DAT CONTROL.DAT 000.NDX", "P.QWK", {"MESSAGES.DAT", "CONTROL.DAT"}},
      {"zip writing to a pipe", files + "cat MESSAGES.DAT | zip -q - - | cat > P.QWK" + clean, "P.QWK", {"-"}},
      {"a data descriptor", "python3 " + Generator() + " P.QWK descriptor", "P.QWK", {"MESSAGES.DAT", "CONTROL.DAT"}},
      {"an archive comment", "python3 " + Generator() + " P.QWK comment", "P.QWK", {"MESSAGES.DAT", "CONTROL.DAT"}},
      {"Python's zipfile, a member written as a stream that may grow large",
       files + "python3 -c \"import zipfile, shutil; z = zipfile.ZipFile('P.QWK', 'w', zipfile.ZIP_DEFLATED); "
               "w = z.open('MESSAGES.DAT', 'w', force_zip64=True); shutil.copyfileobj(open('MESSAGES.DAT', 'rb'), w); "
               "w.close(); z.write('CONTROL.DAT'); z.close()\"" + clean,
       "P.QWK", {"MESSAGES.DAT", "CONTROL.DAT"}},
      {"a ZIP64 field beside the sizes, as Python's zipfile writes",
       "python3 " + Generator() + " P.QWK local-zip64-beside-sizes", "P.QWK", {"MESSAGES.DAT", "CONTROL.DAT"}},
      {"one member's data holding another", "python3 " + Generator() + " P.QWK overlap", "P.QWK",
       {"MESSAGES.DAT", "CONTROL.DAT"}},
      {"names differing only in case", "python3 " + Generator() + " P.QWK duplicate-name-case", "P.QWK",
       {"messages.dat"}},
  };
  if (!zibtest::SamplesDir().empty()) {
    std::string real = zibtest::SamplesDir() + "/";
    for (const char* packet : {"ANSI_DEMO.QWK", "DEMO1.QWK", "MULTICNF.QWK", "TESTBBS.QWK", "VISION3.QWK"})
      cases.push_back({packet, "", real + packet, {"MESSAGES.DAT", "CONTROL.DAT"}});
    cases.push_back({"VISION3.REP", "", real + "VISION3.REP", {"VISION3.MSG"}});
    cases.push_back({"TRUNCATED.REP", "", real + "TRUNCATED.REP", {"VISION3.MSG"}});
  }
  return cases;
}

TEST(PlainZip, PacketsComeOutWholeWithoutLoadingLibzip) {
  for (const PlainCase& c : PlainCases()) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    if (!c.Make.empty()) Shell(dir, c.Make);
    std::string packet = c.Make.empty() ? c.Packet : dir.File(c.Packet);
    for (const std::string& member : c.Members) {
      SCOPED_TRACE(member);
      std::string expected, stored = member;  // every packet here stores its names in capitals
      for (char& ch : stored) ch = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
      ASSERT_TRUE(ReadZipMember(packet, stored, expected));
      std::filesystem::create_directory(dir.File("out"));
      RunResult r = PkxarcShowingLoads(dir, packet, "out/" + member);
      EXPECT_EQ(r.ExitCode, 0) << Reports(r.Errors);
      EXPECT_EQ(Reports(r.Errors), "");
      EXPECT_TRUE(ReadFile(dir.File("out/" + member)) == expected);
      EXPECT_EQ(r.Errors.find("libzip"), std::string::npos) << "libzip was loaded";
      std::filesystem::remove_all(dir.File("out"));
    }
  }
}

TEST(PlainZip, TheArchiversDoNotNeedLibzipToStart) {
  for (const char* program : {"pkxarc", "pkarc"}) {
    SCOPED_TRACE(program);
    RunResult r = RunProgram({"/usr/bin/env", "readelf", "-d", Program(program)}, "/");
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_NE(r.Output.find("(NEEDED)"), std::string::npos) << r.Output;
    EXPECT_EQ(r.Output.find("libzip"), std::string::npos) << r.Output;
  }
}

// What pkxarc said of each of these packets when libzip read every packet:
// "" for a member that comes out (through libzip where the packet is not
// plain), else the report. The member file "old" is kept on a failure.
TEST(PlainZip, UnusualAndDamagedPacketsKeepTheirReports) {
  const std::string disagree = "damaged ZIP archive (its directory and contents disagree)";
  const std::string noDirectory = "damaged or truncated ZIP archive (no central directory found)";
  const std::string& zipFiles = MemberFiles;
  std::string zipClean = " && rm MESSAGES.DAT CONTROL.DAT 000.NDX";
  struct Case {
    std::string Make;    // a generator case, or a shell command line (starting with "zip" or "cat")
    std::string Member;
    std::string Reason;  // "" when it comes out
  } cases[] = {
      {"descriptor-sizes", "MESSAGES.DAT", disagree},
      {"zip64-end", "MESSAGES.DAT", ""},
      {"local-zip64-beside-other-sizes", "MESSAGES.DAT", ""},
      {"encrypted", "MESSAGES.DAT", "cannot read member MESSAGES.DAT: No password provided"},
      {"encrypted", "CONTROL.DAT", ""},
      {"bzip2", "MESSAGES.DAT", ""},
      {"wrong-local-name", "MESSAGES.DAT", disagree},
      {"wrong-local-crc", "MESSAGES.DAT", disagree},
      {"wrong-local-method", "MESSAGES.DAT", disagree},
      {"wrong-local-time", "MESSAGES.DAT", disagree},
      {"local-version-higher", "MESSAGES.DAT", disagree},
      {"other-local-damaged", "MESSAGES.DAT", noDirectory},
      {"truncated-directory", "MESSAGES.DAT", noDirectory},
      {"count-high", "MESSAGES.DAT", disagree},
      {"count-low", "MESSAGES.DAT", disagree},
      {"count-disagree", "MESSAGES.DAT", noDirectory},
      {"multi-disk", "MESSAGES.DAT", "cannot open the ZIP archive: Multi-disk zip archives not supported"},
      {"trailing", "MESSAGES.DAT", disagree},
      {"comment-length-wrong", "MESSAGES.DAT", disagree},
      {"end-in-comment", "MESSAGES.DAT", ""},
      {"gap-before-end", "MESSAGES.DAT", ""},
      {"data-into-directory", "MESSAGES.DAT", noDirectory},
      {"nul-name", "MESSAGES.DAT", "no member MESSAGES.DAT"},
      {"nul-name", "CONTROL.DAT", ""},
      {"duplicate-name", "MESSAGES.DAT", "cannot open the ZIP archive: File already exists"},
      {"non-ascii-name", "MESSAGES.DAT", ""},
      {"empty-name", "MESSAGES.DAT", ""},
      {"unicode-path", "MESSAGES.DAT", ""},
      {"stored-sizes-differ", "MESSAGES.DAT", "cannot read member MESSAGES.DAT: Zip archive inconsistent"},
      {"bad-extra", "MESSAGES.DAT", disagree},
      {"utf8-flag-bad", "MESSAGES.DAT", disagree},
      {"damaged-stream", "MESSAGES.DAT", "damaged member MESSAGES.DAT: invalid compressed data"},
      {"wrong-crc", "MESSAGES.DAT", "damaged member MESSAGES.DAT: CRC error"},
      {zipFiles + "zip -q -fz P.QWK MESSAGES.DAT CONTROL.DAT" + zipClean, "MESSAGES.DAT", ""},
      {zipFiles + "zip -q -fd P.QWK MESSAGES.DAT CONTROL.DAT" + zipClean, "MESSAGES.DAT", disagree},
      {zipFiles + "zip -q - MESSAGES.DAT CONTROL.DAT | cat > P.QWK" + zipClean, "MESSAGES.DAT", disagree},
      {zipFiles + "zip -q - - < MESSAGES.DAT > P.QWK" + zipClean, "-", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Make + ", " + c.Member);
    TempDir dir;
    if (c.Make.find(' ') == std::string::npos) Unusual(dir, c.Make);
    else Shell(dir, c.Make);
    // What the member holds: as the generator made it, or as Python reads it.
    std::string expected;
    if (c.Make.find(' ') == std::string::npos) {
      Shell(dir, "python3 " + Generator() + " --contents " + c.Member + " expected");
      expected = ReadFile(dir.File("expected"));
      std::filesystem::remove(dir.File("expected"));
    } else if (c.Reason.empty()) {
      ASSERT_TRUE(ReadZipMember(dir.File("P.QWK"), c.Member, expected));
    }
    std::filesystem::create_directory(dir.File("out"));
    if (!c.Reason.empty()) WriteFile(dir.File("out/" + c.Member), "old");
    RunResult r = RunProgram({Program("pkxarc"), "/R", "P.QWK", "out/" + c.Member}, dir.Path());
    if (c.Reason.empty()) {
      EXPECT_EQ(r.ExitCode, 0) << r.Errors;
      EXPECT_EQ(r.Errors, "");
      EXPECT_TRUE(ReadFile(dir.File("out/" + c.Member)) == expected);
    } else {
      EXPECT_EQ(r.ExitCode, 1);
      EXPECT_EQ(r.Errors, "pkxarc: P.QWK: " + c.Reason + "\r\n");
      EXPECT_EQ(ReadFile(dir.File("out/" + c.Member)), "old");
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("out")), {}), 1);  // no temporary file left
  }
}

// With a libzip that cannot be loaded (an empty file found first under
// its soname), a plain packet still comes out; one that needs libzip, and
// every change, is refused in one line, and nothing is changed or left.
TEST(PlainZip, ALibzipThatCannotBeLoadedIsSaidPlainly) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("lib"));
  WriteFile(dir.File("lib/" ZIB_LIBZIP_SONAME), "");
  std::vector<std::string> env = {"LD_LIBRARY_PATH=" + dir.File("lib")};
  const std::string report = "cannot load libzip: " + dir.File("lib/" ZIB_LIBZIP_SONAME);

  Unusual(dir, "plain");
  std::string packet = ReadFile(dir.File("P.QWK"));
  std::string expected;
  ASSERT_TRUE(ReadZipMember(dir.File("P.QWK"), "MESSAGES.DAT", expected));
  RunResult r = RunProgram({Program("pkxarc"), "/R", "P.QWK", "MESSAGES.DAT"}, dir.Path(), env);
  EXPECT_EQ(r.ExitCode, 0) << r.Errors;
  EXPECT_TRUE(ReadFile(dir.File("MESSAGES.DAT")) == expected);

  r = RunProgram({Program("pkarc"), "/D", "P.QWK", "CONTROL.DAT"}, dir.Path(), env);
  zibtest::ExpectOneLineReport(r, "pkarc", "P.QWK", report);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(ReadFile(dir.File("P.QWK")) == packet);

  Unusual(dir, "bzip2");
  WriteFile(dir.File("MESSAGES.DAT"), "old");
  r = RunProgram({Program("pkxarc"), "/R", "P.QWK", "MESSAGES.DAT"}, dir.Path(), env);
  zibtest::ExpectOneLineReport(r, "pkxarc", "P.QWK", report);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(ReadFile(dir.File("MESSAGES.DAT")), "old");

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"MESSAGES.DAT", "P.QWK", "lib"}));
}

}  // namespace

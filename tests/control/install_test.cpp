// What a new user meets: the build installed under a fresh prefix holds the
// four programs, the manual and the man page, and the installed programs
// alone read the demo packets from an unrelated directory, to a file and on
// the screen. Also checks that the committed demo packets are what
// demo/make_demo.py builds.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace {

using zibtest::FileExists;
using zibtest::ReadFile;
using zibtest::RunProgram;
using zibtest::RunResult;
using zibtest::TempDir;

const std::string Separator = "\r\n" + std::string(75, '-') + "\r\n\r\n";

std::string SourceFile(const std::string& relative) {
  return std::string(ZIB_SOURCE_DIR) + "/" + relative;
}

// The build directory is the one holding bin/.
std::string BuildDir() {
  std::string bin = zibtest::BinDir();
  return bin.substr(0, bin.rfind('/'));
}

std::size_t CountOf(const std::string& haystack, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size()))
    ++count;
  return count;
}

bool IsExecutable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The subjects of a packet's messages, at their full 25-character width, read
// straight from its message file so the check follows the demo if it changes.
std::vector<std::string> Subjects(const std::string& packet, const std::string& member, bool qwk) {
  std::string file;
  EXPECT_TRUE(zibtest::ReadZipMember(packet, member, file)) << packet << " " << member;
  std::vector<std::string> subjects;
  std::size_t block = 1;
  while ((block + 1) * 128 <= file.size()) {
    std::string header = file.substr(block * 128, 128);
    std::string count = header.substr(qwk ? 114 : 113, 5);
    std::size_t blocks = std::stoul(count);
    if (blocks == 0) break;
    subjects.push_back(header.substr(71, 25));
    block += blocks;
  }
  return subjects;
}

class InstallTest : public ::testing::Test {
 protected:
  // One install for the whole program: every test reads the same prefix.
  static void SetUpTestSuite() {
    Prefix = std::make_unique<TempDir>();
    InstallResult = RunProgram({ZIB_CMAKE_COMMAND, "--install", BuildDir(), "--prefix", Prefix->Path()},
                               Prefix->Path());
  }
  static void TearDownTestSuite() { Prefix.reset(); }

  void SetUp() override {
    ASSERT_EQ(InstallResult.ExitCode, 0) << InstallResult.Output << InstallResult.Errors;
  }

  static std::string Installed(const std::string& relative) { return Prefix->Path() + "/" + relative; }

  // Only the installed files: COMSPEC names the installed zibcmd, and PATH
  // holds system directories alone, never the build's bin/.
  static std::vector<std::string> InstalledEnvironment() {
    return {"COMSPEC=" + Installed("bin/zibcmd"), "PATH=/usr/bin:/bin"};
  }

  static inline std::unique_ptr<TempDir> Prefix;
  static inline RunResult InstallResult;
};

TEST_F(InstallTest, PutsProgramsManualAndManPageUnderThePrefix) {
  for (const char* program : {"zib30", "zibcmd", "pkxarc", "pkarc"}) {
    SCOPED_TRACE(program);
    EXPECT_TRUE(IsExecutable(Installed(std::string("bin/") + program)));
  }
  // The archivers are other names of zibcmd's file, so that zibcmd runs them
  // without starting a program again.
  struct stat zibcmd {};
  ASSERT_EQ(stat(Installed("bin/zibcmd").c_str(), &zibcmd), 0);
  for (const char* archiver : {"pkxarc", "pkarc"}) {
    SCOPED_TRACE(archiver);
    struct stat st {};
    ASSERT_EQ(stat(Installed(std::string("bin/") + archiver).c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, zibcmd.st_ino);
    EXPECT_EQ(st.st_dev, zibcmd.st_dev);
  }
  EXPECT_EQ(ReadFile(Installed("share/doc/zib30/ZIB30.DOC")), ReadFile(SourceFile("docs/ZIB30.DOC")));
  // Each page as written, with the install's own prefix where it says where
  // the manual lies; pkarc(1) is the page it shares with pkxarc(1).
  const std::pair<const char*, const char*> pages[] = {
      {"zib30.1", "zib30.1"}, {"zibcmd.1", "zibcmd.1"}, {"pkxarc.1", "pkxarc.1"}, {"pkarc.1", "pkxarc.1"}};
  for (const auto& [page, source] : pages) {
    SCOPED_TRACE(page);
    std::string expected = ReadFile(SourceFile(std::string("docs/") + source));
    EXPECT_FALSE(expected.empty());
    for (std::size_t at = expected.find("PREFIX/"); at != std::string::npos; at = expected.find("PREFIX/", at))
      expected.replace(at, 6, Prefix->Path());
    EXPECT_EQ(ReadFile(Installed(std::string("share/man/man1/") + page)), expected);
  }
  EXPECT_FALSE(ReadFile(SourceFile("docs/ZIB30.DOC")).empty());
}

// Each installed page opens on its own with man -l, from a directory that
// has nothing to do with the install, as a whole page that names where the
// installed manual really is.
TEST_F(InstallTest, EachInstalledManPageOpensOnItsOwnAndNamesTheInstalledManual) {
  struct Page {
    const char* File;
    const char* Title;     // the page's heading
    const char* Manual;    // "" where the page does not point at the manual
  } pages[] = {
      {"zib30.1", "ZIB30(1)", "share/doc/zib30/ZIB30.DOC"},
      {"zibcmd.1", "ZIBCMD(1)", ""},
      {"pkxarc.1", "PKXARC(1)", "share/doc/zib30/ZIB30.DOC"},
      {"pkarc.1", "PKXARC(1)", "share/doc/zib30/ZIB30.DOC"},
  };
  TempDir elsewhere;
  for (const Page& page : pages) {
    SCOPED_TRACE(page.File);
    RunResult man = RunProgram({"/usr/bin/man", "-l", Installed(std::string("share/man/man1/") + page.File)},
                               elsewhere.Path(), {"MANWIDTH=400", "MANPAGER=cat", "PAGER=cat"});
    EXPECT_EQ(man.ExitCode, 0) << man.Errors;
    EXPECT_EQ(man.Errors, "");
    EXPECT_EQ(man.Output.rfind(page.Title, 0), 0u) << man.Output;
    EXPECT_NE(man.Output.find("\nNAME\n"), std::string::npos) << man.Output;
    EXPECT_EQ(man.Output.find("PREFIX/"), std::string::npos) << man.Output;
    if (*page.Manual != '\0') {
      EXPECT_NE(man.Output.find(Installed(page.Manual)), std::string::npos) << man.Output;
    }
  }
}

TEST_F(InstallTest, InstalledProgramsConvertTheDemoPacketsToAFile) {
  struct Case {
    const char* Packet;
    const char* Member;
    bool Qwk;
    std::size_t Messages;
  };
  const Case cases[] = {
      {"DEMO.QWK", "MESSAGES.DAT", true, 13},
      {"DEMO.REP", "DEMO.MSG", false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Packet);
    TempDir work;
    std::string packet = ReadFile(SourceFile(std::string("demo/") + c.Packet));
    ASSERT_FALSE(packet.empty());
    zibtest::WriteFile(work.File(c.Packet), packet);

    RunResult run = RunProgram({Installed("bin/zib30"), c.Packet, "demo.txt"}, work.Path(),
                               InstalledEnvironment());
    ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
    EXPECT_NE(run.Output.find("Thank you for using Zibview.  I hope you found it useful."),
              std::string::npos)
        << run.Output;

    // The output name is upper-cased; the packet is only read, and the
    // extracted message file is gone again.
    ASSERT_TRUE(FileExists(work.File("DEMO.TXT")));
    EXPECT_FALSE(FileExists(work.File("demo.txt")));
    EXPECT_EQ(ReadFile(work.File(c.Packet)), packet);
    EXPECT_FALSE(FileExists(work.File(c.Member)));

    std::string text = ReadFile(work.File("DEMO.TXT"));
    std::vector<std::string> subjects = Subjects(work.File(c.Packet), c.Member, c.Qwk);
    EXPECT_EQ(subjects.size(), c.Messages);
    EXPECT_EQ(CountOf(text, Separator), c.Messages);
    for (const std::string& subject : subjects) {
      SCOPED_TRACE(subject);
      EXPECT_EQ(CountOf(text, "Subj: " + subject + "\r\n"), 1u);
    }
    EXPECT_EQ(CountOf(text, "  (PVT)"), 1u);
  }
}

TEST_F(InstallTest, DemoPacketTextSurvivesByteForByte) {
  TempDir work;
  zibtest::WriteFile(work.File("DEMO.QWK"), ReadFile(SourceFile("demo/DEMO.QWK")));
  RunResult run = RunProgram({Installed("bin/zib30"), "DEMO", "demo.txt"}, work.Path(),
                             InstalledEnvironment());
  ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  std::string text = ReadFile(work.File("DEMO.TXT"));
  // The deleted message carries the banner; the header-only message is its
  // header lines followed straight by the separator; the logo's code page
  // 437 frame comes out as the board's own bytes.
  EXPECT_EQ(CountOf(text, std::string(25, ' ') + "D E L E T E D   M E S S A G E \r\n"), 1u);
  std::string headerOnly = "Coffee on Saturday";
  headerOnly.resize(25, ' ');
  EXPECT_NE(text.find("Subj: " + headerOnly + "\r\n \r\n" + Separator), std::string::npos);
  for (const char* frame : {"\xC9\xCD\xCD", "\xCD\xBB", "\xBA ", "\xCC\xCD", "\xCD\xB9", "\xC8\xCD", "\xCD\xBC"}) {
    SCOPED_TRACE(frame);
    EXPECT_NE(text.find(frame), std::string::npos);
  }
}

TEST_F(InstallTest, InstalledProgramShowsTheDemoPacketOnTheScreen) {
  TempDir work;
  zibtest::WriteFile(work.File("DEMO.QWK"), ReadFile(SourceFile("demo/DEMO.QWK")));
  zibtest::Tmux screen(zibtest::ShellQuote(Installed("bin/zib30")) + " DEMO.QWK", work.Path(),
                       InstalledEnvironment());
  ASSERT_TRUE(screen.WaitFor("Press any key to continue")) << screen.ScreenText();
  screen.SendKeys({"x"});
  ASSERT_TRUE(screen.WaitFor("Subj: Welcome to offline mail")) << screen.ScreenText();
  ASSERT_TRUE(screen.WaitFor("More [Y,N,B,S]?")) << screen.ScreenText();
  screen.SendKeys({"Enter"});
  // The long second message pages: its first page ends at the mid-body prompt.
  ASSERT_TRUE(screen.WaitFor("More [Y,N,S]?")) << screen.ScreenText();
  EXPECT_NE(screen.ScreenText().find("Subj: A guide to offline mail"), std::string::npos);
  screen.SendKeys({"n"});
  EXPECT_EQ(screen.WaitExit(), 0) << screen.ScreenText();
  EXPECT_NE(screen.ScreenText().find("Thank you for using Zibview."), std::string::npos);
  EXPECT_FALSE(FileExists(work.File("MESSAGES.DAT")));
}

// The committed packets are exactly what the script builds, so a change to
// the script that was not followed by a rebuild shows up here.
TEST(DemoPackets, ScriptRebuildsTheCommittedPacketsByteForByte) {
  TempDir out;
  RunResult run = RunProgram({"/usr/bin/env", "python3", SourceFile("demo/make_demo.py"), out.Path()},
                             out.Path());
  ASSERT_EQ(run.ExitCode, 0) << run.Errors;
  for (const char* name : {"DEMO.QWK", "DEMO.REP", "STDDEMO.QWK"}) {
    SCOPED_TRACE(name);
    std::string built = ReadFile(out.File(name));
    EXPECT_FALSE(built.empty());
    EXPECT_TRUE(built == ReadFile(SourceFile(std::string("demo/") + name)));
  }
}

}  // namespace

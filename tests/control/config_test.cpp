// The COMSPEC and QMAIL.CFG lookups, in-process, over a table of files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "control/control.h"
#include "support/testsupport.h"

namespace {

// The tests write a QMAIL.CFG into a temporary working directory, call the lookups in this process
// and compare the results with a table row. The lookups take no path, so the fixture changes
// directory around each test. Each row replaces the file and reads the settings afresh, so rows do
// not depend on one another. The environment test needs no directory and works on variables of its
// own.
struct ConfigCase {
  const char* name;
  bool present;          // false: no QMAIL.CFG at all
  // Not used when present is false.
  std::string contents;
  // The whole expected command, with the "/C " that precedes both defaults and configured values.
  const char* add;
  const char* del;
  const char* extract;
};

// A key matches anywhere in a line, but the value starts after the line's first "=": "A=B PKARC=X"
// matches PKARC= and yields "B PKARC=X". Values come back in upper case, and an empty one replaces
// the default, leaving just "/C ". The NUL row passes its length, 10 + 9 = 19 bytes, because a
// std::string built from the bare literal would stop at the NUL.
const ConfigCase Cases[] = {
    {"no file", false, "", "/C PKARC /A", "/C PKARC /D", "/C PKXARC /R"},
    {"lower-case key and command", true, "pkxarc=c:\\arc\\pkxarc /r\r\n", "/C PKARC /A", "/C PKARC /D",
     "/C C:\\ARC\\PKXARC /R"},
    {"empty command", true, "PKDEL=\r\n", "/C PKARC /A", "/C ", "/C PKXARC /R"},
    {"only the first matching line", true, "PKARC=FIRST\r\nPKARC=SECOND\r\n", "/C FIRST", "/C PKARC /D",
     "/C PKXARC /R"},
    {"key inside a longer word", true, "XPKARC=ABC\r\n", "/C ABC", "/C PKARC /D", "/C PKXARC /R"},
    {"text after the line's first =", true, "A=B PKARC=X\r\n", "/C B PKARC=X", "/C PKARC /D", "/C PKXARC /R"},
    {"PKXARC= does not hold PKARC=", true, "PKXARC=UNZIP\r\n", "/C PKARC /A", "/C PKARC /D", "/C UNZIP"},
    {"CR LF, then Ctrl-Z ends the file", true, "PKARC=ZIP -A\r\n\x1APKDEL=NEVER\r\n", "/C ZIP -A", "/C PKARC /D",
     "/C PKXARC /R"},
    {"CR alone", true, "PKARC=ONE\rPKDEL=TWO\rPKXARC=THREE", "/C ONE", "/C TWO", "/C THREE"},
    {"Linux line ends", true, "PKARC=ONE\nPKDEL=TWO\nPKXARC=THREE\n", "/C ONE", "/C TWO", "/C THREE"},
    {"NUL bytes are characters", true, std::string("PK\0ARC=X\r\nPKARC=Y\r\n", 19), "/C Y", "/C PKARC /D", "/C PKXARC /R"},
};

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(old_.data(), old_.size()), nullptr);
    ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
  }
  // Runs before dir_ is destroyed, so the process has left the temporary directory by then and the
  // next test starts from the original one.
  void TearDown() override { ASSERT_EQ(chdir(old_.data()), 0); }
  zibtest::TempDir dir_;
  std::array<char, 4096> old_{};
};

TEST_F(ConfigTest, ArchiverCommandsFromTable) {
  for (const ConfigCase& c : Cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous row's file, so that a row with present false really has none. The
    // result is ignored because there may be nothing to remove.
    unlink("QMAIL.CFG");
    if (c.present) zibtest::WriteFile("QMAIL.CFG", c.contents);
    ConfigSettings config = ReadConfigSettings();
    EXPECT_EQ(config.AddCommand.View(), c.add);
    EXPECT_EQ(config.DeleteCommand.View(), c.del);
    EXPECT_EQ(config.ExtractCommand.View(), c.extract);
    // A missing file counts as defaults and must not leave an error pending for later I/O checks.
    EXPECT_EQ(PendingIoError(), 0);
  }
}

TEST_F(ConfigTest, AnsiSettingFromTable) {
  struct Case {
    const char* name;
    bool present;
    std::string contents;
    bool ansi;
  };
  // The value must be ON as a whole once blanks and tabs around it are dropped, so "ONE" is false,
  // and so is "B ANSI=ON", the value of the line "A=B ANSI=ON". In the Ctrl-Z row the literal is
  // split after \x1A because the A of ANSI would otherwise be read as another hex digit.
  const Case cases[] = {
      {"no file", false, "", false},
      {"no ANSI line", true, "PKARC=PKARC /A\r\n", false},
      {"ANSI=ON", true, "PKARC=X\r\nANSI=ON\r\n", true},
      {"any case, blanks around the value", true, "ansi= On \t\r\n", true},
      {"OFF", true, "ANSI=OFF\r\n", false},
      {"only ON itself", true, "ANSI=ONE\r\n", false},
      {"nothing after the =", true, "ANSI=\r\n", false},
      {"only the first line holding the key", true, "ANSI=OFF\r\nANSI=ON\r\n", false},
      {"the key inside a longer word, as for the other keys", true, "XANSI=ON\r\n", true},
      {"the value after the line's first =", true, "A=B ANSI=ON\r\n", false},
      {"after Ctrl-Z nothing counts", true, "PKARC=X\r\n\x1A" "ANSI=ON\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink("QMAIL.CFG");
    if (c.present) zibtest::WriteFile("QMAIL.CFG", c.contents);
    EXPECT_EQ(ReadConfigSettings().Ansi, c.ansi);
    EXPECT_EQ(PendingIoError(), 0);
  }
}

TEST_F(ConfigTest, LowerCaseFileNameAndLongLines) {
  // The first line is far over the length limit. Its excess must be dropped up to the line end, so
  // that PKARC= is still found on the line after it.
  zibtest::WriteFile("qmail.cfg", std::string(10000, 'x') + "\r\nPKARC=" + std::string(300, 'A') + "\r\n");
  ConfigSettings config = ReadConfigSettings();
  // The key "PKARC=" takes 6 of the 255 characters kept, which leaves 249 for the value.
  EXPECT_EQ(config.AddCommand.View(), "/C " + std::string(249, 'A')) << "the line is cut to 255 characters";
  EXPECT_EQ(config.ExtractCommand.View(), "/C PKXARC /R");
}

TEST_F(ConfigTest, DirectoryNamedLikeTheFileMeansDefaults) {
  // On Linux a directory can be opened for reading and fails only at the read, so this reaches a
  // different failure from a missing file.
  ASSERT_EQ(mkdir("QMAIL.CFG", 0755), 0);
  EXPECT_EQ(ReadConfigSettings().ExtractCommand.View(), "/C PKXARC /R");
  EXPECT_EQ(PendingIoError(), 0);
}

TEST_F(ConfigTest, LayoutSettingFromTable) {
  struct Case {
    const char* name;
    bool present;
    std::string contents;
    const char* value;  // what LookupSetting("LAYOUT=") gives
    bool standard;
  };
  // LookupSetting gives the value in upper case without the blanks around it, but keeps those
  // inside, so "STAN DARD" stays unequal to STANDARD. A missing key and an empty value both give
  // an empty string.
  const Case cases[] = {
      {"no file", false, "", "", false},
      {"no such line", true, "PKARC=PKARC /A\r\n", "", false},
      {"the setting", true, "LAYOUT=STANDARD\r\n", "STANDARD", true},
      {"any case", true, "layout=Standard\r\n", "STANDARD", true},
      {"blanks around the value", true, "LAYOUT=  standard \t \r\n", "STANDARD", true},
      {"among the archiver lines", true, "PKARC=ZIP\r\nLAYOUT=STANDARD\r\nPKXARC=UNZIP\r\n", "STANDARD", true},
      {"key inside a longer word", true, "QWKLAYOUT=STANDARD\r\n", "STANDARD", true},
      {"only the first matching line", true, "LAYOUT=QMAIL\r\nLAYOUT=STANDARD\r\n", "QMAIL", false},
      {"another value", true, "LAYOUT=DEFAULT\r\n", "DEFAULT", false},
      {"a longer value", true, "LAYOUT=STANDARDS\r\n", "STANDARDS", false},
      {"a blank inside the value", true, "LAYOUT=STAN DARD\r\n", "STAN DARD", false},
      {"nothing after the =", true, "LAYOUT=\r\n", "", false},
      {"a blank before the = is no key", true, "LAYOUT =STANDARD\r\n", "", false},
      {"the text after the line's first =", true, "X=1 LAYOUT=STANDARD\r\n", "1 LAYOUT=STANDARD", false},
      {"Linux line end", true, "LAYOUT=STANDARD\n", "STANDARD", true},
      {"after Ctrl-Z", true, "PKARC=ZIP\r\n\x1ALAYOUT=STANDARD\r\n", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink("QMAIL.CFG");
    if (c.present) zibtest::WriteFile("QMAIL.CFG", c.contents);
    EXPECT_EQ(LookupSetting("LAYOUT=").View(), c.value);
    EXPECT_EQ(ReadConfigSettings().Layout, c.standard ? HeaderLayout::Standard : HeaderLayout::Default);
    EXPECT_EQ(PendingIoError(), 0);
  }
  // The setting leaves the archiver commands as they are.
  zibtest::WriteFile("QMAIL.CFG", "LAYOUT=STANDARD\r\n");
  // The file now holds only the LAYOUT line, so all three commands must be the defaults.
  ConfigSettings config = ReadConfigSettings();
  EXPECT_EQ(config.AddCommand.View(), "/C PKARC /A");
  EXPECT_EQ(config.DeleteCommand.View(), "/C PKARC /D");
  EXPECT_EQ(config.ExtractCommand.View(), "/C PKXARC /R");
}

// Unlike the QMAIL.CFG keys, an environment name must match exactly: "zibtest=" differs in case,
// and "ZIBTESTX=" has an X where the key has its "=".
TEST(EnvironmentLookup, ExactByteWiseMatchAndCut) {
  struct Case {
    const char* entry;  // what COMSPEC-like entries the environment holds
    const char* value;
  } cases[] = {
      {"ZIBTEST=C:\\COMMAND.COM", "C:\\COMMAND.COM"},
      {"ZIBTEST=", ""},
      {"zibtest=lower", ""},
      {"ZIBTESTX=longer name", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // Clears what earlier rows set, so an empty result comes from the lookup and not from a
    // leftover ZIBTEST.
    unsetenv("ZIBTEST");
    unsetenv("zibtest");
    unsetenv("ZIBTESTX");
    // putenv places the given string itself in the environment, without a copy. The literals last
    // for the whole program, and the cast only satisfies its char* parameter.
    putenv(const_cast<char*>(c.entry));
    EXPECT_EQ(GetEnvValue("ZIBTEST=").View(), c.value);
  }
  unsetenv("zibtest");
  unsetenv("ZIBTESTX");
  // Static, because the environment points into this string's buffer after putenv; it must stay
  // alive and unchanged until the variable is removed.
  static std::string longEntry = "ZIBTEST=" + std::string(300, 'v');
  putenv(longEntry.data());
  // The cut counts the name too: 255 less the 8 characters of "ZIBTEST=" leaves 247.
  EXPECT_EQ(GetEnvValue("ZIBTEST=").View(), std::string(247, 'v')) << "entries are cut to 255 first";
  unsetenv("ZIBTEST");
}

}  // namespace

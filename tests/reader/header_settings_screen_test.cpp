// The QMAIL.CFG settings of today's packets on the screen, as a user sees
// them: the real zib30 in an 80x25 tmux terminal. QWKE=ON shows the whole
// fields of leading body lines (the subject up to column 80, To and From up
// to "Ref:" and "Conf:") and the body without those lines; NAMES=ON the
// conference's name after its number, cut at column 80, its control bytes
// shown as "?"; and TEXT=UTF-8 leaves the screen as it is.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/testsupport.h"

using zibtest::HeaderFields;
using zibtest::MakeBlockZero;
using zibtest::MakeMessage;
using zibtest::Program;
using zibtest::TempDir;
using zibtest::Tmux;

namespace {

const std::string QwkEndPrompt = "More [Y,N,B,S]?";

// Runs X.QWK (the members given) with QMAIL.CFG in tmux at 80x25, past
// "Press any key to continue", and gives the first message's screen once
// its end prompt stands on row 24; then ends the run with N.
std::vector<std::string> FirstScreen(const std::vector<std::pair<std::string, std::string>>& members,
                                     const std::string& config) {
  TempDir dir;
  if (!zibtest::MakeZip(dir.File("X.QWK"), members)) return {};
  zibtest::WriteFile(dir.File("QMAIL.CFG"), config);
  Tmux screen(Program("zib30") + " X.QWK", dir.Path(), zibtest::ShippedEnv());
  EXPECT_TRUE(screen.WaitFor("Press any key to continue")) << screen.ScreenText();
  screen.SendKeys({"Enter"});
  bool shown = screen.WaitUntil([](const std::vector<std::string>& rows) {
    return rows.size() >= 24 && rows[23] == QwkEndPrompt;
  });
  EXPECT_TRUE(shown) << screen.ScreenText();
  std::vector<std::string> rows = screen.Screen();
  rows.resize(25);
  screen.SendKeys({"n"});
  EXPECT_TRUE(screen.WaitFor(zibtest::Farewell)) << screen.ScreenText();
  EXPECT_EQ(screen.WaitExit(), 0);
  return rows;
}

// The rows given, every other one blank.
std::vector<std::string> Rows(const std::map<int, std::string>& given) {
  std::vector<std::string> rows(25);
  for (const auto& [row, text] : given) rows[static_cast<std::size_t>(row - 1)] = text;
  return rows;
}

std::string Control(const std::vector<std::string>& pairs) {
  std::string text = "BBS\r\nCity\r\nPhone\r\nSysop\r\n0,BBS\r\n01-01-2026,00:00\r\nUSER\r\n\r\n0\r\n1\r\n";
  text += std::to_string(pairs.size() / 2 - 1) + "\r\n";
  for (const std::string& line : pairs) text += line + "\r\n";
  return text;
}

// TEXT=UTF-8 is for the output file: with it the screen is the same.
TEST(HeaderSettingsOnScreen, QwkeShowsTheWholeFields) {
  std::string subject;
  for (int i = 0; subject.size() < 100; ++i) subject += "word" + std::to_string(i) + "-";
  const std::string from = "A VERY LONG SENDER NAME THAT GOES ON AND ON";
  HeaderFields f;
  f.Status = 226;  // deleted: the fifth row shows its banner
  std::string body = "Subject: " + subject + "\nFrom: " + from + "\nTo: M\x81LLER\nHello \xb0\xb1\xb2\xdb \x80\xe1\nSubject: stays\n";
  for (const std::string config : {"QWKE=ON\r\n", "QWKE=ON\r\nTEXT=UTF-8\r\n"}) {
    SCOPED_TRACE(config);
    std::vector<std::string> rows = FirstScreen({{"MESSAGES.DAT", MakeBlockZero() + MakeMessage(f, body)}}, config);
    EXPECT_EQ(rows, Rows({{1, "Date: 01-02-93   (12:34)                  Message: 1"},
                          {2, "To:   M\u00fcLLER                              Ref:"},
                          {3, "From: " + from.substr(0, 36) + "Conf: 0"},
                          {4, "Subj: " + subject.substr(0, 74)},
                          {5, "                         D E L E T E D   M E S S A G E"},
                          {7, "Hello \u2591\u2592\u2593\u2588 \u00c7\u00df"},
                          {8, "Subject: stays"},
                          {24, QwkEndPrompt}}));
  }
}

// A body that is all leading lines shows no text, and Enter goes on to the
// next message, which starts where the first one's blocks end.
TEST(HeaderSettingsOnScreen, QwkeABodyOfLeadingLinesOnly) {
  HeaderFields first;
  HeaderFields second;
  second.Number = "2";
  second.Subject = "SECOND";
  std::string longTo(130, 'T');  // the leading lines fill two blocks
  TempDir dir;
  ASSERT_TRUE(zibtest::MakeZip(dir.File("X.QWK"),
                               {{"MESSAGES.DAT", MakeBlockZero() + MakeMessage(first, "To: " + longTo + "\nSubject: S\n") +
                                                     MakeMessage(second, "Text\n")}}));
  zibtest::WriteFile(dir.File("QMAIL.CFG"), "QWKE=ON\r\n");
  Tmux screen(Program("zib30") + " X.QWK", dir.Path(), zibtest::ShippedEnv());
  ASSERT_TRUE(screen.WaitFor("Press any key to continue")) << screen.ScreenText();
  screen.SendKeys({"Enter"});
  std::vector<std::string> firstRows = Rows({{1, "Date: 01-02-93   (12:34)                  Message: 1"},
                                             {2, "To:   " + longTo.substr(0, 36) + "Ref:"},
                                             {3, "From: SYSOP                               Conf: 0"},
                                             {4, "Subj: S"},
                                             {24, QwkEndPrompt}});
  EXPECT_TRUE(screen.WaitUntil([&](const std::vector<std::string>& rows) { return rows == firstRows; }))
      << screen.ScreenText();
  screen.SendKeys({"Enter"});
  std::vector<std::string> secondRows = Rows({{1, "Date: 01-02-93   (12:34)                  Message: 2"},
                                              {2, "To:   ALL                                 Ref:"},
                                              {3, "From: SYSOP                               Conf: 0"},
                                              {4, "Subj: SECOND"},
                                              {7, "Text"},
                                              {24, QwkEndPrompt}});
  EXPECT_TRUE(screen.WaitUntil([&](const std::vector<std::string>& rows) { return rows == secondRows; }))
      << screen.ScreenText();
  screen.SendKeys({"n"});
  EXPECT_TRUE(screen.WaitFor(zibtest::Farewell)) << screen.ScreenText();
  EXPECT_EQ(screen.WaitExit(), 0);
}

TEST(HeaderSettingsOnScreen, NamesAfterTheConferenceNumber) {
  const std::string longName = "Fidonet [**U] ESP.AMIGA, the Spanish Amiga echo of the old days and today";
  struct Case {
    const char* name;
    std::string conferenceName;
    std::string row3;
  };
  const Case cases[] = {
      {"a name, cut at column 80", "Mailing [ES] HispaMSX mail-list",
       "From: SYSOP                               Conf: 7 Mailing [ES] HispaMSX mail-lis"},
      {"a short name", "Main", "From: SYSOP                               Conf: 7 Main"},
      {"a long name", longName,
       ("From: SYSOP                               Conf: 7 " + longName).substr(0, 80)},
      {"control bytes show as ?", "Esc\x1b[2J Bell\x07 BS\x08 CR\x0b",
       "From: SYSOP                               Conf: 7 Esc?[2J Bell? BS? CR?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderFields f;
    f.Conference = 7;
    std::vector<std::string> rows = FirstScreen(
        {{"MESSAGES.DAT", MakeBlockZero() + MakeMessage(f, "Hello\n")}, {"CONTROL.DAT", Control({"7", c.conferenceName})}},
        "NAMES=ON\r\n");
    EXPECT_EQ(rows, Rows({{1, "Date: 01-02-93   (12:34)                  Message: 1"},
                          {2, "To:   ALL                                 Ref:"},
                          {3, c.row3},
                          {4, "Subj: TEST"},
                          {7, "Hello"},
                          {24, QwkEndPrompt}}));
  }
}

}  // namespace

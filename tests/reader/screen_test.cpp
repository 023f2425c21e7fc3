// Reading on the screen as a user does: the real zib30 in an 80x25 tmux
// terminal, each scenario a row of keys and the screens they must bring,
// for paging, skipping, going back and quitting in a QWK packet, and for
// the header editor in a REP packet, whose packet is checked afterwards, in
// the default header layout and in the standard one. The same walks on
// terminals of other sizes (80x24, 60x20, 120x40, and a resize during a
// wait), and Ctrl-Z from a shell with job control. Also one file-mode run
// of the real program that meets a part block.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "support/testsupport.h"

using zibtest::Farewell;

using zibtest::HeaderFields;
using zibtest::MakeBlockZero;
using zibtest::MakeMessage;
using zibtest::Program;
using zibtest::ReadFile;
using zibtest::ReplyFields;
using zibtest::TempDir;
using zibtest::Tmux;

namespace {

const std::string MidPrompt = "More [Y,N,S]?";
const std::string QwkEndPrompt = "More [Y,N,B,S]?";
const std::string RepEndPrompt = "More [Y,N,A,B,C,K,P,S,T]?";

// A screen as rows that must read exactly so (1-based); every other row blank.
using Rows = std::map<int, std::string>;

std::string Join(const std::vector<std::string>& rows) {
  std::string all;
  for (std::size_t i = 0; i < rows.size(); ++i) all += std::to_string(i + 1) + "|" + rows[i] + "\n";
  return all;
}

Rows Merge(Rows base, const Rows& more) {
  for (const auto& [row, text] : more) base[row] = text;
  return base;
}

std::string Lines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

// The body lines from..to on rows 7 on, and the prompt on row 24.
Rows Page(int from, int to, const std::string& prompt) {
  Rows rows;
  for (int i = from; i <= to; ++i) rows[7 + i - from] = "line " + std::to_string(i);
  rows[24] = prompt;
  return rows;
}

// A whole packet as it lies on disk, such as a real sample.
struct WholePacket {
  std::string Bytes;
};

// The terminal a run gets: its size, whether the run presses the key of
// "Press any key to continue" itself or leaves that screen to the test, a
// line the shell writes before the run (none when empty), and more of the
// environment ("NAME=value").
struct Pane {
  zibtest::PaneSize Size;
  bool PastBanner = true;
  std::string Before{};
  std::vector<std::string> Env{};
};

// A program run in tmux, past "Press any key to continue" unless the test
// wants to look at that screen first; with config, that is the QMAIL.CFG in
// the run's directory. The pane's command notes the terminal's modes before
// and after the run (stty.before, stty.after).
class ScreenRun {
 public:
  ScreenRun(const std::string& packet, const std::string& member, const std::string& messages,
            const std::string& config = "", Pane pane = {}) {
    if (!zibtest::MakeZip(dir_.File(packet), {{member, messages}})) return;  // not started: the test stops there
    Start(packet, config, pane);
  }
  ScreenRun(const std::string& packet, const WholePacket& whole, const std::string& config) {
    zibtest::WriteFile(dir_.File(packet), whole.Bytes);
    Start(packet, config, Pane{});
  }
  bool Started() const { return started_; }
  Tmux& Terminal() { return *tmux_; }
  const TempDir& Dir() const { return dir_; }
  const std::string& PacketBytes() const { return packetBytes_; }

  // Sends the keys (tmux send-keys words) and waits for the expected screen.
  ::testing::AssertionResult Step(const std::vector<std::string>& keys, const Rows& expected) {
    std::vector<std::string> wanted;
    for (int row = 1; row <= 25; ++row) {
      auto it = expected.find(row);
      wanted.push_back(it == expected.end() ? "" : it->second);
    }
    return Shows(keys, wanted);
  }
  // Sends the keys and waits until the pane shows exactly these rows.
  ::testing::AssertionResult Shows(const std::vector<std::string>& keys, const std::vector<std::string>& wanted) {
    if (!keys.empty()) tmux_->SendKeys(keys);
    if (tmux_->WaitUntil([&](const std::vector<std::string>& s) { return s == wanted; },
                         std::chrono::seconds(20))) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "after keys " << ::testing::PrintToString(keys)
                                         << "\nexpected:\n" << Join(wanted) << "shown:\n"
                                         << Join(tmux_->Screen());
  }
  // Sends the keys and waits for the run to end with the farewell.
  ::testing::AssertionResult Ends(const std::vector<std::string>& keys) {
    tmux_->SendKeys(keys);
    if (!tmux_->WaitFor(Farewell)) {
      return ::testing::AssertionFailure() << "no farewell after " << ::testing::PrintToString(keys)
                                           << "\nshown:\n" << Join(tmux_->Screen());
    }
    int code = tmux_->WaitExit();
    if (code != 0) return ::testing::AssertionFailure() << "exit code " << code;
    return ::testing::AssertionSuccess();
  }

 private:
  void Start(const std::string& packet, const std::string& config, Pane pane) {
    if (!config.empty()) zibtest::WriteFile(dir_.File("QMAIL.CFG"), config);
    packetBytes_ = ReadFile(dir_.File(packet));
    std::string before = pane.Before.empty() ? "" : "echo " + zibtest::ShellQuote(pane.Before) + "; ";
    std::string command = "stty -a > stty.before; " + before + Program("zib30") + " " + packet +
                          "; rc=$?; stty -a > stty.after; (exit $rc)";
    std::vector<std::string> env{"COMSPEC=" + Program("zibcmd"), "PATH=" + zibtest::BinDir() + ":/usr/bin:/bin"};
    env.insert(env.end(), pane.Env.begin(), pane.Env.end());
    tmux_ = std::make_unique<Tmux>(command, dir_.Path(), env, pane.Size);
    started_ = tmux_->WaitFor("Press any key to continue");
    if (started_ && pane.PastBanner) tmux_->SendKeys({"Enter"});
  }

  TempDir dir_;
  std::string packetBytes_;
  std::unique_ptr<Tmux> tmux_;
  bool started_ = false;
};

// ---------------------------------------------------------------------------
// A QWK packet: paging, skipping, going back, quitting
// ---------------------------------------------------------------------------

HeaderFields Qwk(const std::string& number, const std::string& subject) {
  HeaderFields f;
  f.Number = number;
  f.Subject = subject;
  return f;
}

// LONG (40 lines: three pages), A and B (one line each), C (header only),
// TAIL (20 lines: two pages), the last message.
std::string QwkMessages() {
  HeaderFields c = Qwk("4", "C");
  c.Count = "1";
  return MakeBlockZero() + MakeMessage(Qwk("1", "LONG"), Lines(1, 40)) + MakeMessage(Qwk("2", "A"), "a text\n") +
         MakeMessage(Qwk("3", "B"), "b text\n") + zibtest::MakeHeaderBlock(c) +
         MakeMessage(Qwk("5", "TAIL"), Lines(1, 20));
}

Rows QwkHeader(const std::string& number, const std::string& subject) {
  std::string padded = number + std::string(7 - number.size(), ' ');
  padded.erase(padded.find_last_not_of(' ') + 1);
  // To 7-31, the private marker's blanks 32-38, Ref from 49; Conf from 49.
  return {{1, "Date: 01-02-93   (12:34)                  Message: " + padded},
          {2, "To:   ALL" + std::string(22 + 7 + 4, ' ') + "Ref:"},
          {3, "From: SYSOP" + std::string(20 + 11, ' ') + "Conf: 0"},
          {4, "Subj: " + subject}};
}

const Rows LongPage1 = Merge(QwkHeader("1", "LONG"), Page(1, 17, MidPrompt));
const Rows LongPage2 = Merge(QwkHeader("1", "LONG"), Page(18, 34, MidPrompt));
const Rows LongPage3 = Merge(QwkHeader("1", "LONG"), Page(35, 40, QwkEndPrompt));
const Rows MessageA = Merge(QwkHeader("2", "A"), {{7, "a text"}, {24, QwkEndPrompt}});
const Rows MessageB = Merge(QwkHeader("3", "B"), {{7, "b text"}, {24, QwkEndPrompt}});
const Rows MessageC = Merge(QwkHeader("4", "C"), {{24, QwkEndPrompt}});
const Rows TailPage1 = Merge(QwkHeader("5", "TAIL"), Page(1, 17, MidPrompt));

struct Step {
  std::vector<std::string> keys;
  Rows screen;  // empty: the run ends with the farewell
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;  // from the first page of LONG
};

// The step's keys end the run with the farewell.
const Rows EndsRun{};

TEST(ReaderScreen, PagingSkippingGoingBackAndQuitting) {
  const std::vector<std::string> UpArrow = {"Up"};
  const Scenario scenarios[] = {
      {"a long message paged with Enter, then Y",
       {{{"Enter"}, LongPage2}, {{"Y"}, LongPage3}, {{"Enter"}, MessageA}, {{"N"}, EndsRun}}},
      {"S on the first page lands on the next header", {{{"S"}, MessageA}, {{"N"}, EndsRun}}},
      {"S on a later page lands on the same header", {{{"Enter"}, LongPage2}, {{"S"}, MessageA}}},
      {"S at a message end acts as Enter", {{{"Enter"}, LongPage2}, {{"Enter"}, LongPage3}, {{"S"}, MessageA}}},
      {"N in mid-body", {{{"N"}, EndsRun}}},
      {"N at a message end", {{{"Enter"}, LongPage2}, {{"Enter"}, LongPage3}, {{"N"}, EndsRun}}},
      {"B at the first message shows it again",
       {{{"Enter"}, LongPage2}, {{"Enter"}, LongPage3}, {{"B"}, LongPage1}, {{"S"}, MessageA}}},
      {"B after a skip shows the message S was pressed in", {{{"S"}, MessageA}, {{"B"}, LongPage1}}},
      {"B twice after going forward three messages",
       {{{"S"}, MessageA}, {{"Enter"}, MessageB}, {{"Enter"}, MessageC}, {{"B"}, MessageB}, {{"B"}, MessageA},
        {{"B"}, LongPage1}}},
      {"refused keys in mid-body leave the page and its prompt",
       {{{"B", "A", "C", "K", "P", "T", "Up", "Enter"}, LongPage2}}},
      {"refused keys at a QWK message end",
       {{{"S"}, MessageA}, {{"A", "C", "K", "P", "T", "Up", "Enter"}, MessageB}}},
      {"a message of BlockCount 1 goes straight to its end prompt",
       {{{"S"}, MessageA}, {{"Enter"}, MessageB}, {{"Enter"}, MessageC}}},
      {"a skip in the last message ends the walk",
       {{{"S"}, MessageA}, {{"Enter"}, MessageB}, {{"Enter"}, MessageC}, {{"Enter"}, TailPage1},
        {{"S"}, EndsRun}}},
      {"lower-case keys", {{{"y"}, LongPage2}, {{"s"}, MessageA}, {{"b"}, LongPage1}, {{"n"}, EndsRun}}},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    ScreenRun run("MYBBS.QWK", "MESSAGES.DAT", QwkMessages());
    ASSERT_TRUE(run.Started()) << run.Terminal().ScreenText();
    ASSERT_TRUE(run.Step({}, LongPage1));
    for (const Step& step : scenario.steps) {
      if (step.screen.empty()) {
        ASSERT_TRUE(run.Ends(step.keys));
      } else {
        ASSERT_TRUE(run.Step(step.keys, step.screen));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Lines longer than a row: the page is counted in screen rows
// ---------------------------------------------------------------------------

// A line of n characters that shows where each character went: a letter at
// every tenth place, digits between. With colours, an SGR sequence comes
// before every seventh character and one puts the colours back at its end.
std::string LongLine(std::size_t n, bool coloured) {
  std::string line;
  for (std::size_t i = 0; i < n; ++i) {
    if (coloured && i % 7 == 0) line += "\x1b[3" + std::to_string(1 + i / 7 % 7) + "m";
    line += i % 10 == 0 ? static_cast<char>('A' + i / 10 % 26) : static_cast<char>('0' + i % 10);
  }
  if (coloured) line += "\x1b[0m";
  return line;
}

// The text without the test's own SGR sequences: what the screen shows.
std::string WithoutSequences(const std::string& text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b') {
      shown += text[i];
      continue;
    }
    while (i < text.size() && text[i] != 'm') ++i;
  }
  return shown;
}

// The pages a body fills, as a user reads them: its bytes as they lie in the
// blocks (0xE3 ends a line), 80 characters to a row, an exact 80 taking the
// row after it too, 17 rows to a page; each row with its trailing blanks
// trimmed, as capture-pane shows it.
std::vector<std::vector<std::string>> BodyPages(const std::string& shownBody) {
  std::vector<std::vector<std::string>> pages(1);
  std::string row;
  auto endRow = [&] {
    row.erase(row.find_last_not_of(' ') + 1);
    pages.back().push_back(row);
    row.clear();
    if (pages.back().size() == 17) pages.emplace_back();
  };
  for (char c : shownBody) {
    if (c == '\xe3') {
      endRow();
      continue;
    }
    row += c;
    if (row.size() == 80) endRow();
  }
  row.erase(row.find_last_not_of(' ') + 1);
  if (!row.empty()) pages.back().push_back(row);
  return pages;
}

// Messages of a few short lines with one long line at the start, the middle
// or the end of the first page, for each length; each message's every page
// must show its rows below the intact header, before that page's prompt, so
// that every character is seen once, in order. The same with the long lines
// drawn in colour under ANSI=ON, whose sequences take no room.
TEST(ReaderScreen, LongLinesArePagedInScreenRows) {
  const std::size_t lengths[] = {79, 80, 81, 159, 160, 2000};
  const struct {
    const char* name;
    int line;  // the long line's place on the first page
  } places[] = {{"start", 1}, {"middle", 9}, {"end", 17}};
  for (bool coloured : {false, true}) {
    SCOPED_TRACE(coloured ? "ANSI=ON, coloured" : "plain");
    std::string file = MakeBlockZero();
    struct Shown {
      std::string number, subject;
      std::vector<std::vector<std::string>> pages;
    };
    std::vector<Shown> messages;
    for (std::size_t n : lengths) {
      for (const auto& place : places) {
        std::string number = std::to_string(messages.size() + 1);
        std::string subject = std::to_string(n) + " AT " + place.name;
        std::string text = Lines(1, place.line - 1) + LongLine(n, coloured) + "\n" + Lines(place.line + 1, place.line + 3);
        file += MakeMessage(Qwk(number, subject), text);
        std::string body = zibtest::MakeBody(text);
        messages.push_back({number, subject, BodyPages(WithoutSequences(body))});
      }
    }
    ScreenRun run("MYBBS.QWK", "MESSAGES.DAT", file, coloured ? "ANSI=ON\r\n" : "");
    ASSERT_TRUE(run.Started()) << run.Terminal().ScreenText();
    std::vector<std::string> keys;  // none before the first page
    for (const Shown& message : messages) {
      SCOPED_TRACE(message.subject);
      for (std::size_t p = 0; p < message.pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        Rows screen = QwkHeader(message.number, message.subject);
        for (std::size_t r = 0; r < message.pages[p].size(); ++r) screen[7 + static_cast<int>(r)] = message.pages[p][r];
        screen[24] = p + 1 < message.pages.size() ? MidPrompt : QwkEndPrompt;
        ASSERT_TRUE(run.Step(keys, screen));
        keys = {"Enter"};
      }
    }
    ASSERT_TRUE(run.Ends({"N"}));
  }
}

// A message file that ends in a part block where a header is due: the run
// stops with the run-time error report, keeping what it wrote and the
// extracted file.
TEST(ReaderFileRun, PartBlockWhereAHeaderIsDueIsRunTimeError100) {
  TempDir dir;
  std::string messages = MakeBlockZero() + MakeMessage(Qwk("1", "A"), "a text\n") + std::string(50, 'z');
  ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.QWK"), {{"MESSAGES.DAT", messages}}));
  auto r = zibtest::RunProgram({Program("zib30"), "MYBBS.QWK", "OUT.TXT"}, dir.Path(),
                               {"COMSPEC=" + Program("zibcmd"), "PATH=" + zibtest::BinDir() + ":/usr/bin:/bin"});
  EXPECT_EQ(r.ExitCode, 100);
  // "Runtime error 100 at SSSS:OOOO." and a line end, the last thing written.
  const std::string lead = "Runtime error 100 at ";
  std::size_t at = r.Output.rfind(lead);
  ASSERT_NE(at, std::string::npos) << r.Output;
  std::string location = r.Output.substr(at + lead.size());
  ASSERT_EQ(location.size(), 12u) << r.Output;
  for (std::size_t i : std::initializer_list<std::size_t>{0, 1, 2, 3, 5, 6, 7, 8}) {
    EXPECT_NE(std::string("0123456789ABCDEF").find(location[i]), std::string::npos) << location;
  }
  EXPECT_EQ(location.substr(4, 1) + location.substr(9), ":.\r\n");
  EXPECT_EQ(ReadFile(dir.File("MESSAGES.DAT")), messages) << "the extracted file stays";
  EXPECT_NE(ReadFile(dir.File("OUT.TXT")).find("Subj: A "), std::string::npos) << "the message before is kept";
}

// ---------------------------------------------------------------------------
// A REP packet: the header editor
// ---------------------------------------------------------------------------

std::string Pad(const std::string& text, std::size_t width) {
  std::string padded = text;
  padded.resize(width, ' ');
  return padded;
}

Rows RepScreen(const std::string& to, const std::string& conference, const std::string& subject,
               bool priv = false, bool deleted = false, const std::string& body = "") {
  Rows rows{{1, "Date: 01-02-93   (12:34)"},
            {2, "To:   " + Pad(to, 25) + (priv ? "  (PVT)" : "       ") + "    Ref:"},
            {3, "From: " + Pad("SYSOP", 25) + "           Conf: " + conference},
            {4, "Subj: " + subject},
            {24, RepEndPrompt}};
  if (deleted) rows[5] = "                         D E L E T E D   M E S S A G E";
  if (!body.empty()) rows[7] = body;
  return rows;
}

// Three replies: R1 (conference 12, the one edited most), R2 ("05"), R3 (12).
std::string RepMessages() {
  return MakeBlockZero() + MakeMessage(ReplyFields("12", "JOHN SMITH", "Mixed Case Subject"), "first reply\n") +
         MakeMessage(ReplyFields("05", "ALL", "second"), "") + MakeMessage(ReplyFields("12", "SYSOP", "third"), "");
}

std::string ExtractedBytes(const ScreenRun& run) {
  std::string bytes;
  EXPECT_TRUE(zibtest::ReadZipMember(run.Dir().File("MYREP.REP"), "MYREP.MSG", bytes));
  return bytes;
}

void Store(std::string& file, int block, int offset, const std::string& bytes) {
  file.replace(static_cast<std::size_t>(block * 128 + offset), bytes.size(), bytes);
}

TEST(ReaderScreen, EditingReplyHeadersChangesExactlyThoseBytes) {
  ScreenRun run("MYREP.REP", "MYREP.MSG", RepMessages());
  ASSERT_TRUE(run.Started()) << run.Terminal().ScreenText();
  const std::string subject = "Mixed Case Subject";
  ASSERT_TRUE(run.Step({}, RepScreen("JOHN SMITH", "12", subject, false, false, "first reply")));
  // K twice: the banner comes and goes.
  ASSERT_TRUE(run.Step({"K"}, RepScreen("JOHN SMITH", "12", subject, false, true, "first reply")));
  ASSERT_TRUE(run.Step({"k"}, RepScreen("JOHN SMITH", "12", subject, false, false, "first reply")));
  // P twice: the private marker comes and goes.
  ASSERT_TRUE(run.Step({"P"}, RepScreen("JOHN SMITH", "12", subject, true, false, "first reply")));
  ASSERT_TRUE(run.Step({"P"}, RepScreen("JOHN SMITH", "12", subject, false, false, "first reply")));
  // C shows the old value after the label, then "7" typed over "12".
  Rows body = RepScreen("JOHN SMITH", "12", subject, false, false, "first reply");
  ASSERT_TRUE(run.Step({"C"}, Merge(body, {{24, "Conference number? 12"}})));
  ASSERT_TRUE(run.Step({"7"}, Merge(body, {{24, "Conference number? 72"}})));
  ASSERT_TRUE(run.Step({"Enter"}, RepScreen("JOHN SMITH", "72", subject, false, false, "first reply")));
  // A: "BOB" over "JOHN SMITH"; Esc first throws away what was typed.
  body = RepScreen("JOHN SMITH", "72", subject, false, false, "first reply");
  ASSERT_TRUE(run.Step({"A"}, Merge(body, {{24, "To? JOHN SMITH"}})));
  ASSERT_TRUE(run.Step({"-l", "XYZ"}, Merge(body, {{24, "To? XYZN SMITH"}})));
  ASSERT_TRUE(run.Step({"Escape"}, Merge(body, {{24, "To?    N SMITH"}})));
  ASSERT_TRUE(run.Step({"-l", "BOB"}, Merge(body, {{24, "To? BOBN SMITH"}})));
  ASSERT_TRUE(run.Step({"Enter"}, RepScreen("BOBN SMITH", "72", subject, false, false, "first reply")));
  // T with Enter alone: the old subject in capitals.
  ASSERT_TRUE(run.Step({"T", "Enter"},
                       RepScreen("BOBN SMITH", "72", "MIXED CASE SUBJECT", false, false, "first reply")));
  // T with Backspace: the erased character's old value stays in the field.
  body = RepScreen("BOBN SMITH", "72", "MIXED CASE SUBJECT", false, false, "first reply");
  ASSERT_TRUE(run.Step({"T"}, Merge(body, {{24, "Subject? MIXED CASE SUBJECT"}})));
  ASSERT_TRUE(run.Step({"-l", "AB"}, Merge(body, {{24, "Subject? ABXED CASE SUBJECT"}})));
  ASSERT_TRUE(run.Step({"BSpace"}, Merge(body, {{24, "Subject? A XED CASE SUBJECT"}})));
  ASSERT_TRUE(run.Step({"Enter"}, RepScreen("BOBN SMITH", "72", "AIXED CASE SUBJECT", false, false, "first reply")));
  // On to R2: Enter alone over "05" stores "5 ".
  ASSERT_TRUE(run.Step({"Enter"}, RepScreen("ALL", "5", "second")));
  ASSERT_TRUE(run.Step({"C", "Enter"}, RepScreen("ALL", "5", "second")));
  ASSERT_TRUE(run.Step({"Enter"}, RepScreen("SYSOP", "12", "third")));
  // R3: "0" over "12" gives "02", stored as "2 ".
  ASSERT_TRUE(run.Step({"C", "0", "Enter"}, RepScreen("SYSOP", "2", "third")));
  ASSERT_TRUE(run.Ends({"N"}));

  std::string expected = RepMessages();
  Store(expected, 1, 1, "72");
  Store(expected, 1, 21, Pad("BOBN SMITH", 25));
  Store(expected, 1, 71, Pad("AIXED CASE SUBJECT", 25));
  Store(expected, 1, 96, std::string(1, '\0'));  // P twice on a space leaves byte 0
  Store(expected, 1, 122, std::string(1, '\0'));  // K twice on a space leaves byte 0
  Store(expected, 3, 1, "5 ");
  Store(expected, 4, 1, "2 ");
  EXPECT_EQ(ExtractedBytes(run), expected);
  EXPECT_FALSE(zibtest::FileExists(run.Dir().File("MYREP.MSG"))) << "the extracted file is deleted";
}

// Every character on the screen stands in yellow (PC 14: SGR 93) on black
// (SGR 40), blanks on black, judged from capture-pane -e's colour changes.
// A blank that tmux holds as erased has no foreground of its own; only its
// background shows.
bool AllYellowOnBlack(const std::string& escaped) {
  int foreground = 39, background = 49;  // the terminal's defaults
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '\x1b' && i + 1 < escaped.size() && escaped[i + 1] == '[') {
      std::size_t end = escaped.find('m', i);
      if (end == std::string::npos) return false;
      std::string params = escaped.substr(i + 2, end - i - 2);
      for (std::size_t at = 0; at <= params.size();) {
        std::size_t semi = params.find(';', at);
        if (semi == std::string::npos) semi = params.size();
        int code = semi > at ? std::stoi(params.substr(at, semi - at)) : 0;
        if (code == 0) foreground = 39, background = 49;
        else if ((code >= 30 && code <= 39) || (code >= 90 && code <= 97)) foreground = code;
        else if ((code >= 40 && code <= 49) || (code >= 100 && code <= 107)) background = code;
        at = semi + 1;
      }
      i = end;
      continue;
    }
    char c = escaped[i];
    if (c == '\n') continue;
    if (background != 40) return false;
    if (c != ' ' && foreground != 93) return false;
  }
  return true;
}

TEST(ReaderScreen, AfterAConferenceEditScreenClearsAreYellowOnBlack) {
  ScreenRun run("MYREP.REP", "MYREP.MSG", RepMessages());
  ASSERT_TRUE(run.Started()) << run.Terminal().ScreenText();
  const std::string subject = "Mixed Case Subject";
  ASSERT_TRUE(run.Step({}, RepScreen("JOHN SMITH", "12", subject, false, false, "first reply")));
  EXPECT_EQ(run.Terminal().ScreenText(true).find("\x1b["), std::string::npos) << "no colour before the edit";
  ASSERT_TRUE(run.Step({"C", "Enter"}, RepScreen("JOHN SMITH", "12", subject, false, false, "first reply")));
  std::string escaped = run.Terminal().ScreenText(true);
  EXPECT_TRUE(AllYellowOnBlack(escaped)) << escaped;
  // Later clears, after other edits and on other messages, keep the colours.
  ASSERT_TRUE(run.Step({"K"}, RepScreen("JOHN SMITH", "12", subject, false, true, "first reply")));
  ASSERT_TRUE(run.Step({"Enter"}, RepScreen("ALL", "5", "second")));
  escaped = run.Terminal().ScreenText(true);
  EXPECT_TRUE(AllYellowOnBlack(escaped)) << escaped;
  ASSERT_TRUE(run.Ends({"N"}));
}

TEST(ReaderScreen, CtrlCAtAPromptEndsAtOnceAndTouchesNoPacket) {
  ScreenRun run("MYREP.REP", "MYREP.MSG", RepMessages());
  ASSERT_TRUE(run.Started()) << run.Terminal().ScreenText();
  const std::string subject = "Mixed Case Subject";
  ASSERT_TRUE(run.Step({"K"}, RepScreen("JOHN SMITH", "12", subject, false, true, "first reply")));
  Rows body = RepScreen("JOHN SMITH", "12", subject, false, true, "first reply");
  ASSERT_TRUE(run.Step({"A"}, Merge(body, {{24, "To? JOHN SMITH"}})));
  run.Terminal().SendKeys({"-l", "XY"});
  run.Terminal().SendKeys({"C-c"});
  ASSERT_TRUE(run.Terminal().WaitFor("^C")) << run.Terminal().ScreenText();
  EXPECT_EQ(run.Terminal().WaitExit(), 255);
  EXPECT_EQ(run.Terminal().ScreenText().find(Farewell), std::string::npos);
  EXPECT_EQ(ReadFile(run.Dir().File("MYREP.REP")), run.PacketBytes()) << "the packet is untouched";
  std::string expected = RepMessages();
  Store(expected, 1, 122, std::string(1, static_cast<char>(226)));
  EXPECT_EQ(ReadFile(run.Dir().File("MYREP.MSG")), expected)
      << "the extracted file stays, with the edit made before and not the one broken off";
}

// ---------------------------------------------------------------------------
// The header editor in the standard layout
// ---------------------------------------------------------------------------

const std::string StandardConfig = "LAYOUT=STANDARD\r\n";

HeaderFields StandardReply(const std::string& conferenceText, std::uint16_t conference, const std::string& to,
                           const std::string& subject, char status = ' ') {
  HeaderFields f = ReplyFields(conferenceText, to, subject);
  f.Standard = true;
  f.Conference = conference;
  f.PrivateByte = status;
  return f;
}

// S1 (conference 12, right-aligned, the one edited most), S2 (2001, private),
// S3 (7, in the middle of its field).
std::string StandardRepMessages() {
  return MakeBlockZero() +
         MakeMessage(StandardReply("     12", 12, "JOHN SMITH", "Mixed Case Subject"), "first reply\n") +
         MakeMessage(StandardReply("2001", 2001, "ALL", "second", '*'), "") +
         MakeMessage(StandardReply("   7", 7, "SYSOP", "third"), "");
}

void StoreConference(std::string& file, int block, const std::string& text, std::uint16_t number) {
  Store(file, block, 1, Pad(text, 7));
  Store(file, block, 123, std::string{static_cast<char>(number & 0xFF), static_cast<char>(number >> 8)});
}

TEST(ReaderScreen, EditingStandardReplyHeadersChangesExactlyThoseBytes) {
  ScreenRun run("MYREP.REP", "MYREP.MSG", StandardRepMessages(), StandardConfig);
  ASSERT_TRUE(run.Started()) << run.Terminal().ScreenText();
  const std::string subject = "Mixed Case Subject";
  auto first = [&](const std::string& conference, bool priv = false, bool deleted = false) {
    return RepScreen("JOHN SMITH", conference, subject, priv, deleted, "first reply");
  };
  ASSERT_TRUE(run.Step({}, first("12")));
  // K twice at 122, P twice at 0.
  ASSERT_TRUE(run.Step({"K"}, first("12", false, true)));
  ASSERT_TRUE(run.Step({"K"}, first("12")));
  ASSERT_TRUE(run.Step({"P"}, first("12", true)));
  ASSERT_TRUE(run.Step({"p"}, first("12")));
  // C takes up to five digits over the number shown, left-justified.
  struct ConferenceEdit {
    std::string old;    // what the prompt shows
    std::string typed;  // tmux -l text, then Enter
    std::string echo;   // the prompt row before Enter
    std::string shown;  // Conf: afterwards
  };
  const ConferenceEdit edits[] = {
      {"12", "65535", "65535", "65535"},
      {"65535", "65536", "65536", "0"},       // beyond 16 bits: 0
      {"0", "123456", "12345", "12345"},      // the sixth digit is not taken
      {"12345", "9", "92345", "0"},           // overtype: 92345 is beyond 16 bits
      {"0", "4a", "4a", "0"},                 // no number: 0
      {"0", "2001", "2001", "2001"},
  };
  for (const ConferenceEdit& e : edits) {
    SCOPED_TRACE("typed " + e.typed + " over " + e.old);
    ASSERT_TRUE(run.Step({"C"}, Merge(first(e.old), {{24, "Conference number? " + e.old}})));
    ASSERT_TRUE(run.Step({"-l", e.typed}, Merge(first(e.old), {{24, "Conference number? " + e.echo}})));
    ASSERT_TRUE(run.Step({"Enter"}, first(e.shown)));
  }
  // A and T as in the default layout.
  ASSERT_TRUE(run.Step({"A"}, Merge(first("2001"), {{24, "To? JOHN SMITH"}})));
  ASSERT_TRUE(run.Step({"-l", "BOB"}, Merge(first("2001"), {{24, "To? BOBN SMITH"}})));
  ASSERT_TRUE(run.Step({"Enter"}, RepScreen("BOBN SMITH", "2001", subject, false, false, "first reply")));
  ASSERT_TRUE(run.Step({"T", "Enter"},
                       RepScreen("BOBN SMITH", "2001", "MIXED CASE SUBJECT", false, false, "first reply")));
  // S2: P on "*" makes it public; C with Enter alone keeps 2001.
  ASSERT_TRUE(run.Step({"Enter"}, RepScreen("ALL", "2001", "second", true)));
  ASSERT_TRUE(run.Step({"P"}, RepScreen("ALL", "2001", "second")));
  ASSERT_TRUE(run.Step({"C", "Enter"}, RepScreen("ALL", "2001", "second")));
  // S3: C with Enter alone left-justifies the number in its field.
  ASSERT_TRUE(run.Step({"Enter"}, RepScreen("SYSOP", "7", "third")));
  ASSERT_TRUE(run.Step({"C"}, Merge(RepScreen("SYSOP", "7", "third"), {{24, "Conference number? 7"}})));
  ASSERT_TRUE(run.Step({"Enter"}, RepScreen("SYSOP", "7", "third")));
  ASSERT_TRUE(run.Ends({"N"}));

  std::string expected = StandardRepMessages();
  StoreConference(expected, 1, "2001", 2001);
  Store(expected, 1, 21, Pad("BOBN SMITH", 25));
  Store(expected, 1, 71, Pad("MIXED CASE SUBJECT", 25));
  Store(expected, 1, 122, std::string(1, '\0'));  // K twice on a space leaves byte 0
  Store(expected, 3, 0, " ");                     // P on the "*" of S2
  StoreConference(expected, 3, "2001", 2001);
  StoreConference(expected, 4, "7", 7);
  EXPECT_EQ(ExtractedBytes(run), expected);
  EXPECT_FALSE(zibtest::FileExists(run.Dir().File("MYREP.MSG"))) << "the extracted file is deleted";
}

// The reply of the real ViSiON/3 packet, read with LAYOUT=STANDARD (or
// LAYOUT=AUTO, which takes the standard layout for it), edited and put back.
TEST(ReaderScreen, Vision3ReplyEditedAndPutBack) {
  ZIB_REQUIRE_SAMPLES();
  for (const std::string& config : {StandardConfig, std::string("Layout=Auto\r\n")}) {
    SCOPED_TRACE(config);
    ScreenRun run("VISION3.REP", WholePacket{ReadFile(zibtest::SamplesDir() + "/VISION3.REP")}, config);
    ASSERT_TRUE(run.Started()) << run.Terminal().ScreenText();
    auto screen = [](const std::string& conference, const std::string& subject, bool priv) {
      return Rows{{1, "Date: 03-05-26   (12:00)"},
                  {2, "To:   " + Pad("SysOp", 25) + (priv ? "  (PVT)" : "       ") + "    Ref:         0"},
                  {3, "From: " + Pad("TestUser", 25) + "           Conf: " + conference},
                  {4, "Subj: " + subject},
                  {7, "Thanks for the welcome!"},
                  {8, "Glad to be here."},
                  {24, RepEndPrompt}};
    };
    ASSERT_TRUE(run.Step({}, screen("1", "Re: Welcome", false)));
    ASSERT_TRUE(run.Step({"C"}, Merge(screen("1", "Re: Welcome", false), {{24, "Conference number? 1"}})));
    ASSERT_TRUE(run.Step({"-l", "2001"}, Merge(screen("1", "Re: Welcome", false), {{24, "Conference number? 2001"}})));
    ASSERT_TRUE(run.Step({"Enter"}, screen("2001", "Re: Welcome", false)));
    ASSERT_TRUE(run.Step({"P"}, screen("2001", "Re: Welcome", true)));
    ASSERT_TRUE(run.Step({"T", "Enter"}, screen("2001", "RE: WELCOME", true)));
    ASSERT_TRUE(run.Ends({"N"}));

    std::string original, edited;
    ASSERT_TRUE(zibtest::ReadZipMember(zibtest::SamplesDir() + "/VISION3.REP", "VISION3.MSG", original));
    ASSERT_TRUE(zibtest::ReadZipMember(run.Dir().File("VISION3.REP"), "VISION3.MSG", edited));
    std::string expected = original;
    Store(expected, 1, 0, "*");
    StoreConference(expected, 1, "2001", 2001);
    Store(expected, 1, 71, Pad("RE: WELCOME", 25));
    EXPECT_EQ(edited, expected);
    EXPECT_FALSE(zibtest::FileExists(run.Dir().File("VISION3.MSG"))) << "the extracted file is deleted";
  }
}

// ---------------------------------------------------------------------------
// Terminals of other sizes, and suspending the program with Ctrl-Z
// ---------------------------------------------------------------------------

using zibtest::PaneSize;

std::string SizeName(PaneSize size) { return std::to_string(size.Columns) + "x" + std::to_string(size.Rows); }

std::string Notice(PaneSize size) {
  return "The screen is 80x25; this terminal is " + SizeName(size) + ". Rows are shown as they fit.";
}

// The text as a terminal that many columns wide shows it, trailing blanks
// trimmed as capture-pane does.
std::string Cut(const std::string& text, int columns) {
  std::string cut = text.substr(0, static_cast<std::size_t>(columns));
  cut.erase(cut.find_last_not_of(' ') + 1);
  return cut;
}

// What a terminal of that size shows of a screen whose window begins on row
// windowTop and whose cursor stands on row cursorRow: the rows above the
// window stay on top (all but one row at most), and below them as many
// rows from the window's top on as fit, moved down only as far as the
// cursor's row needs; every row cut at the terminal's width. A terminal of
// 25 rows or more shows all 25 rows and blank rows below them.
std::vector<std::string> Fitted(const Rows& screen, PaneSize size, int windowTop, int cursorRow) {
  int drawn = std::min(size.Rows, 25);
  int kept = std::min(windowTop - 1, drawn - 1);
  int rest = drawn - kept;
  int first = std::max(kept + 1, cursorRow - rest + 1);
  std::vector<int> shown;
  for (int row = 1; row <= kept; ++row) shown.push_back(row);
  for (int row = first; row < first + rest; ++row) shown.push_back(row);
  std::vector<std::string> pane;
  for (int row : shown) {
    auto it = screen.find(row);
    pane.push_back(Cut(it == screen.end() ? "" : it->second, size.Columns));
  }
  while (pane.size() < static_cast<std::size_t>(std::max(25, size.Rows))) pane.emplace_back();
  return pane;
}

// A message screen at a prompt or an editor's question: the body region
// (rows 7-24) is the window and the cursor is on its last row.
std::vector<std::string> AtPrompt(const Rows& screen, PaneSize size) { return Fitted(screen, size, 7, 24); }

const Rows Banner{{1, "ZIB 3.0 - a program to turn QMAIL message files into human-readable text"},
                  {2, "Version 3.0 for Linux.  Reads .QWK and .REP packets through their archivers."},
                  {4, "Press any key to continue"}};
// After the run: the screen cleared, the farewell on row 2, the cursor on row 4.
const Rows Finished{{2, Farewell}};

bool SmallerThanTheScreen(PaneSize size) { return size.Columns < 80 || size.Rows < 25; }

// The banner's wait, with the notice on the terminal's last row when the
// terminal is smaller than the screen.
std::vector<std::string> BannerAt(PaneSize size) {
  std::vector<std::string> pane = Fitted(Banner, size, 1, 5);
  if (SmallerThanTheScreen(size)) pane[static_cast<std::size_t>(size.Rows) - 1] = Cut(Notice(size), size.Columns);
  return pane;
}

std::vector<std::string> Trimmed(const std::string& capture) {
  std::vector<std::string> rows;
  std::stringstream lines(capture);
  std::string row;
  while (std::getline(lines, row)) rows.push_back(Cut(row, 1000));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// No row of the pane is the continuation of a wrapped one: joining wrapped
// lines (capture-pane -J) changes nothing.
::testing::AssertionResult NothingWrapped(Tmux& tmux) {
  std::vector<std::string> plain = Trimmed(tmux.Query("capture-pane -p -t 0"));
  std::vector<std::string> joined = Trimmed(tmux.Query("capture-pane -p -J -t 0"));
  if (plain == joined) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "wrapped rows:\n" << Join(joined);
}

// Nothing is drawn right of column 80 or below row 25, not even a colour.
::testing::AssertionResult NothingPastTheScreen(Tmux& tmux) {
  std::vector<std::string> rows = tmux.Screen(true);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string text;
    for (std::size_t i = 0; i < rows[r].size(); ++i) {
      if (rows[r][i] == '\x1b') {
        i = rows[r].find('m', i);
        if (i == std::string::npos) break;
        continue;
      }
      text += rows[r][i];
    }
    if (r >= 25 ? !rows[r].empty() : text.size() > 80)
      return ::testing::AssertionFailure() << "row " << r + 1 << " holds " << ::testing::PrintToString(rows[r]);
  }
  return ::testing::AssertionSuccess();
}

// What stty -a says of the terminal's modes, its size left out (a resize
// changes that, not the program).
std::string Modes(const std::string& stty) {
  std::string modes = stty;
  std::size_t rows = modes.find("; rows ");
  std::size_t line = modes.find("; line", rows == std::string::npos ? 0 : rows);
  if (rows != std::string::npos && line != std::string::npos) modes.erase(rows, line - rows);
  return modes;
}

// After the run the terminal is in the modes it was found in, autowrap on
// and the cursor shown.
void ExpectTerminalAsFound(ScreenRun& run) {
  for (int i = 0; i < 500 && !zibtest::FileExists(run.Dir().File("stty.after")); ++i) usleep(10000);
  EXPECT_EQ(Modes(ReadFile(run.Dir().File("stty.after"))), Modes(ReadFile(run.Dir().File("stty.before"))));
  EXPECT_FALSE(ReadFile(run.Dir().File("stty.before")).empty());
  EXPECT_EQ(run.Terminal().PaneFormat("#{wrap_flag} #{cursor_flag}"), "1 1");
}

class TerminalSize : public ::testing::TestWithParam<PaneSize> {};

// At every prompt of a QWK walk the header and the prompt are in sight,
// each row drawn once and none wrapped.
TEST_P(TerminalSize, AQwkWalkShowsTheHeaderAndThePromptAtEveryPrompt) {
  const PaneSize size = GetParam();
  ScreenRun run("MYBBS.QWK", "MESSAGES.DAT", QwkMessages(), "", Pane{size, false});
  ASSERT_TRUE(run.Started()) << run.Terminal().ScreenText();
  ASSERT_TRUE(run.Shows({}, BannerAt(size)));
  const Rows TailPage2 = Merge(QwkHeader("5", "TAIL"), Page(18, 20, QwkEndPrompt));
  const std::vector<Step> walk = {
      {{"Enter"}, LongPage1}, {{"Enter"}, LongPage2}, {{"Enter"}, LongPage3}, {{"Enter"}, MessageA},
      {{"Enter"}, MessageB},  {{"B"}, MessageA},      {{"Enter"}, MessageB},  {{"Enter"}, MessageC},
      {{"Enter"}, TailPage1}, {{"Enter"}, TailPage2},
  };
  for (const Step& step : walk) {
    ASSERT_TRUE(run.Shows(step.keys, AtPrompt(step.screen, size)));
    ASSERT_TRUE(NothingWrapped(run.Terminal()));
    EXPECT_EQ(run.Terminal().PaneFormat("#{wrap_flag}"), "0") << "autowrap is off while the screen is drawn";
  }
  ASSERT_TRUE(run.Ends({"N"}));
  ASSERT_TRUE(run.Shows({}, Fitted(Finished, size, 1, 4)));
  ExpectTerminalAsFound(run);
}

// A REP walk through every editing question: the question stands on the
// prompt's row, the header above it, at every size; the edits reach the packet.
TEST_P(TerminalSize, EveryEditingQuestionIsInSightWithTheHeader) {
  const PaneSize size = GetParam();
  ScreenRun run("MYREP.REP", "MYREP.MSG", RepMessages(), "", Pane{size});
  ASSERT_TRUE(run.Started()) << run.Terminal().ScreenText();
  const std::string subject = "Mixed Case Subject";
  Rows at72 = RepScreen("JOHN SMITH", "72", subject, false, false, "first reply");
  Rows bob = RepScreen("BOBN SMITH", "72", subject, false, false, "first reply");
  const std::vector<Step> walk = {
      {{}, RepScreen("JOHN SMITH", "12", subject, false, false, "first reply")},
      {{"K"}, RepScreen("JOHN SMITH", "12", subject, false, true, "first reply")},
      {{"K"}, RepScreen("JOHN SMITH", "12", subject, false, false, "first reply")},
      {{"P"}, RepScreen("JOHN SMITH", "12", subject, true, false, "first reply")},
      {{"P"}, RepScreen("JOHN SMITH", "12", subject, false, false, "first reply")},
      {{"C"}, Merge(RepScreen("JOHN SMITH", "12", subject, false, false, "first reply"),
                    {{24, "Conference number? 12"}})},
      {{"7"}, Merge(RepScreen("JOHN SMITH", "12", subject, false, false, "first reply"),
                    {{24, "Conference number? 72"}})},
      {{"Enter"}, at72},
      {{"A"}, Merge(at72, {{24, "To? JOHN SMITH"}})},
      {{"-l", "BOB"}, Merge(at72, {{24, "To? BOBN SMITH"}})},
      {{"Enter"}, bob},
      {{"T"}, Merge(bob, {{24, "Subject? Mixed Case Subject"}})},
      {{"Enter"}, RepScreen("BOBN SMITH", "72", "MIXED CASE SUBJECT", false, false, "first reply")},
      {{"Enter"}, RepScreen("ALL", "5", "second")},
  };
  for (const Step& step : walk) {
    ASSERT_TRUE(run.Shows(step.keys, AtPrompt(step.screen, size)));
    ASSERT_TRUE(NothingWrapped(run.Terminal()));
    ASSERT_TRUE(NothingPastTheScreen(run.Terminal()));
  }
  ASSERT_TRUE(run.Ends({"N"}));
  ExpectTerminalAsFound(run);
  std::string expected = RepMessages();
  Store(expected, 1, 1, "72");
  Store(expected, 1, 21, Pad("BOBN SMITH", 25));
  Store(expected, 1, 71, Pad("MIXED CASE SUBJECT", 25));
  Store(expected, 1, 96, std::string(1, '\0'));
  Store(expected, 1, 122, std::string(1, '\0'));
  EXPECT_EQ(ExtractedBytes(run), expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalSize,
                         ::testing::Values(PaneSize{80, 24}, PaneSize{80, 25}, PaneSize{60, 20}, PaneSize{120, 40}),
                         [](const ::testing::TestParamInfo<PaneSize>& size) { return "At" + SizeName(size.param); });

// A resize during a wait draws the screen again for the new size; the notice
// comes with each new size that is too small and is gone at 80x25.
TEST(ReaderScreen, AResizeDuringAWaitFitsTheScreenToTheNewSize) {
  ScreenRun run("MYBBS.QWK", "MESSAGES.DAT", QwkMessages());
  ASSERT_TRUE(run.Started()) << run.Terminal().ScreenText();
  ASSERT_TRUE(run.Step({}, LongPage1));
  for (PaneSize size : {PaneSize{60, 20}, PaneSize{80, 24}}) {
    SCOPED_TRACE(SizeName(size));
    run.Terminal().Resize(size);
    std::vector<std::string> pane = AtPrompt(LongPage1, size);
    pane[5] = Cut(Notice(size), size.Columns);  // row 6, the lowest blank row in sight
    ASSERT_TRUE(run.Shows({}, pane));
    ASSERT_TRUE(NothingWrapped(run.Terminal()));
  }
  run.Terminal().Resize({80, 25});
  ASSERT_TRUE(run.Step({}, LongPage1)) << "no trace of the notice at 80x25";
  ASSERT_TRUE(run.Step({"Enter"}, LongPage2)) << "the wait went on";
  run.Terminal().Resize({120, 40});
  ASSERT_TRUE(run.Shows({}, AtPrompt(LongPage2, {120, 40})));
  ASSERT_TRUE(run.Ends({"N"}));
  ExpectTerminalAsFound(run);
}

// An interactive shell with job control in an 80x25 pane; the program is
// started from it as a user would, after a command of the user's own when
// one is given.
class ShellRun {
 public:
  ShellRun(const std::string& packet, const std::string& member, const std::string& messages,
           const std::string& comspec = Program("zibcmd"), const std::string& before = "") {
    if (!zibtest::MakeZip(dir_.File(packet), {{member, messages}})) return;  // not ready: the test stops
    tmux_ = std::make_unique<Tmux>("bash --norc --noprofile -i", dir_.Path(),
                                   std::vector<std::string>{"COMSPEC=" + comspec, "PS1=shell$ ",
                                                            "PATH=" + zibtest::BinDir() + ":/usr/bin:/bin"});
    ready_ = tmux_->WaitFor("shell$");
    if (!before.empty()) Type(before);
    Type("stty -a > stty.before; zib30 " + packet + "; stty -a > stty.tmp; mv stty.tmp stty.after");
  }
  bool Ready() const { return ready_; }
  Tmux& Terminal() { return *tmux_; }
  const TempDir& Dir() const { return dir_; }
  void Type(const std::string& line) {
    tmux_->SendKeys({"-l", line});
    tmux_->SendKeys({"Enter"});
  }
  // How the stop is asked for: Ctrl-Z, SIGTSTP sent to the program from
  // outside, or nothing more (Ctrl-Z was pressed before).
  enum class Stop { CtrlZ, Signal, AlreadyAsked };
  // The shell reports the job stopped and prompts again, with the terminal
  // in the modes it had before the program started.
  ::testing::AssertionResult Suspends(Stop how = Stop::CtrlZ) {
    if (how == Stop::CtrlZ) tmux_->SendKeys({"C-z"});
    if (how == Stop::Signal) {
      // The terminal's foreground group, as /proc tells it of the pane's first process.
      std::string stat = ReadFile("/proc/" + tmux_->PaneFormat("#{pane_pid}") + "/stat");
      std::istringstream fields(stat.substr(stat.rfind(')') + 1));
      std::string state, parent, group, session, tty;
      int job = 0;
      fields >> state >> parent >> group >> session >> tty >> job;
      if (job <= 0 || kill(-job, SIGTSTP) != 0) return ::testing::AssertionFailure() << "no job to stop";
    }
    if (!tmux_->WaitUntil([](const std::vector<std::string>& rows) {
          for (std::size_t i = 0; i + 1 < rows.size(); ++i)
            if (rows[i].find("Stopped") != std::string::npos && rows[i + 1] == "shell$") return true;
          return false;
        }))
      return ::testing::AssertionFailure() << "no shell after Ctrl-Z:\n" << Join(tmux_->Screen()) << zibtest::CaptureCommand(
                 "ps -o pid,pgid,tpgid,stat,wchan:20,args -t " + tmux_->PaneFormat("#{pane_tty}").substr(5));
    std::remove(dir_.File("stty.during").c_str());
    Type("stty -a > stty.during.tmp; mv stty.during.tmp stty.during");
    for (int i = 0; i < 1000 && !zibtest::FileExists(dir_.File("stty.during")); ++i) usleep(10000);
    std::string during = ReadFile(dir_.File("stty.during")), before = ReadFile(dir_.File("stty.before"));
    if (during.empty() || during != before)
      return ::testing::AssertionFailure() << "modes while stopped:\n" << during << "before:\n" << before;
    std::string flags = tmux_->PaneFormat("#{wrap_flag} #{cursor_flag}");
    if (flags != "1 1") return ::testing::AssertionFailure() << "wrap and cursor flags while stopped: " << flags;
    return ::testing::AssertionSuccess();
  }
  // Waits for the screen; the shell's lines are gone from it.
  ::testing::AssertionResult Shows(const Rows& expected) {
    std::vector<std::string> wanted;
    for (int row = 1; row <= 25; ++row) wanted.push_back(expected.count(row) ? expected.at(row) : "");
    if (tmux_->WaitUntil([&](const std::vector<std::string>& s) { return s == wanted; }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected:\n" << Join(wanted) << "shown:\n" << Join(tmux_->Screen());
  }
  // N ends the walk; the shell's next command finds the modes as they were.
  ::testing::AssertionResult EndsAsFound() {
    tmux_->SendKeys({"N"});
    for (int i = 0; i < 3000 && !zibtest::FileExists(dir_.File("stty.after")); ++i) usleep(10000);
    if (!tmux_->WaitFor(Farewell)) return ::testing::AssertionFailure() << "no farewell";
    if (ReadFile(dir_.File("stty.after")) != ReadFile(dir_.File("stty.before")))
      return ::testing::AssertionFailure() << "modes after the run differ";
    Type("exit");
    if (tmux_->WaitExit() != 0) return ::testing::AssertionFailure() << "the shell did not end";
    return ::testing::AssertionSuccess();
  }

 private:
  TempDir dir_;
  std::unique_ptr<Tmux> tmux_;
  bool ready_ = false;
};

// SIGTSTP from outside (kill -TSTP) suspends at once, as it always has.
TEST(ReaderScreen, CtrlZAtAPromptAndAtAQuestionSuspendsAndFgGoesOn) {
  ShellRun run("MYREP.REP", "MYREP.MSG", RepMessages());
  ASSERT_TRUE(run.Ready());
  ASSERT_TRUE(run.Terminal().WaitFor("Press any key to continue")) << run.Terminal().ScreenText();
  run.Terminal().SendKeys({"Enter"});
  const std::string subject = "Mixed Case Subject";
  Rows first = RepScreen("JOHN SMITH", "12", subject, false, false, "first reply");
  ASSERT_TRUE(run.Shows(first));
  ASSERT_TRUE(run.Suspends());
  run.Type("fg");
  ASSERT_TRUE(run.Shows(first)) << "fg draws the whole screen again";
  run.Terminal().SendKeys({"A"});
  ASSERT_TRUE(run.Shows(Merge(first, {{24, "To? JOHN SMITH"}})));
  ASSERT_TRUE(run.Suspends());
  run.Type("fg");
  ASSERT_TRUE(run.Shows(Merge(first, {{24, "To? JOHN SMITH"}})));
  run.Terminal().SendKeys({"-l", "BOB"});
  ASSERT_TRUE(run.Shows(Merge(first, {{24, "To? BOBN SMITH"}}))) << "the question goes on where it was";
  run.Terminal().SendKeys({"Enter"});
  ASSERT_TRUE(run.Shows(RepScreen("BOBN SMITH", "12", subject, false, false, "first reply")));
  ASSERT_TRUE(run.Suspends(ShellRun::Stop::Signal)) << "a stop asked from outside, at a prompt";
  run.Type("fg");
  ASSERT_TRUE(run.Shows(RepScreen("BOBN SMITH", "12", subject, false, false, "first reply")));
  ASSERT_TRUE(run.EndsAsFound());
  std::string bytes;
  ASSERT_TRUE(zibtest::ReadZipMember(run.Dir().File("MYREP.REP"), "MYREP.MSG", bytes));
  EXPECT_EQ(bytes.substr(128 + 21, 25), Pad("BOBN SMITH", 25));
}

// The process's state letter as /proc shows it ("T" when stopped).
std::string ProcessState(int pid) {
  std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  std::size_t at = status.find("State:");
  return at == std::string::npos ? "" : status.substr(status.find_first_not_of(" \t", at + 6), 1);
}

// Ctrl-Z while the archiver runs stops neither it nor the program at once:
// the program suspends at its next wait, after the command. The command
// interpreter stands in for the real one until the test lets it go on; a
// helper it starts notes the Ctrl-Z that reaches the command's processes.
TEST(ReaderScreen, CtrlZWhileACommandRunsIsActedOnAfterIt) {
  TempDir tools;
  const std::string standIn = tools.File("slowcmd.sh");
  const std::string at = zibtest::ShellQuote(tools.Path());
  zibtest::WriteFile(standIn,
                     "#!/bin/sh\n"
                     "echo $$ > " + at + "/cmd.pid.tmp; mv " + at + "/cmd.pid.tmp " + at + "/cmd.pid\n"
                     "python3 -c 'import os, signal, sys, time\n"
                     "d = sys.argv[1]\n"
                     "signal.signal(signal.SIGTSTP, lambda *a: open(d + \"/tstp\", \"w\").close())\n"
                     "open(d + \"/ready\", \"w\").close()\n"
                     "while not os.path.exists(d + \"/go\"): time.sleep(0.02)\n' " + at + "\n"
                     "exec " + zibtest::ShellQuote(Program("zibcmd")) + " \"$@\"\n");
  chmod(standIn.c_str(), 0755);
  ShellRun run("MYBBS.QWK", "MESSAGES.DAT", QwkMessages(), standIn);
  ASSERT_TRUE(run.Ready());
  ASSERT_TRUE(run.Terminal().WaitFor("Press any key to continue")) << run.Terminal().ScreenText();
  run.Terminal().SendKeys({"Enter"});
  auto appears = [](const std::string& path) {
    for (int i = 0; i < 3000 && !zibtest::FileExists(path); ++i) usleep(10000);
    return zibtest::FileExists(path);
  };
  ASSERT_TRUE(appears(tools.File("ready"))) << "the command did not start";
  int pid = std::atoi(ReadFile(tools.File("cmd.pid")).c_str());
  ASSERT_GT(pid, 0);
  run.Terminal().SendKeys({"C-z"});
  ASSERT_TRUE(appears(tools.File("tstp"))) << "Ctrl-Z reaches the command's processes";
  EXPECT_NE(ProcessState(pid), "T") << "the command is not stopped";
  zibtest::WriteFile(tools.File("go"), "");
  ASSERT_TRUE(run.Suspends(ShellRun::Stop::AlreadyAsked));
  run.Type("fg");
  ASSERT_TRUE(run.Shows(LongPage1));
  run.Terminal().SendKeys({"Enter"});
  ASSERT_TRUE(run.Shows(LongPage2));
  ASSERT_TRUE(run.EndsAsFound());
}

// ---------------------------------------------------------------------------
// The terminal's screens: the run on the alternate one, the user's back after
// ---------------------------------------------------------------------------

const std::string BeforeTheRun = "Before the run";

// The first row that reads text, or begins with it when text ends in "*";
// -1 when none does.
int RowOf(const std::vector<std::string>& rows, const std::string& text) {
  bool prefix = !text.empty() && text.back() == '*';
  std::string wanted = prefix ? text.substr(0, text.size() - 1) : text;
  for (std::size_t r = 0; r < rows.size(); ++r)
    if (prefix ? rows[r].compare(0, wanted.size(), wanted) == 0 : rows[r] == wanted) return static_cast<int>(r);
  return -1;
}

// The run is drawn on the alternate screen: Ctrl-Z shows the shell's own
// screen as it was before the run, fg draws the run again, and after the
// run the shell's screen is back with the farewell below the command line.
TEST(ReaderScreen, TheRunIsDrawnOnTheAlternateScreenAndTheShellsScreenComesBack) {
  ShellRun run("MYBBS.QWK", "MESSAGES.DAT", QwkMessages(), Program("zibcmd"), "echo " + BeforeTheRun);
  ASSERT_TRUE(run.Ready());
  ASSERT_TRUE(run.Terminal().WaitFor("Press any key to continue")) << run.Terminal().ScreenText();
  run.Terminal().SendKeys({"Enter"});
  ASSERT_TRUE(run.Shows(LongPage1)) << "the run's screen has nothing of the shell's";
  ASSERT_TRUE(run.Suspends());
  std::vector<std::string> rows = run.Terminal().Screen();
  EXPECT_GE(RowOf(rows, BeforeTheRun), 0) << run.Terminal().ScreenText();
  EXPECT_LT(RowOf(rows, "Date: *"), 0) << "the run's screen is not on the shell's:\n" << run.Terminal().ScreenText();
  EXPECT_LT(RowOf(rows, "line 1"), 0) << run.Terminal().ScreenText();
  run.Type("fg");
  ASSERT_TRUE(run.Shows(LongPage1)) << "fg draws the whole screen again";
  run.Terminal().SendKeys({"Enter"});
  ASSERT_TRUE(run.Shows(LongPage2));
  run.Terminal().SendKeys({"N"});
  ASSERT_TRUE(run.Terminal().WaitFor(Farewell)) << run.Terminal().ScreenText();
  rows = run.Terminal().Screen();
  int before = RowOf(rows, BeforeTheRun), stopped = RowOf(rows, "[1]+  Stopped*"),
      farewell = RowOf(rows, Farewell);
  ASSERT_GE(before, 0) << run.Terminal().ScreenText();
  ASSERT_LT(before, stopped) << run.Terminal().ScreenText();
  ASSERT_LT(stopped, farewell) << run.Terminal().ScreenText();
  EXPECT_EQ(rows[static_cast<std::size_t>(farewell - 1)], "") << run.Terminal().ScreenText();
  EXPECT_LT(RowOf(rows, "Date: *"), 0) << run.Terminal().ScreenText();
  EXPECT_LT(RowOf(rows, "line 18"), 0) << run.Terminal().ScreenText();
  run.Type("exit");
  EXPECT_EQ(run.Terminal().WaitExit(), 0);
}

// The lines written once the run's screen is over stand on the normal
// screen below what the shell showed before the run, and nothing of the
// run's screens is left there. A terminal without an entry in the terminfo
// database is drawn on as before: the run's last screen stays.
TEST(ReaderScreen, TheRunsLastLinesStayBelowWhatTheTerminalShowedBefore) {
  HeaderFields noCount;
  noCount.Standard = true;
  noCount.Count = "x";
  struct Case {
    const char* Name;
    std::string Packet, Member, Messages, Config;
    std::vector<std::vector<std::string>> Keys;  // each sent once the screen before it has come
    std::vector<std::string> Waits;               // the text each step waits for first
    int ExitCode;
    std::vector<std::string> Rows;  // rows 2 on (row 1 the shell's line); "*" ends a row's beginning
    std::string Term{};             // TERM; empty: tmux's own
  };
  const std::string repPrompt = RepEndPrompt;
  const std::vector<Case> cases = {
      {"the farewell", "MYBBS.QWK", "MESSAGES.DAT", QwkMessages(), "", {{"N"}}, {MidPrompt}, 0,
       {"", Farewell, ""}},
      {"the lines that keep the replies, and what the archiver said", "MYREP.REP", "MYREP.MSG", RepMessages(),
       "PKARC=NOSUCHARC /A\r\n", {{"N"}}, {repPrompt}, 0,
       {"Bad command or file name", "Your replies are kept in MYREP.MSG; add it to the packet again before you",
        "send it.", "", Farewell, ""}},
      {"the layout hint", "STD.QWK", "MESSAGES.DAT", MakeBlockZero() + zibtest::MakeHeaderBlock(noCount),
       "LAYOUT=STANDARD\r\n", {}, {}, 0,
       {"No message shown: all block counts read as 0 in the standard layout.", "", Farewell, ""}},
      {"a run-time error report", "MYBBS.QWK", "MESSAGES.DAT",
       MakeBlockZero() + MakeMessage(Qwk("1", "A"), "a text\n") + std::string(50, 'z'), "", {{"Enter"}},
       {QwkEndPrompt}, 100, {"Runtime error 100 at *"}},
      {"^C and the line after it", "MYREP.REP", "MYREP.MSG", RepMessages(), "", {{"K"}, {"C-c"}},
       {repPrompt, "D E L E T E D"}, 255,
       {"^C", "Your changes are in MYREP.MSG; add it to the packet before you read it again."}},
      {"no terminfo entry: the last screen stays as before", "MYBBS.QWK", "MESSAGES.DAT", QwkMessages(), "",
       {{"N"}}, {MidPrompt}, 0, {"", Farewell, ""}, "zib-no-such-terminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Pane pane;
    pane.Before = BeforeTheRun;
    if (!c.Term.empty()) pane.Env.push_back("TERM=" + c.Term);
    ScreenRun run(c.Packet, c.Member, c.Messages, c.Config, pane);
    ASSERT_TRUE(run.Started()) << run.Terminal().ScreenText();
    for (std::size_t k = 0; k < c.Keys.size(); ++k) {
      ASSERT_TRUE(run.Terminal().WaitFor(c.Waits[k])) << run.Terminal().ScreenText();
      run.Terminal().SendKeys(c.Keys[k]);
    }
    EXPECT_EQ(run.Terminal().WaitExit(), c.ExitCode) << run.Terminal().ScreenText();
    // Without an entry the run clears the terminal first, as it always has.
    std::vector<std::string> wanted;
    if (c.Term.empty()) wanted.push_back(BeforeTheRun);
    wanted.insert(wanted.end(), c.Rows.begin(), c.Rows.end());
    std::vector<std::string> rows = run.Terminal().Screen();
    for (std::size_t r = 0; r < rows.size(); ++r) {
      std::string expected = r < wanted.size() ? wanted[r] : "";
      if (expected.empty() || expected.back() != '*')
        EXPECT_EQ(rows[r], expected) << "row " << r + 1 << "\n" << run.Terminal().ScreenText();
      else
        EXPECT_EQ(RowOf({rows[r]}, expected), 0) << "row " << r + 1 << "\n" << run.Terminal().ScreenText();
    }
    ExpectTerminalAsFound(run);
  }
}

// In a locale that cannot show UTF-8 the code page's glyphs are drawn as the
// ASCII characters nearest to them, in the header and in the body alike;
// the output file keeps the bytes as they are.
TEST(ReaderScreen, WithoutUtf8TheGlyphsAreDrawnAsTheirNearestAscii) {
  HeaderFields f = Qwk("1", "Caf\x82 \xC9\xCD\xBB");
  std::string body = "\xDA\xC4\xC4\xBF \xB0\xB1\xB2\xDB \x1B\x1A\x18\x19 ni\xA4o \x9B\xE1\n";
  std::string messages = MakeBlockZero() + MakeMessage(f, body);
  Pane pane;
  pane.Env = {"LANG=C", "LC_ALL=C"};
  ScreenRun run("MYBBS.QWK", "MESSAGES.DAT", messages, "", pane);
  ASSERT_TRUE(run.Started()) << run.Terminal().ScreenText();
  Rows header = QwkHeader("1", "Cafe +-+");
  ASSERT_TRUE(run.Step({}, Merge(header, {{7, "+--+ #### <>^v nino ?s"}, {24, QwkEndPrompt}})));
  ASSERT_TRUE(run.Ends({"N"}));

  TempDir dir;
  ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.QWK"), {{"MESSAGES.DAT", messages}}));
  std::vector<std::string> env = zibtest::ShippedEnv();
  env.insert(env.end(), {"LANG=C", "LC_ALL=C"});
  zibtest::RunResult file = zibtest::RunProgram({Program("zib30"), "MYBBS.QWK", "OUT.TXT"}, dir.Path(), env);
  ASSERT_EQ(file.ExitCode, 0) << file.Output << file.Errors;
  std::string out = ReadFile(dir.File("OUT.TXT"));
  EXPECT_NE(out.find("Subj: Caf\x82 \xC9\xCD\xBB"), std::string::npos) << out;
  EXPECT_NE(out.find(body.substr(0, body.size() - 1) + "\r\n"), std::string::npos) << out;
}

}  // namespace

// The header layout as a user meets it through the real zib30: LAYOUT=STANDARD
// in QMAIL.CFG reads packets of today's boards whole; when the other layout
// would show more messages than the one in use, the run ends with a line that
// names both counts (in file mode on the console before the farewell, on the
// screen below it), and a walk that shows no message in either layout ends
// with a line that says so, while the output file stays as the walk wrote
// it; LAYOUT=AUTO reads a packet as the better of the two settings does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testsupport.h"

using zibtest::Farewell;
using zibtest::ShippedEnv;

using zibtest::HeaderFields;
using zibtest::Program;
using zibtest::ReadFile;
using zibtest::RunProgram;
using zibtest::TempDir;
using zibtest::WriteFile;

namespace {

const std::string DefaultHint = "No message shown: all block counts read as 0; try LAYOUT=STANDARD in QMAIL.CFG.";
const std::string StandardHint = "No message shown: all block counts read as 0 in the standard layout.";
const std::string Separator = std::string(75, '-');


std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The hints about the layout that the text holds.
std::size_t HintsIn(const std::string& text) {
  return CountOf(text, " layout would show ") + CountOf(text, "No message shown: all block counts read as 0");
}

// A line as an 80-column terminal shows it: wrapped into rows of 80.
std::vector<std::string> Rows80(const std::string& line) {
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < line.size(); at += 80) rows.push_back(line.substr(at, 80));
  return rows;
}

// A packet that holds the message file `messages` as `member`.
struct Packet {
  std::string Name;
  std::string Member;
  std::string Messages;
};

// A standard-layout QWK packet whose only header's count is no number.
Packet NoCountStandardPacket() {
  HeaderFields f;
  f.Standard = true;
  f.Count = "x";
  return {"STD.QWK", "MESSAGES.DAT", zibtest::MakeBlockZero() + zibtest::MakeHeaderBlock(f)};
}

// A usual-layout QWK packet whose only header's count is no number, which
// the standard layout reads as no count either.
Packet NoCountDefaultPacket() {
  HeaderFields f;
  f.Count = "x";
  return {"DEF.QWK", "MESSAGES.DAT", zibtest::MakeBlockZero() + zibtest::MakeHeaderBlock(f)};
}

Packet DefaultPacket() {
  return {"DEF.QWK", "MESSAGES.DAT", zibtest::MakeBlockZero() + zibtest::MakeMessage(HeaderFields{}, "a\n")};
}

// A standard-layout packet of three messages that reads short in the usual
// layout: the first header's reference ends in digits where the usual layout
// looks for the count, so it takes the rest of the file as its body.
Packet ShortInTheUsualLayoutPacket() {
  std::string file = zibtest::MakeBlockZero();
  for (int i = 0; i < 3; ++i) {
    HeaderFields f;
    f.Standard = true;
    f.Subject = "STANDARD " + std::to_string(i + 1);
    if (i == 0) f.Ref = "12345678";
    file += zibtest::MakeMessage(f, "a\n");
  }
  return {"SHORT.QWK", "MESSAGES.DAT", file};
}

// A usual-layout packet of four messages whose first two counts are
// right-aligned, so that the standard layout finds those two and no more.
Packet FewerInTheStandardLayoutPacket() {
  std::string file = zibtest::MakeBlockZero();
  for (int i = 0; i < 4; ++i) {
    HeaderFields f;
    f.Subject = "USUAL " + std::to_string(i + 1);
    std::string message = zibtest::MakeMessage(f, "a\n");
    if (i < 2) message.replace(114, 5, "    2");
    file += message;
  }
  return {"FEWER.QWK", "MESSAGES.DAT", file};
}

// Large enough for several fills of the read-ahead (1.1 MB): groups of three
// two-block messages, repeated. Usual-layout groups have the first two
// counts right-aligned, which the standard layout also reads;
// standard-layout groups have their counts right-aligned, out of the usual
// layout's sight, and a first reference ending in "02", which the usual
// layout reads as a count of 2.
Packet ManyGroupsPacket(bool standard) {
  std::string group;
  for (int i = 0; i < 3; ++i) {
    HeaderFields f;
    f.Standard = standard;
    if (standard && i == 0) f.Ref = "12345602";
    std::string message = zibtest::MakeMessage(f, "a\n");
    if (standard) message.replace(116, 6, "     2");
    if (!standard && i < 2) message.replace(114, 5, "    2");
    group += message;
  }
  std::string file = zibtest::MakeBlockZero();
  for (int n = 0; n < 1500; ++n) file += group;
  return {"MANY.QWK", "MESSAGES.DAT", file};
}

// A demo packet's message file.
Packet Demo(const std::string& name, const std::string& member) {
  std::string bytes;
  zibtest::ReadZipMember(std::string(ZIB_SOURCE_DIR) + "/demo/" + name, member, bytes);
  return {name, member, bytes};
}

// The real sample packet's message file, or an empty one without samples.
Packet Sample(const std::string& name, const std::string& member) {
  std::string bytes;
  zibtest::ReadZipMember(zibtest::SamplesDir() + "/" + name, member, bytes);
  return {name, member, bytes};
}

TEST(LayoutToFile, MessagesShownAndTheHintOnTheConsole) {
  struct Case {
    const char* name;
    Packet packet;
    std::string config;  // QMAIL.CFG, none when empty
    std::size_t messages;
    std::string hint;  // the line before the farewell, none when empty
    bool needsSamples;
  };
  const std::string standard = "LAYOUT=STANDARD\r\n";
  const Case cases[] = {
      {"ViSiON/3 QWK, default layout", Sample("VISION3.QWK", "MESSAGES.DAT"), "", 0,
       "No message shown; the standard layout would show 2: try LAYOUT=STANDARD in QMAIL.CFG.", true},
      {"ViSiON/3 QWK, only the first LAYOUT= line counts", Sample("VISION3.QWK", "MESSAGES.DAT"),
       "LAYOUT=QMAIL\r\nLAYOUT=STANDARD\r\n", 0,
       "No message shown; the standard layout would show 2: try LAYOUT=STANDARD in QMAIL.CFG.", true},
      {"ViSiON/3 QWK, LAYOUT=STANDARD", Sample("VISION3.QWK", "MESSAGES.DAT"), standard, 2, "", true},
      {"ViSiON/3 REP, default layout", Sample("VISION3.REP", "VISION3.MSG"), "", 0,
       "No message shown; the standard layout would show 1: try LAYOUT=STANDARD in QMAIL.CFG.", true},
      {"ViSiON/3 REP, LAYOUT=STANDARD", Sample("VISION3.REP", "VISION3.MSG"), standard, 1, "", true},
      {"ViSiON/3 test board, default layout", Sample("TESTBBS.QWK", "MESSAGES.DAT"), "", 0,
       "No message shown; the standard layout would show 1: try LAYOUT=STANDARD in QMAIL.CFG.", true},
      {"ViSiON/3 test board, LAYOUT=STANDARD", Sample("TESTBBS.QWK", "MESSAGES.DAT"), standard, 1, "", true},
      // The generated QWK packets read alike in both layouts: no hint either way.
      {"ANSI demo, default layout", Sample("ANSI_DEMO.QWK", "MESSAGES.DAT"), "", 1, "", true},
      {"ANSI demo, LAYOUT=STANDARD", Sample("ANSI_DEMO.QWK", "MESSAGES.DAT"), standard, 1, "", true},
      {"DEMO1, default layout", Sample("DEMO1.QWK", "MESSAGES.DAT"), "", 1, "", true},
      {"DEMO1, LAYOUT=STANDARD", Sample("DEMO1.QWK", "MESSAGES.DAT"), standard, 1, "", true},
      {"three conferences, default layout", Sample("MULTICNF.QWK", "MESSAGES.DAT"), "", 3, "", true},
      {"three conferences, LAYOUT=STANDARD", Sample("MULTICNF.QWK", "MESSAGES.DAT"), standard, 3, "", true},
      {"no count in the standard layout", NoCountStandardPacket(), standard, 0, StandardHint, false},
      {"a message in the default layout", DefaultPacket(), "", 1, "", false},
      {"no count in either layout, default layout", NoCountDefaultPacket(), "", 0, DefaultHint, false},
      {"only block 0: nothing passed over", {"EMPTY.QWK", "MESSAGES.DAT", zibtest::MakeBlockZero()}, "", 0, "",
       false},
      {"reads short in the default layout", ShortInTheUsualLayoutPacket(), "", 1,
       "1 message shown; the standard layout would show 3: try LAYOUT=STANDARD in QMAIL.CFG.", false},
      {"whole in the standard layout", ShortInTheUsualLayoutPacket(), standard, 3, "", false},
      {"reads short in the standard layout", FewerInTheStandardLayoutPacket(), standard, 2,
       "2 messages shown; the usual layout would show 4: remove LAYOUT=STANDARD from QMAIL.CFG.", false},
      {"whole in the default layout", FewerInTheStandardLayoutPacket(), "", 4, "", false},
      {"many fills of the read-ahead, usual layout", ManyGroupsPacket(true), "", 1500,
       "1500 messages shown; the standard layout would show 4500: try LAYOUT=STANDARD in QMAIL.CFG.", false},
      {"many fills of the read-ahead, standard layout", ManyGroupsPacket(false), standard, 3000,
       "3000 messages shown; the usual layout would show 4500: remove LAYOUT=STANDARD from QMAIL.CFG.", false},
      {"the demo packet, default layout", Demo("DEMO.QWK", "MESSAGES.DAT"), "", 13, "", false},
      {"the demo packet, LAYOUT=STANDARD", Demo("DEMO.QWK", "MESSAGES.DAT"), standard, 0,
       "No message shown; the usual layout would show 13: remove LAYOUT=STANDARD from QMAIL.CFG.", false},
      {"the demo reply packet, LAYOUT=STANDARD", Demo("DEMO.REP", "DEMO.MSG"), standard, 0,
       "No message shown; the usual layout would show 3: remove LAYOUT=STANDARD from QMAIL.CFG.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsSamples && zibtest::SamplesDir().empty()) continue;
    TempDir dir;
    ASSERT_FALSE(c.packet.Messages.empty());
    ASSERT_TRUE(zibtest::MakeZip(dir.File(c.packet.Name), {{c.packet.Member, c.packet.Messages}}));
    if (!c.config.empty()) WriteFile(dir.File("QMAIL.CFG"), c.config);
    auto r = RunProgram({Program("zib30"), c.packet.Name, "OUT.TXT"}, dir.Path(), ShippedEnv());
    EXPECT_EQ(r.ExitCode, 0) << r.Output << r.Errors;
    std::string out = ReadFile(dir.File("OUT.TXT"));
    EXPECT_EQ(CountOf(out, Separator), c.messages);
    EXPECT_EQ(HintsIn(out), 0u) << "the output file holds only the walk";
    std::string ending = "\r\n" + Farewell + "\r\n\r\n";
    if (!c.hint.empty()) ending = c.hint + "\r\n" + ending;
    ASSERT_GE(r.Output.size(), ending.size()) << r.Output;
    EXPECT_EQ(r.Output.substr(r.Output.size() - ending.size()), ending) << r.Output;
    EXPECT_EQ(HintsIn(r.Output), c.hint.empty() ? 0u : 1u) << r.Output;
  }
}

// demo/STDDEMO.QWK, the demo packet in the standard layout: whole with the
// setting, nothing and the hint without it.
TEST(LayoutToFile, TheStandardDemoPacket) {
  struct Case {
    std::string config;
    std::vector<std::string> conferences;  // of the messages shown, in order
    std::string hint;
  };
  const Case cases[] = {
      {"LAYOUT=STANDARD\r\n", {"2001", "2001", "300", "0"}, ""},
      {"", {}, "No message shown; the standard layout would show 4: try LAYOUT=STANDARD in QMAIL.CFG."},
  };
  const std::string packet = ReadFile(std::string(ZIB_SOURCE_DIR) + "/demo/STDDEMO.QWK");
  ASSERT_FALSE(packet.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config.empty() ? "no QMAIL.CFG" : c.config);
    TempDir dir;
    WriteFile(dir.File("STDDEMO.QWK"), packet);
    if (!c.config.empty()) WriteFile(dir.File("QMAIL.CFG"), c.config);
    auto r = RunProgram({Program("zib30"), "STDDEMO.QWK", "OUT.TXT"}, dir.Path(), ShippedEnv());
    EXPECT_EQ(r.ExitCode, 0) << r.Output << r.Errors;
    std::string out = ReadFile(dir.File("OUT.TXT"));
    std::vector<std::string> conferences;
    const std::string label = "Conf: ";
    for (std::size_t at = out.find(label); at != std::string::npos; at = out.find(label, at + 1)) {
      conferences.push_back(out.substr(at + label.size(), out.find("\r\n", at) - at - label.size()));
    }
    EXPECT_EQ(conferences, c.conferences);
    EXPECT_EQ(CountOf(out, Separator), c.conferences.size());
    EXPECT_EQ(HintsIn(r.Output), c.hint.empty() ? 0u : 1u) << r.Output;
    if (!c.hint.empty()) {
      EXPECT_NE(r.Output.find(c.hint + "\r\n"), std::string::npos) << r.Output;
    }
  }
}

// LAYOUT=AUTO (any case, blanks around the value) reads each packet as the
// better of the two settings does, byte for byte in the output file and on
// the console: the layout that shows more messages, the usual one when both
// show the same, and no hint.
TEST(LayoutToFile, AutoReadsAsTheBetterSetting) {
  struct Case {
    const char* name;
    Packet packet;
    std::string autoConfig;
    bool standardBetter;
    bool needsSamples;
  };
  const Case cases[] = {
      {"ViSiON/3 QWK", Sample("VISION3.QWK", "MESSAGES.DAT"), "LAYOUT=AUTO\r\n", true, true},
      {"ViSiON/3 REP", Sample("VISION3.REP", "VISION3.MSG"), "layout=auto\r\n", true, true},
      {"ViSiON/3 test board", Sample("TESTBBS.QWK", "MESSAGES.DAT"), "Layout= Auto \t\n", true, true},
      {"ANSI demo: a tie", Sample("ANSI_DEMO.QWK", "MESSAGES.DAT"), "LAYOUT=AUTO\r\n", false, true},
      {"DEMO1: a tie", Sample("DEMO1.QWK", "MESSAGES.DAT"), "LAYOUT=AUTO\r\n", false, true},
      {"three conferences: a tie", Sample("MULTICNF.QWK", "MESSAGES.DAT"), "PKARC=PKARC /A\r\nLAYOUT=AUTO\r\n",
       false, true},
      {"the demo packet", Demo("DEMO.QWK", "MESSAGES.DAT"), "LAYOUT=AUTO\r\n", false, false},
      {"the standard demo packet", Demo("STDDEMO.QWK", "MESSAGES.DAT"), "LAYOUT=AUTO\r\n", true, false},
      {"short in the usual layout", ShortInTheUsualLayoutPacket(), "LAYOUT=AUTO\r\n", true, false},
      {"short in the standard layout", FewerInTheStandardLayoutPacket(), "LAYOUT=AUTO\r\n", false, false},
      {"many fills of the read-ahead, standard better", ManyGroupsPacket(true), "LAYOUT=AUTO\r\n", true, false},
      {"many fills of the read-ahead, usual better", ManyGroupsPacket(false), "LAYOUT=AUTO\r\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsSamples && zibtest::SamplesDir().empty()) continue;
    ASSERT_FALSE(c.packet.Messages.empty());
    // The output file and the console of one run with that QMAIL.CFG.
    auto run = [&](const std::string& config, std::string& console) {
      TempDir dir;
      EXPECT_TRUE(zibtest::MakeZip(dir.File(c.packet.Name), {{c.packet.Member, c.packet.Messages}}));
      if (!config.empty()) WriteFile(dir.File("QMAIL.CFG"), config);
      auto r = RunProgram({Program("zib30"), c.packet.Name, "OUT.TXT"}, dir.Path(), ShippedEnv());
      EXPECT_EQ(r.ExitCode, 0) << r.Output << r.Errors;
      console = r.Output;
      return ReadFile(dir.File("OUT.TXT"));
    };
    std::string usualConsole, standardConsole, autoConsole;
    std::string usual = run("", usualConsole);
    std::string standard = run("LAYOUT=STANDARD\r\n", standardConsole);
    std::string chosen = run(c.autoConfig, autoConsole);
    std::size_t usualCount = CountOf(usual, Separator), standardCount = CountOf(standard, Separator);
    EXPECT_EQ(standardCount > usualCount, c.standardBetter) << usualCount << " " << standardCount;
    const std::string& better = standardCount > usualCount ? standard : usual;
    const std::string& betterConsole = standardCount > usualCount ? standardConsole : usualConsole;
    EXPECT_FALSE(chosen.empty());
    EXPECT_TRUE(chosen == better) << "LAYOUT=AUTO wrote another text than the better setting";
    EXPECT_EQ(autoConsole, betterConsole);
    EXPECT_EQ(HintsIn(autoConsole), 0u) << autoConsole;
  }
}

// A packet that shows no message in either layout: with LAYOUT=AUTO the line
// says so without naming a setting to try.
TEST(LayoutToFile, AutoWithNoMessageInEitherLayout) {
  TempDir dir;
  Packet packet = NoCountDefaultPacket();
  ASSERT_TRUE(zibtest::MakeZip(dir.File(packet.Name), {{packet.Member, packet.Messages}}));
  WriteFile(dir.File("QMAIL.CFG"), "LAYOUT=AUTO\r\n");
  auto r = RunProgram({Program("zib30"), packet.Name, "OUT.TXT"}, dir.Path(), ShippedEnv());
  EXPECT_EQ(r.ExitCode, 0) << r.Output << r.Errors;
  EXPECT_EQ(ReadFile(dir.File("OUT.TXT")), "");
  std::string ending = "No message shown: all block counts read as 0 in both layouts.\r\n\r\n" + Farewell + "\r\n\r\n";
  ASSERT_GE(r.Output.size(), ending.size()) << r.Output;
  EXPECT_EQ(r.Output.substr(r.Output.size() - ending.size()), ending) << r.Output;
}

// On the screen a hint that names the counts stays in sight below the
// farewell; the counts are those of the whole message file, even when the
// reader quits at the first message. The line for a packet that shows no
// message in either layout stands above the farewell.
TEST(LayoutOnScreen, WhereTheHintStands) {
  struct Case {
    const char* name;
    Packet packet;
    std::string config;
    std::vector<std::pair<std::string, std::string>> steps;  // wait for the text, then press the key
    std::vector<std::string> lastRows;                        // the screen's first rows at the end
  };
  HeaderFields wide;
  wide.Standard = true;
  std::string standardFile = zibtest::MakeBlockZero() + zibtest::MakeMessage(wide, "a\n");
  standardFile.replace(128 + 116, 6, "     2");  // right-aligned, as today's boards write it
  // The rows, then the line as the terminal wraps it.
  auto Below = [](std::vector<std::string> rows, const std::string& line) {
    for (const std::string& row : Rows80(line)) rows.push_back(row);
    return rows;
  };
  const Case cases[] = {
      {"default layout, nothing shown", {"STD.QWK", "MESSAGES.DAT", standardFile}, "", {},
       Below({"", Farewell, ""}, "No message shown; the standard layout would show 1: try LAYOUT=STANDARD in QMAIL.CFG.")},
      {"standard layout, no count in either layout", NoCountStandardPacket(), "LAYOUT=STANDARD\r\n", {},
       {StandardHint, "", Farewell, ""}},
      {"N at the first message", FewerInTheStandardLayoutPacket(), "LAYOUT=STANDARD\r\n", {{"USUAL 1", "N"}},
       Below({"", Farewell, ""}, "2 messages shown; the usual layout would show 4: remove LAYOUT=STANDARD from QMAIL.CFG.")},
      {"a packet of the usual layout", FewerInTheStandardLayoutPacket(), "",
       {{"USUAL 1", "Enter"}, {"USUAL 2", "Enter"}, {"USUAL 3", "Enter"}, {"USUAL 4", "Enter"}},
       {"", Farewell, "", ""}},
      {"LAYOUT=AUTO takes the standard layout", ShortInTheUsualLayoutPacket(), "LAYOUT=AUTO\r\n",
       {{"STANDARD 1", "Enter"}, {"STANDARD 2", "Enter"}, {"STANDARD 3", "Enter"}},
       {"", Farewell, "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(zibtest::MakeZip(dir.File(c.packet.Name), {{c.packet.Member, c.packet.Messages}}));
    if (!c.config.empty()) WriteFile(dir.File("QMAIL.CFG"), c.config);
    zibtest::Tmux screen(Program("zib30") + " " + c.packet.Name, dir.Path(), ShippedEnv());
    ASSERT_TRUE(screen.WaitFor("Press any key to continue")) << screen.ScreenText();
    screen.SendKeys({"Enter"});
    for (const auto& [sight, key] : c.steps) {
      ASSERT_TRUE(screen.WaitFor(sight)) << screen.ScreenText();
      screen.SendKeys({key});
    }
    ASSERT_TRUE(screen.WaitFor(Farewell)) << screen.ScreenText();
    EXPECT_EQ(screen.WaitExit(), 0);
    std::vector<std::string> rows = screen.Screen();
    ASSERT_GE(rows.size(), c.lastRows.size());
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + static_cast<long>(c.lastRows.size())),
              c.lastRows)
        << screen.ScreenText();
    std::vector<std::string> rest(rows.begin() + static_cast<long>(c.lastRows.size()), rows.end());
    EXPECT_EQ(rest, std::vector<std::string>(rest.size(), "")) << screen.ScreenText();
  }
}

}  // namespace

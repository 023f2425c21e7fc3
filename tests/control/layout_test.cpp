// The header layout as a user meets it through the real zib30: LAYOUT=STANDARD
// in QMAIL.CFG reads packets of today's boards whole, and a walk that shows
// no message although it passed over blocks ends with a line that says so,
// in file mode on the console and on the screen before the farewell, while
// the output file stays as the walk wrote it.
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

Packet DefaultPacket() {
  return {"DEF.QWK", "MESSAGES.DAT", zibtest::MakeBlockZero() + zibtest::MakeMessage(HeaderFields{}, "a\n")};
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
  const Case cases[] = {
      {"ViSiON/3 QWK, default layout", Sample("VISION3.QWK", "MESSAGES.DAT"), "", 0, DefaultHint, true},
      {"ViSiON/3 QWK, only the first LAYOUT= line counts", Sample("VISION3.QWK", "MESSAGES.DAT"),
       "LAYOUT=QMAIL\r\nLAYOUT=STANDARD\r\n", 0, DefaultHint, true},
      {"ViSiON/3 QWK, LAYOUT=STANDARD", Sample("VISION3.QWK", "MESSAGES.DAT"), "LAYOUT=STANDARD\r\n", 2, "", true},
      {"ViSiON/3 REP, default layout", Sample("VISION3.REP", "VISION3.MSG"), "", 0, DefaultHint, true},
      {"ViSiON/3 REP, LAYOUT=STANDARD", Sample("VISION3.REP", "VISION3.MSG"), "LAYOUT=STANDARD\r\n", 1, "", true},
      {"no count in the standard layout", NoCountStandardPacket(), "LAYOUT=STANDARD\r\n", 0, StandardHint, false},
      {"a message in the default layout", DefaultPacket(), "", 1, "", false},
      {"only block 0: nothing passed over", {"EMPTY.QWK", "MESSAGES.DAT", zibtest::MakeBlockZero()}, "", 0, "",
       false},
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
    EXPECT_EQ(out.find("No message shown"), std::string::npos) << "the output file holds only the walk";
    std::string ending = "\r\n" + Farewell + "\r\n\r\n";
    if (!c.hint.empty()) ending = c.hint + "\r\n" + ending;
    ASSERT_GE(r.Output.size(), ending.size()) << r.Output;
    EXPECT_EQ(r.Output.substr(r.Output.size() - ending.size()), ending) << r.Output;
    EXPECT_EQ(CountOf(r.Output, "No message shown"), c.hint.empty() ? 0u : 1u) << r.Output;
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
      {"", {}, DefaultHint},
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
    EXPECT_EQ(CountOf(r.Output, "No message shown"), c.hint.empty() ? 0u : 1u) << r.Output;
    if (!c.hint.empty()) {
      EXPECT_NE(r.Output.find(c.hint + "\r\n"), std::string::npos) << r.Output;
    }
  }
}

TEST(LayoutOnScreen, TheHintStandsBeforeTheFarewell) {
  struct Case {
    const char* name;
    Packet packet;
    std::string config;
    std::string hint;
  };
  HeaderFields wide;
  wide.Standard = true;
  std::string standardFile = zibtest::MakeBlockZero() + zibtest::MakeMessage(wide, "a\n");
  standardFile.replace(128 + 116, 6, "     2");  // right-aligned, as today's boards write it
  const Case cases[] = {
      {"default layout", {"STD.QWK", "MESSAGES.DAT", standardFile}, "", DefaultHint},
      {"standard layout", NoCountStandardPacket(), "LAYOUT=STANDARD\r\n", StandardHint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(zibtest::MakeZip(dir.File(c.packet.Name), {{c.packet.Member, c.packet.Messages}}));
    if (!c.config.empty()) WriteFile(dir.File("QMAIL.CFG"), c.config);
    zibtest::Tmux screen(Program("zib30") + " " + c.packet.Name, dir.Path(), ShippedEnv());
    ASSERT_TRUE(screen.WaitFor("Press any key to continue")) << screen.ScreenText();
    screen.SendKeys({"Enter"});
    ASSERT_TRUE(screen.WaitFor(Farewell)) << screen.ScreenText();
    EXPECT_EQ(screen.WaitExit(), 0);
    std::vector<std::string> rows = screen.Screen();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], c.hint) << screen.ScreenText();
    EXPECT_EQ(rows[1], "") << screen.ScreenText();
    EXPECT_EQ(rows[2], Farewell) << screen.ScreenText();
  }
}

}  // namespace

// Colour messages as a user sees them: the real zib30 in an 80x25 tmux
// terminal reading packets whose bodies carry ANSI sequences, with and
// without ANSI=ON in QMAIL.CFG. Colours are judged from capture-pane -e;
// the terminal must show only the program's own drawing. File output keeps
// every byte either way.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/testsupport.h"

using zibtest::Farewell;

using zibtest::FindInRow;
using zibtest::HeaderFields;
using zibtest::PaneCell;
using zibtest::PaneCells;
using zibtest::TempDir;
using zibtest::Tmux;

namespace {

const std::string EscGlyph = "\u2190";

// zib30 on packet in a fresh directory with the given QMAIL.CFG (none when
// empty) and shell redirections, past "Press any key to continue".
class AnsiRun {
 public:
  AnsiRun(const std::string& packet, const std::string& packetBytes, const std::string& config,
          const std::string& redirect = "") {
    zibtest::WriteFile(dir_.File(packet), packetBytes);
    if (!config.empty()) zibtest::WriteFile(dir_.File("QMAIL.CFG"), config);
    tmux_ = std::make_unique<Tmux>(zibtest::Program("zib30") + " " + packet + redirect, dir_.Path(),
                                   std::vector<std::string>{"COMSPEC=" + zibtest::Program("zibcmd"),
                                                            "PATH=" + zibtest::BinDir() + ":/usr/bin:/bin"});
    started_ = tmux_->WaitFor("Press any key to continue");
    if (started_) tmux_->SendKeys({"Enter"});
  }
  bool Started() const { return started_; }
  Tmux& Terminal() { return *tmux_; }
  const TempDir& Dir() const { return dir_; }
  // The screen's cells once row (1-based) reads text, or no rows on time-out.
  std::vector<std::vector<PaneCell>> CellsOnceRowIs(int row, const std::string& text) {
    bool shown = tmux_->WaitUntil([&](const std::vector<std::string>& rows) { return rows[static_cast<std::size_t>(row - 1)] == text; });
    if (!shown) return {};
    return PaneCells(tmux_->Screen(true));
  }
  ::testing::AssertionResult Ends(const std::string& key) {
    tmux_->SendKeys({key});
    if (!tmux_->WaitFor(Farewell)) return ::testing::AssertionFailure() << "no farewell:\n" << tmux_->ScreenText();
    int code = tmux_->WaitExit();
    if (code != 0) return ::testing::AssertionFailure() << "exit code " << code;
    return ::testing::AssertionSuccess();
  }

 private:
  TempDir dir_;
  std::unique_ptr<Tmux> tmux_;
  bool started_ = false;
};

// The SGR foreground that text starts in on row (1-based); -1 when the row
// does not hold it.
int ForegroundOf(const std::vector<std::vector<PaneCell>>& cells, int row, const std::string& text) {
  if (static_cast<std::size_t>(row) > cells.size()) return -1;
  const PaneCell* cell = FindInRow(cells[static_cast<std::size_t>(row - 1)], text);
  return cell == nullptr ? -1 : cell->Foreground;
}

std::string Plain(const std::vector<std::vector<PaneCell>>& cells) {
  std::string text;
  for (const auto& row : cells) {
    for (const PaneCell& cell : row) text += cell.Char;
    text += "\n";
  }
  return text;
}

TEST(AnsiScreen, TheRealSampleInColourOnlyWithAnsiOn) {
  ZIB_REQUIRE_SAMPLES();
  const std::string packet = zibtest::ReadFile(zibtest::SamplesDir() + "/ANSI_DEMO.QWK");
  ASSERT_FALSE(packet.empty());
  struct Case {
    const char* Name;
    std::string Config;
    bool Colours;
  };
  const Case cases[] = {
      {"no QMAIL.CFG", "", false},
      {"ANSI=OFF", "ANSI=OFF\r\n", false},
      {"ANSI=ON", "PKXARC=PKXARC /R\r\nansi=on\r\n", true},
  };
  const std::string glyphs = EscGlyph + "[32mGreen" + EscGlyph + "[0m and " + EscGlyph + "[31mRed" + EscGlyph +
                             "[0m inside message body.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    AnsiRun run("ANSI_DEMO.QWK", packet, c.Config);
    ASSERT_TRUE(run.Started()) << run.Terminal().ScreenText();
    auto cells = run.CellsOnceRowIs(7, c.Colours ? "Green and Red inside message body." : glyphs);
    ASSERT_FALSE(cells.empty()) << run.Terminal().ScreenText();
    if (c.Colours) {
      EXPECT_EQ(ForegroundOf(cells, 7, "Green"), 32);
      EXPECT_EQ(ForegroundOf(cells, 7, " and "), 39);
      EXPECT_EQ(ForegroundOf(cells, 7, "Red"), 31);
      EXPECT_EQ(ForegroundOf(cells, 7, " inside"), 39);
      EXPECT_EQ(ForegroundOf(cells, 9, "Bold-ish"), 97) << "1 is the bright half of the palette";
      EXPECT_EQ(ForegroundOf(cells, 9, " end."), 39);
      EXPECT_EQ(Plain(cells).find(EscGlyph), std::string::npos) << Plain(cells);
    } else {
      EXPECT_EQ(run.Terminal().ScreenText(true).find("\x1b["), std::string::npos) << "no colour at all";
      EXPECT_NE(Plain(cells).find(EscGlyph + "[1mBold-ish" + EscGlyph + "[0m end."), std::string::npos);
    }
    EXPECT_EQ(ForegroundOf(cells, 24, "More [Y,N,B,S]?"), 39);
    EXPECT_TRUE(run.Ends("N"));
  }
}

// A red that is never reset, running over a page, with sequences that would
// act on a terminal (one enters the alternate screen, one leaves it); then a
// message that clears its body region.
std::string ColourPacketMessages() {
  std::string first = "\x1b]2;OWNED\x07\x1b[31mred 1\x1b[?1049h\x1b[5n\x1bP$q\"p\x1b\\\x1b[" +
                      std::string(300, '9') + "m\n";
  for (int i = 2; i <= 20; ++i) first += "red " + std::to_string(i) + (i == 20 ? "" : "\n");
  first += "\n\x1b]0;never ends";
  HeaderFields one, two;
  one.Subject = "COLOURS";
  two.Number = "2";
  two.Subject = "CLEARS";
  return zibtest::MakeBlockZero() + zibtest::MakeMessage(one, first) +
         zibtest::MakeMessage(two, "\x1b[?1049lgone\n\x1b[2Jplain\x1b[1;44m\x1b[K\x1b[74C!\n");
}

TEST(AnsiScreen, ColoursStayInTheirBodyAndSequencesNeverReachTheTerminal) {
  std::string packet;
  {
    TempDir dir;
    ASSERT_TRUE(zibtest::MakeZip(dir.File("P.QWK"), {{"MESSAGES.DAT", ColourPacketMessages()}}));
    packet = zibtest::ReadFile(dir.File("P.QWK"));
  }
  AnsiRun run("MYBBS.QWK", packet, "ANSI=ON\r\n");
  ASSERT_TRUE(run.Started()) << run.Terminal().ScreenText();
  std::string title = run.Terminal().Query("display-message -p -t 0 '#{pane_title}'");

  // A page still holds 17 lines; the prompt is drawn in the colours the
  // message started with.
  auto cells = run.CellsOnceRowIs(24, "More [Y,N,S]?");
  ASSERT_FALSE(cells.empty()) << run.Terminal().ScreenText();
  EXPECT_EQ(ForegroundOf(cells, 4, "Subj: COLOURS"), 39);
  EXPECT_EQ(ForegroundOf(cells, 7, "red 1"), 31);
  EXPECT_EQ(ForegroundOf(cells, 23, "red 17"), 31);
  EXPECT_EQ(ForegroundOf(cells, 24, "More [Y,N,S]?"), 39);
  EXPECT_EQ(Plain(cells).find(EscGlyph), std::string::npos) << Plain(cells);

  // The next page goes on in the body's red; the end prompt does not.
  run.Terminal().SendKeys({"Enter"});
  cells = run.CellsOnceRowIs(9, "red 20");
  ASSERT_FALSE(cells.empty()) << run.Terminal().ScreenText();
  EXPECT_EQ(ForegroundOf(cells, 7, "red 18"), 31);
  EXPECT_EQ(ForegroundOf(cells, 9, "red 20"), 31);
  EXPECT_TRUE(run.Terminal().WaitFor("More [Y,N,B,S]?")) << run.Terminal().ScreenText();
  cells = PaneCells(run.Terminal().Screen(true));
  EXPECT_EQ(ForegroundOf(cells, 24, "More [Y,N,B,S]?"), 39);
  EXPECT_EQ(Plain(cells).find("never ends"), std::string::npos) << "the unfinished sequence is dropped";

  // The next header is uncoloured; J 2 cleared only the body region.
  run.Terminal().SendKeys({"Enter"});
  cells = run.CellsOnceRowIs(7, "plain" + std::string(74, ' ') + "!");
  ASSERT_FALSE(cells.empty()) << run.Terminal().ScreenText();
  EXPECT_EQ(ForegroundOf(cells, 4, "Subj: CLEARS"), 39);
  EXPECT_EQ(ForegroundOf(cells, 1, "Date:"), 39);
  EXPECT_EQ(ForegroundOf(cells, 7, "plain"), 39);
  EXPECT_EQ(Plain(cells).find("gone"), std::string::npos);
  EXPECT_EQ(cells[6][5].Background, 44) << "K blanked the rest of the row in blue";
  EXPECT_EQ(cells[6][78].Background, 44);
  EXPECT_EQ(cells[6][4].Background, 49);
  EXPECT_TRUE(run.Terminal().WaitFor("More [Y,N,B,S]?")) << run.Terminal().ScreenText();
  cells = PaneCells(run.Terminal().Screen(true));
  EXPECT_EQ(cells[23].front().Background, 49) << "the prompt's row is not blue";

  EXPECT_EQ(run.Terminal().Query("display-message -p -t 0 '#{pane_title}'"), title)
      << "a sequence of the text set the terminal's title";
  EXPECT_EQ(run.Terminal().Query("display-message -p -t 0 '#{alternate_on}'"), "1")
      << "the run is on its own alternate screen, which no sequence of the text left";
  EXPECT_TRUE(run.Ends("N"));
  EXPECT_EQ(run.Terminal().Query("display-message -p -t 0 '#{alternate_on}'"), "0");
}

// Polls until the file holds text count times; false on time-out.
bool WaitForInFile(const std::string& path, const std::string& text, std::size_t count) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    std::string bytes = zibtest::ReadFile(path);
    std::size_t found = 0;
    for (std::size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) ++found;
    if (found >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  return false;
}

// A screen run whose standard output is a file: the text goes there as its
// bytes, ANSI=ON or not, and the terminal still receives none of them.
TEST(AnsiScreen, RedirectedStandardOutputKeepsEveryByte) {
  std::string packet;
  {
    TempDir dir;
    ASSERT_TRUE(zibtest::MakeZip(dir.File("P.QWK"), {{"MESSAGES.DAT", ColourPacketMessages()}}));
    packet = zibtest::ReadFile(dir.File("P.QWK"));
  }
  AnsiRun run("MYBBS.QWK", packet, "ANSI=ON\r\n", " > out.bin");
  ASSERT_TRUE(run.Started()) << run.Terminal().ScreenText();
  std::string title = run.Terminal().Query("display-message -p -t 0 '#{pane_title}'");
  const std::string out = run.Dir().File("out.bin");
  ASSERT_TRUE(WaitForInFile(out, "More [Y,N,S]? ", 1)) << zibtest::ReadFile(out);
  run.Terminal().SendKeys({"Enter"});
  ASSERT_TRUE(WaitForInFile(out, "More [Y,N,B,S]? ", 1)) << zibtest::ReadFile(out);
  run.Terminal().SendKeys({"N"});
  EXPECT_EQ(run.Terminal().WaitExit(), 0);
  std::string bytes = zibtest::ReadFile(out);
  EXPECT_NE(bytes.find("\x1b]2;OWNED\x07\x1b[31mred 1\x1b[?1049h\x1b[5n"), std::string::npos);
  EXPECT_NE(bytes.find("red 20\r\n\x1b]0;never ends"), std::string::npos);
  EXPECT_EQ(run.Terminal().ScreenText().find("red 1"), std::string::npos) << "the text went to the file only";
  EXPECT_EQ(run.Terminal().Query("display-message -p -t 0 '#{pane_title}'"), title);
}

// File output is the same with ANSI=ON as without: every byte of the body,
// sequences included.
TEST(AnsiFile, OutputFileKeepsEveryByte) {
  std::string outputs[2];
  for (int on = 0; on < 2; ++on) {
    TempDir dir;
    ASSERT_TRUE(zibtest::MakeZip(dir.File("MYBBS.QWK"), {{"MESSAGES.DAT", ColourPacketMessages()}}));
    if (on == 1) zibtest::WriteFile(dir.File("QMAIL.CFG"), "ANSI=ON\r\n");
    zibtest::RunResult run = zibtest::RunProgram({zibtest::Program("zib30"), "MYBBS.QWK", "OUT.TXT"}, dir.Path(),
                                                 {"COMSPEC=" + zibtest::Program("zibcmd"),
                                                  "PATH=" + zibtest::BinDir() + ":/usr/bin:/bin"});
    ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
    outputs[on] = zibtest::ReadFile(dir.File("OUT.TXT"));
  }
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_NE(outputs[1].find("\x1b]2;OWNED\x07\x1b[31mred 1\x1b[?1049h"), std::string::npos);
  EXPECT_NE(outputs[1].find("gone\r\n\x1b[2Jplain\x1b[1;44m\x1b[K\x1b[74C!\r\n"), std::string::npos);
}

}  // namespace

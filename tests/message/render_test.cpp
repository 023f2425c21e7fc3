// Rendering one message from a real message file on disk: the five header
// lines and the body written to an output file and compared byte for byte,
// the skipped unreadable body blocks, the separator, the mid-body prompt on
// the screen path (its output also bound to a file), and a failed write
// ending the run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "message/message.h"
#include "support/testsupport.h"

namespace {

using zibtest::HeaderFields;

const std::string Separator = "\r\n" + std::string(75, '-') + "\r\n\r\n";
const std::string E3 = "\xE3";

// The page that rendering borrows, kept here as the walk keeps it, and a
// scripted mid-body prompt that marks in the output where it came, resets
// the page as the real prompt does, and notes its last answer.
MessageBlock Block;
std::int16_t LineCount = 0;
char NavKey = ' ';

void CountLines(std::int64_t lines) { LineCount = static_cast<std::int16_t>(LineCount + lines); }
void NewPage() { LineCount = 0; }
std::string Keys;
std::size_t KeysTaken = 0;
int PromptCalls = 0;

PageAnswer ScriptedPrompt() {
  ++PromptCalls;
  WriteText("<MORE>");
  EndWrite();
  LineCount = 0;
  NavKey = KeysTaken < Keys.size() ? Keys[KeysTaken++] : '\r';
  return NavKey == 'N' ? PageAnswer::Quit : NavKey == 'S' ? PageAnswer::Skip : PageAnswer::NextPage;
}

struct Rendered {
  std::string Output;
  RenderOutcome Outcome = RenderOutcome::Finished;
  std::int64_t PositionAfter = -1;  // block position of the message file afterwards
  int PendingAfter = -1;            // pending error left behind by rendering
};

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TakeIoError();
    LineCount = 0;
    NavKey = ' ';
    Keys.clear();
    KeysTaken = 0;
    PromptCalls = 0;
  }

  // Writes block 0 and then `blocks` as the message file, reads block 0 and
  // the header block at 1 as the walk does, and renders that message.
  Rendered Render(const std::string& blocks, bool qwk, bool toFile) {
    Rendered r;
    zibtest::WriteFile(dir_.File("MESSAGES.DAT"), zibtest::MakeBlockZero() + blocks);
    OpenBlockFile(dir_.File("MESSAGES.DAT"));
    EXPECT_TRUE(ReadBlock(Block));
    EXPECT_TRUE(ReadBlock(Block));
    EXPECT_EQ(TakeIoError(), 0);
    MessageHeader header = DecodeHeader(Block, qwk);
    BindOutputToFile(dir_.File("OUT.TXT"));
    EXPECT_EQ(TakeIoError(), 0);
    RenderPlace place{LineCount, CountLines, NewPage, &ScriptedPrompt};
    r.Outcome = RenderMessage(header, place, qwk, toFile ? RenderTarget::File : RenderTarget::Screen);
    r.PositionAfter = BlockPosition();
    r.PendingAfter = TakeIoError();
    CloseOutput();
    CloseBlockFile();
    EXPECT_EQ(TakeIoError(), 0);
    r.Output = zibtest::ReadFile(dir_.File("OUT.TXT"));
    return r;
  }

  zibtest::TempDir dir_;
};

HeaderFields Canonical(bool qwk = true) {
  HeaderFields f;
  f.Qwk = qwk;
  f.Number = qwk ? "42" : "7";
  f.Ref = "17";
  f.Conference = 7;
  return f;
}

// The header lines of Canonical() in a QWK packet.
const std::string CanonicalHeader =
    "Date: 01-02-93   (12:34)                  Message: 42     \r\n"
    "To:   ALL                                 Ref:  17   \r\n"
    "From: SYSOP                               Conf: 7\r\n"
    "Subj: TEST                     \r\n"
    " \r\n";

std::string Block128(std::string bytes, char pad = ' ') {
  bytes.resize(128, pad);
  return bytes;
}

TEST_F(RenderTest, HeaderLines) {
  struct Case {
    const char* Name;
    HeaderFields Fields;
    std::string Expected;
  };
  std::vector<Case> cases;
  cases.push_back({"QWK, not private, not deleted", Canonical(), CanonicalHeader});
  {
    HeaderFields f = Canonical();
    f.PrivateByte = '^';
    f.Status = 226;
    cases.push_back({"private and deleted", f,
                     "Date: 01-02-93   (12:34)                  Message: 42     \r\n"
                     "To:   ALL                        (PVT)    Ref:  17   \r\n"
                     "From: SYSOP                               Conf: 7\r\n"
                     "Subj: TEST                     \r\n"
                     "                         D E L E T E D   M E S S A G E \r\n"});
  }
  for (unsigned char status : std::initializer_list<unsigned char>{225, 0, 227}) {
    HeaderFields f = Canonical();
    f.Status = status;
    cases.push_back({"status other than 226", f, CanonicalHeader});
  }
  for (int conference : {0, 9, 10, 99, 100, 255}) {
    HeaderFields f = Canonical();
    f.Conference = static_cast<unsigned char>(conference);
    cases.push_back({"QWK conference byte", f,
                     "Date: 01-02-93   (12:34)                  Message: 42     \r\n"
                     "To:   ALL                                 Ref:  17   \r\n"
                     "From: SYSOP                               Conf: " +
                         std::to_string(conference) + "\r\n"
                         "Subj: TEST                     \r\n"
                         " \r\n"});
  }
  {
    HeaderFields f = Canonical();
    f.Number = "";
    cases.push_back({"QWK message number of spaces", f,
                     "Date: 01-02-93   (12:34)                  Message:        \r\n"
                     "To:   ALL                                 Ref:  17   \r\n"
                     "From: SYSOP                               Conf: 7\r\n"
                     "Subj: TEST                     \r\n"
                     " \r\n"});
  }
  for (const char* conferenceText : {"-3", "7 ", "  "}) {
    HeaderFields f = Canonical(false);
    f.Number = conferenceText;
    std::string conference = conferenceText == std::string("-3") ? "-3"
                             : conferenceText == std::string("7 ") ? "7"
                                                                   : "0";
    cases.push_back({"REP: no message number, conference text", f,
                     "Date: 01-02-93   (12:34)\r\n"
                     "To:   ALL                                 Ref:  17   \r\n"
                     "From: SYSOP                               Conf: " +
                         conference + "\r\n"
                         "Subj: TEST                     \r\n"
                         " \r\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " (conference text \"" + c.Fields.Number + "\")");
    Rendered r = Render(zibtest::MakeHeaderBlock(c.Fields), c.Fields.Qwk, true);
    EXPECT_EQ(r.Output, c.Expected + Separator);
    EXPECT_EQ(r.Outcome, RenderOutcome::Finished);
  }
}

TEST_F(RenderTest, HeaderColumns) {
  // Full-width fields, so each one's columns show plainly.
  HeaderFields f;
  f.Number = "1234567";
  f.Date = "12-31-99";
  f.Time = "23:59";
  f.To = std::string(25, 'T');
  f.From = std::string(25, 'F');
  f.Subject = std::string(25, 'S');
  f.Ref = "98765";
  f.PrivateByte = '^';
  f.Status = 226;
  f.Conference = 200;
  std::string out = Render(zibtest::MakeHeaderBlock(f), true, true).Output;
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = out.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(out.substr(at, end - at));
  }
  ASSERT_GE(lines.size(), 5u);
  const struct {
    int Line, Column;
    std::string Text;
  } cells[] = {
      {1, 7, "12-31-99"}, {1, 19, "23:59"},      {1, 52, "1234567"},      {2, 7, f.To},
      {2, 32, "  (PVT)"}, {2, 49, "98765"},      {3, 7, f.From},          {3, 49, "200"},
      {4, 7, f.Subject},  {5, 26, "D E L E T E D   M E S S A G E"}, {5, 55, " "},
  };
  for (const auto& cell : cells) {
    SCOPED_TRACE("line " + std::to_string(cell.Line) + " column " + std::to_string(cell.Column));
    const std::string& line = lines[static_cast<std::size_t>(cell.Line - 1)];
    ASSERT_GE(line.size(), static_cast<std::size_t>(cell.Column - 1) + cell.Text.size());
    EXPECT_EQ(line.substr(static_cast<std::size_t>(cell.Column - 1), cell.Text.size()), cell.Text);
  }
  EXPECT_EQ(lines[0].size(), 58u);
  EXPECT_EQ(lines[4].size(), 55u);
}

TEST_F(RenderTest, BodyToFile) {
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  std::string everyByteOut = everyByte;
  everyByteOut.replace(0xE3, 1, "\r\n");

  struct Case {
    const char* Name;
    std::string Count;
    std::string AfterHeader;  // the file's bytes after the header block
    std::string Body;         // what is expected between header lines and separator
    std::int64_t PositionAfter;  // the block read next, -1 where the file ends in a part block
  };
  const Case cases[] = {
      {"count 1: header and separator only", "1", zibtest::MakeHeaderBlock(Canonical()), "", 2},
      {"no line end at all", "2", Block128("", 'a'), std::string(128, 'a'), 3},
      {"bytes after the last line end", "2", Block128("Hi" + E3, '\0'),
       "Hi\r\n" + std::string(125, '\0'), 3},
      {"13 and 10 inside the body", "2", Block128("a\rb\nc\r\nd" + E3),
       "a\rb\nc\r\nd\r\n" + std::string(119, ' '), 3},
      {"a line end as the last byte", "2", std::string(127, 'x') + E3, std::string(127, 'x') + "\r\n", 3},
      {"a line running on into the next block", "3", std::string(127, 'a') + "b" + Block128("c" + E3),
       std::string(127, 'a') + "bc\r\n" + std::string(126, ' '), 4},
      {"every byte value", "3", everyByte, everyByteOut, 4},
      {"short end of the file skipped", "3", Block128("first" + E3) + std::string(60, 'z'),
       "first\r\n" + std::string(122, ' '), -1},
      {"only a short block", "2", std::string(127, 'z'), "", -1},
      {"count beyond the file", "9", Block128("only" + E3), "only\r\n" + std::string(123, ' '), 3},
      {"largest count, one body block", "99999", Block128("only" + E3),
       "only\r\n" + std::string(123, ' '), 3},
      {"count 2, nothing after the header", "2", "", "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    HeaderFields f = Canonical();
    f.Count = c.Count;
    Rendered r = Render(zibtest::MakeHeaderBlock(f) + c.AfterHeader, true, true);
    EXPECT_EQ(r.Output, CanonicalHeader + c.Body + Separator);
    EXPECT_EQ(r.Outcome, RenderOutcome::Finished);
    EXPECT_EQ(r.PendingAfter, 0) << "a failed body read must be consumed";
    // Exactly BlockCount - 1 body blocks are read, none when it is 1.
    if (c.PositionAfter >= 0) {
      EXPECT_EQ(r.PositionAfter, c.PositionAfter);
    }
    EXPECT_EQ(PromptCalls, 0);
  }
}

TEST_F(RenderTest, FileModeCountsLinesButNeverPrompts) {
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(i) + "\n";
  HeaderFields f = Canonical();
  Rendered r = Render(zibtest::MakeMessage(f, text), true, true);
  EXPECT_EQ(PromptCalls, 0);
  EXPECT_EQ(LineCount, 40);
  EXPECT_EQ(r.Outcome, RenderOutcome::Finished);
}

// Lines "Lnn" from..to, each ended by a line end as written.
std::string WrittenLines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "L" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\r\n";
  return out;
}
std::string BodyLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "L" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
  return text;
}

TEST_F(RenderTest, MidBodyPromptOnTheScreen) {
  // The screen path with its output bound to a file: the header and body
  // bytes are the same as in a file, no separator follows, and "<MORE>"
  // marks where the prompt came.
  std::string pad20 = std::string(128 - 20 * 4, ' ');  // 20 lines of 4 bytes: one block
  std::string pad40 = std::string(256 - 40 * 4, ' ');  // 40 lines: two blocks
  // 17 line ends with the 17th as the very last byte of the message: 16
  // lines of 15 bytes, then one of 16.
  std::string lastByteText, lastByteWritten;
  for (int i = 1; i <= 17; ++i) {
    std::string line = i < 17 ? "L" + std::string(i < 10 ? "0" : "") + std::to_string(i) + std::string(11, 'y')
                              : std::string(15, 'y');
    lastByteText += line + "\n";
    lastByteWritten += line + "\r\n";
  }

  struct Case {
    const char* Name;
    std::string Text;          // body, "\n" as 0xE3, padded with spaces to whole blocks
    std::string Keys;          // the prompt's answers in turn
    std::int16_t StartLineCount;
    std::string Body;          // expected output after the header lines
    RenderOutcome Outcome;
    int Prompts;
    char NavKey;
  };
  const Case cases[] = {
      {"Enter goes on", BodyLines(20), "\r", 0,
       WrittenLines(1, 17) + "<MORE>" + WrittenLines(18, 20) + pad20, RenderOutcome::Finished, 1, '\r'},
      {"a stale line count is reset", BodyLines(20), "\r", 12,
       WrittenLines(1, 17) + "<MORE>" + WrittenLines(18, 20) + pad20, RenderOutcome::Finished, 1, '\r'},
      {"N quits at once", BodyLines(20), "N", 0, WrittenLines(1, 17) + "<MORE>", RenderOutcome::Quit, 1,
       'N'},
      {"S abandons the message", BodyLines(20), "S", 0, WrittenLines(1, 17) + "<MORE>",
       RenderOutcome::Abandoned, 1, 'S'},
      {"every 17 lines", BodyLines(40), "\r\r", 0,
       WrittenLines(1, 17) + "<MORE>" + WrittenLines(18, 34) + "<MORE>" + WrittenLines(35, 40) + pad40,
       RenderOutcome::Finished, 2, '\r'},
      {"N on the second page", BodyLines(40), "\rN", 0,
       WrittenLines(1, 17) + "<MORE>" + WrittenLines(18, 34) + "<MORE>", RenderOutcome::Quit, 2, 'N'},
      {"the 17th line end is the last byte", lastByteText, "\r", 0, lastByteWritten + "<MORE>",
       RenderOutcome::Finished, 1, '\r'},
      {"16 line ends bring no prompt", BodyLines(16), "", 0,
       WrittenLines(1, 16) + std::string(128 - 16 * 4, ' '), RenderOutcome::Finished, 0, ' '},
      {"a body without line ends is paged every 17 rows of 80", std::string(30 * 128, 'w'), "", 0,
       std::string(1360, 'w') + "<MORE>" + std::string(1360, 'w') + "<MORE>" + std::string(1120, 'w'),
       RenderOutcome::Finished, 2, '\r'},
      {"a line of 80 takes two rows: the prompt comes before its line end", BodyLines(16) + std::string(80, 'x') + "\nz\n",
       "", 0, WrittenLines(1, 16) + std::string(80, 'x') + "<MORE>\r\nz\r\n" + std::string(256 - 16 * 4 - 83, ' '),
       RenderOutcome::Finished, 1, '\r'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Keys = c.Keys;
    LineCount = c.StartLineCount;
    Rendered r = Render(zibtest::MakeMessage(Canonical(), c.Text), true, false);
    EXPECT_EQ(r.Output, CanonicalHeader + c.Body);
    EXPECT_EQ(r.Outcome, c.Outcome);
    EXPECT_EQ(PromptCalls, c.Prompts);
    EXPECT_EQ(NavKey, c.NavKey);
  }
}

TEST_F(RenderTest, FailedWriteEndsTheRun) {
  // More body than the output buffer holds, so a write fails while the
  // message is still being rendered: the run ends with the error's number.
  HeaderFields f = Canonical();
  std::string file = zibtest::MakeBlockZero() + zibtest::MakeMessage(f, std::string(2100 * 128, 'q'));
  zibtest::WriteFile(dir_.File("MESSAGES.DAT"), file);
  OpenBlockFile(dir_.File("MESSAGES.DAT"));
  ASSERT_TRUE(ReadBlock(Block));
  ASSERT_TRUE(ReadBlock(Block));
  MessageHeader header = DecodeHeader(Block, true);
  BindOutputToFile("/dev/full");
  ASSERT_EQ(TakeIoError(), 0);
  RenderPlace place{LineCount, CountLines, NewPage, &ScriptedPrompt};
  EXPECT_EXIT(RenderMessage(header, place, true, RenderTarget::File), ::testing::ExitedWithCode(28), "");
  CloseOutput();
  CloseBlockFile();
  TakeIoError();
}

}  // namespace

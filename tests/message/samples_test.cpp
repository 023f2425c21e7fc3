// The real message files of the sample packets, walked header by header as
// the reader walks them (a count of 0 passes one block, any other count moves
// on by that many) and rendered to a file: how many messages each shows, how
// many blocks it passes over, and what the shown ones look like, in the
// default header layout and in the standard one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/message.h"
#include "support/testsupport.h"

namespace {

const std::string Separator = "\r\n" + std::string(75, '-') + "\r\n\r\n";

struct Walked {
  int Shown = 0;
  int PassedOver = 0;
  std::string Output;
};

PageAnswer NeverAsked() {
  ADD_FAILURE() << "the prompt is never asked in a file";
  return PageAnswer::Quit;
}

// The page's line count, kept here as the walk keeps it.
std::int16_t LineCount = 0;
void CountLines(std::int64_t lines) { LineCount = static_cast<std::int16_t>(LineCount + lines); }
void NewPage() { LineCount = 0; }

// Walks the message file from block 1 to its end, rendering every message
// with a nonzero count to OUT.TXT in dir.
Walked Walk(const zibtest::TempDir& dir, const std::string& messageFile, bool qwk,
            HeaderLayout layout = HeaderLayout::Default) {
  Walked w;
  TakeIoError();
  OpenBlockFile(messageFile);
  MessageBlock block;
  LineCount = 0;
  EXPECT_TRUE(ReadBlock(block)) << "block 0";
  BindOutputToFile(dir.File("OUT.TXT"));
  EXPECT_EQ(TakeIoError(), 0);
  RenderPlace place{LineCount, CountLines, NewPage, &NeverAsked};
  std::int64_t position = 1;
  for (;;) {
    SeekBlock(position);
    if (AtEndOfFile()) break;
    if (!ReadBlock(block)) {
      ADD_FAILURE() << "header block " << position << " cannot be read";
      break;
    }
    MessageHeader header = DecodeHeader(block, qwk, layout);
    if (header.BlockCount == 0) {
      ++w.PassedOver;
      position += 1;
      continue;
    }
    EXPECT_EQ(RenderMessage(header, place, qwk, RenderTarget::File), RenderOutcome::Finished);
    ++w.Shown;
    position += header.BlockCount;
  }
  CloseOutput();
  CloseBlockFile();
  EXPECT_EQ(TakeIoError(), 0);
  w.Output = zibtest::ReadFile(dir.File("OUT.TXT"));
  return w;
}

// Takes member out of the real sample packet into dir and walks it.
Walked WalkMember(const zibtest::TempDir& dir, const std::string& packet, const std::string& member,
                  HeaderLayout layout = HeaderLayout::Default) {
  std::string bytes;
  EXPECT_TRUE(zibtest::ReadZipMember(zibtest::SamplesDir() + "/" + packet, member, bytes));
  zibtest::WriteFile(dir.File(member), bytes);
  return Walk(dir, dir.File(member), true, layout);
}

// The text after "label" on every line that starts with it.
std::vector<std::string> LinesAfter(const std::string& output, const std::string& label) {
  std::vector<std::string> found;
  for (std::size_t at = 0, end; (end = output.find("\r\n", at)) != std::string::npos; at = end + 2) {
    if (output.compare(at, label.size(), label) == 0) {
      found.push_back(output.substr(at + label.size(), end - at - label.size()));
    }
  }
  return found;
}

std::string Subject(const std::string& text) { return text + std::string(25 - text.size(), ' '); }

TEST(RealSamples, MessagesShownAndBlocksPassedOver) {
  ZIB_REQUIRE_SAMPLES();
  struct Case {
    std::string Packet;  // empty for the bare message file
    std::string Member;
    bool Qwk;
    int Shown;
    int PassedOver;
    std::vector<std::string> Subjects;
    std::vector<std::string> Conferences;
    HeaderLayout Layout = HeaderLayout::Default;
  };
  const HeaderLayout Standard = HeaderLayout::Standard;
  const Case cases[] = {
      {"ANSI_DEMO.QWK", "MESSAGES.DAT", true, 1, 0, {Subject("ANSI in body")}, {"0"}},
      {"DEMO1.QWK", "MESSAGES.DAT", true, 1, 0, {Subject("TEST MESSAGE")}, {"0"}},
      {"MULTICNF.QWK", "MESSAGES.DAT", true, 3, 0,
       {Subject("Welcome"), Subject("Hello"), Subject("Re: Hello")}, {"0", "1", "1"}},
      {"TESTBBS.QWK", "MESSAGES.DAT", true, 0, 2, {}, {}},
      {"VISION3.QWK", "MESSAGES.DAT", true, 0, 4, {}, {}},
      {"VISION3.REP", "VISION3.MSG", false, 0, 2, {}, {}},
      {"", "messages.dat", true, 1, 0, {Subject("test")}, {"0"}},
      // The standard layout reads every sample whole.
      {"ANSI_DEMO.QWK", "MESSAGES.DAT", true, 1, 0, {Subject("ANSI in body")}, {"0"}, Standard},
      {"DEMO1.QWK", "MESSAGES.DAT", true, 1, 0, {Subject("TEST MESSAGE")}, {"0"}, Standard},
      {"MULTICNF.QWK", "MESSAGES.DAT", true, 3, 0,
       {Subject("Welcome"), Subject("Hello"), Subject("Re: Hello")}, {"0", "1", "1"}, Standard},
      {"TESTBBS.QWK", "MESSAGES.DAT", true, 1, 0, {"This is a very long subje"}, {"1"}, Standard},
      {"VISION3.QWK", "MESSAGES.DAT", true, 2, 0, {Subject("Welcome"), Subject("Hello world")}, {"1", "1"},
       Standard},
      {"VISION3.REP", "VISION3.MSG", false, 1, 0, {Subject("Re: Welcome")}, {"1"}, Standard},
      {"", "messages.dat", true, 1, 0, {Subject("test")}, {"0"}, Standard},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.Packet.empty() ? c.Member : c.Packet + " " + c.Member) +
                 (c.Layout == Standard ? ", standard layout" : ", default layout"));
    zibtest::TempDir dir;
    std::string file = zibtest::SamplesDir() + "/" + c.Member;
    if (!c.Packet.empty()) {
      std::string bytes;
      ASSERT_TRUE(zibtest::ReadZipMember(zibtest::SamplesDir() + "/" + c.Packet, c.Member, bytes));
      file = dir.File(c.Member);
      zibtest::WriteFile(file, bytes);
    }
    Walked w = Walk(dir, file, c.Qwk, c.Layout);
    EXPECT_EQ(w.Shown, c.Shown);
    EXPECT_EQ(w.PassedOver, c.PassedOver);
    EXPECT_EQ(LinesAfter(w.Output, "Subj: "), c.Subjects);
    EXPECT_EQ(LinesAfter(w.Output, std::string(75, '-')).size(), static_cast<std::size_t>(c.Shown));
    std::vector<std::string> conferences;
    for (const std::string& from : LinesAfter(w.Output, "From: ")) conferences.push_back(from.substr(42));
    EXPECT_EQ(conferences, c.Conferences);
  }
}

TEST(RealSamples, BareMessageFileRendersExactly) {
  ZIB_REQUIRE_SAMPLES();
  zibtest::TempDir dir;
  Walked w = Walk(dir, zibtest::SamplesDir() + "/messages.dat", true);
  // The last line has no closing 0xE3: it and the block's padding end at the
  // separator's first line end.
  const std::string last = "fwehujiowefhuiofqwheioufhqqioupehfipweouqhfioweqhfiqweuhfiwequhfweiufhweuifhweui";
  EXPECT_EQ(w.Output,
            "Date: 04-07-24   (10:59)                  Message: 5      \r\n"
            "To:   ALL                                 Ref:  0    \r\n"
            "From: SYSOP                               Conf: 0\r\n"
            "Subj: test                     \r\n"
            " \r\n"
            "dwedfwefwe\r\n" +
                last + std::string(128 - 11 - last.size(), ' ') + Separator);
}

// ViSiON/3 right-aligns the message number, the reference and the block
// count in their standard fields; the header lines keep their columns and
// the reference takes its eight characters.
TEST(RealSamples, Vision3InTheStandardLayoutRendersExactly) {
  ZIB_REQUIRE_SAMPLES();
  zibtest::TempDir dir;
  Walked w = WalkMember(dir, "VISION3.QWK", "MESSAGES.DAT", HeaderLayout::Standard);
  EXPECT_EQ(w.Output,
            "Date: 03-05-26   (10:00)                  Message:       1\r\n"
            "To:   TestUser                            Ref:         0\r\n"
            "From: SysOp                               Conf: 1\r\n"
            "Subj: Welcome                  \r\n"
            " \r\n"
            "Welcome to ViSiON/3.\r\nEnjoy your stay." + std::string(128 - 37, ' ') + Separator +
            "Date: 03-05-26   (11:00)                  Message:       2\r\n"
            "To:   All                                 Ref:         0\r\n"
            "From: Alice                               Conf: 1\r\n"
            "Subj: Hello world              \r\n"
            " \r\n"
            "First post!" + std::string(128 - 11, ' ') + Separator);
}

TEST(RealSamples, ControlBytesAndPaddingOfABodyAreWrittenUnchanged) {
  ZIB_REQUIRE_SAMPLES();
  zibtest::TempDir dir;
  Walked w = WalkMember(dir, "ANSI_DEMO.QWK", "MESSAGES.DAT");
  const std::string body =
      "\x1b[32mGreen\x1b[0m and \x1b[31mRed\x1b[0m inside message body.\r\n"
      "Second line.\r\n"
      "\x1b[1mBold-ish\x1b[0m end.\r\n";
  std::size_t at = w.Output.find(body);
  ASSERT_NE(at, std::string::npos);
  // The writer padded the block with byte 0 after the last line end.
  std::string tail = w.Output.substr(at + body.size());
  std::size_t padding = 128 - (body.size() - 3);  // three line ends stand for three 0xE3
  EXPECT_EQ(tail, std::string(padding, '\0') + Separator);
}

}  // namespace

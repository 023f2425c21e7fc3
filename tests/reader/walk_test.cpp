// The message loop and its position history, in-process: message files
// walked to an output file, with the paging prompt's keys scripted where a
// reader would press them, and the header toggles applied to a file; in the
// default header layout and in the standard one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "walk_state.h"
#include "support/testsupport.h"

using zibtest::HeaderFields;
using zibtest::MakeBlockZero;
using zibtest::MakeHeaderBlock;
using zibtest::MakeMessage;
using zibtest::ReadFile;
using zibtest::TempDir;
using zibtest::WriteFile;

namespace {

// ---------------------------------------------------------------------------
// Scripted keys for the paging prompt
// ---------------------------------------------------------------------------

std::string ScriptedKeys;
std::size_t NextKey = 0;
bool KeysOverrun = false;

// Gives the script's keys in order; past its end N, as a lost keyboard does.
char ScriptedKey() {
  if (NextKey < ScriptedKeys.size()) return ScriptedKeys[NextKey++];
  KeysOverrun = true;
  return 'N';
}

struct WalkResult {
  std::string Output;  // what the walk wrote to the output file
  std::string File;    // the message file afterwards
};

// Walks the message file `bytes` as the run would after opening it: block 0
// read, the output bound to a file, the settings decided.
WalkResult RunWalk(const std::string& bytes, bool qwk, bool toFile, const std::string& keys = "",
                   bool standard = false) {
  TempDir dir;
  TakeIoError();
  WriteFile(dir.File("MESSAGES.DAT"), bytes);
  OpenBlockFile(dir.File("MESSAGES.DAT"));
  MessageBlock blockZero;
  ReadBlock(blockZero);
  BindOutputToFile(dir.File("OUT.TXT"));
  EXPECT_EQ(TakeIoError(), 0);
  ScriptedKeys = keys;
  NextKey = 0;
  KeysOverrun = false;
  PromptKeySource = ScriptedKey;
  WalkMessages(WalkSettings{qwk, toFile, standard ? HeaderLayout::Standard : HeaderLayout::Default});
  PromptKeySource = GetKey;
  CloseOutput();
  CloseBlockFile();
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_FALSE(KeysOverrun) << "the walk asked for more keys than the reader pressed";
  EXPECT_EQ(NextKey, keys.size()) << "the walk ended before every key was used";
  return {ReadFile(dir.File("OUT.TXT")), ReadFile(dir.File("MESSAGES.DAT"))};
}

// ---------------------------------------------------------------------------
// Expected file output
// ---------------------------------------------------------------------------

std::string Field(const std::string& text, std::size_t width) {
  std::string padded = text.substr(0, width);
  padded.resize(width, ' ');
  return padded;
}

// The conference a header shows: in the default layout the byte at 123 of a
// QWK header, in the standard one both bytes 123-124.
int ConferenceOf(const HeaderFields& f) {
  if (!f.Qwk) return std::stoi(f.Number);
  return f.Standard ? f.Conference : f.Conference & 0xFF;
}

bool PrivateOf(const HeaderFields& f) {
  return f.Standard ? f.PrivateByte == '*' || f.PrivateByte == '+' : f.PrivateByte == '^';
}

// A message as it stands in an output file: the five header lines, the body
// blocks with 0xE3 as line ends (their padding included), the separator.
std::string InFile(const HeaderFields& f, const std::string& text) {
  std::string out = "Date: " + Field(f.Date, 8) + "   (" + Field(f.Time, 5) + ")";
  if (f.Qwk) out += "                  Message: " + Field(f.Number, 7);
  out += "\r\n";
  out += "To:   " + Field(f.To, 25) + (PrivateOf(f) ? "  (PVT)" : "       ") +
         "    Ref:  " + Field(f.Ref, f.Standard ? 8 : 5) + "\r\n";
  out += "From: " + Field(f.From, 25) + "           Conf: " + std::to_string(ConferenceOf(f)) + "\r\n";
  out += "Subj: " + Field(f.Subject, 25) + "\r\n";
  out += std::string(f.Status == 226 ? "                         D E L E T E D   M E S S A G E" : "") +
         " \r\n";
  for (char c : zibtest::MakeBody(text)) {
    if (static_cast<unsigned char>(c) == 0xE3) out += "\r\n";
    else out += c;
  }
  return out + "\r\n" + std::string(75, '-') + "\r\n\r\n";
}

HeaderFields Qwk(const std::string& number, const std::string& subject) {
  HeaderFields f;
  f.Number = number;
  f.Subject = subject;
  return f;
}

HeaderFields Rep(const std::string& subject) {
  HeaderFields f = Qwk("1", subject);
  f.Qwk = false;
  return f;
}

// A header block that starts no message: its block-count text holds no digit.
std::string ZeroBlock(const std::string& count = "     ") {
  HeaderFields f = Qwk("9", "NEVER SHOWN");
  f.Count = count;
  return MakeHeaderBlock(f);
}

// The subjects of the messages shown, in the order they were shown.
std::vector<std::string> Shown(const std::string& output) {
  std::vector<std::string> subjects;
  for (std::size_t at = output.find("Subj: "); at != std::string::npos; at = output.find("Subj: ", at + 1)) {
    std::string subject = output.substr(at + 6, 25);
    subject.erase(subject.find_last_not_of(' ') + 1);
    subjects.push_back(subject);
  }
  return subjects;
}

std::vector<std::int32_t> History() {
  std::vector<std::int32_t> entries;
  for (int i = 1; i <= Walk.HistoryIndex; ++i) entries.push_back(HistoryEntry(Walk, i));
  return entries;
}

std::string Lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

// ---------------------------------------------------------------------------
// File mode
// ---------------------------------------------------------------------------

TEST(WalkToFile, OnlyBlockZeroWritesNothing) {
  WalkResult r = RunWalk(MakeBlockZero(), true, true);
  EXPECT_EQ(r.Output, "");
  EXPECT_EQ(Walk.HistoryIndex, 0);
}

TEST(WalkToFile, OneMessageByteForByte) {
  HeaderFields f = Qwk("42", "HELLO");
  f.Ref = "7";
  WalkResult r = RunWalk(MakeBlockZero() + MakeMessage(f, "first\nsecond\n"), true, true);
  // Columns: To 7-31, the private marker's blanks 32-38, Ref 49-53; From 7-31,
  // the conference from column 49; the body block's padding written as text.
  std::string body = "first\r\nsecond\r\n" + std::string(128 - 13, ' ');
  EXPECT_EQ(r.Output,
            "Date: 01-02-93   (12:34)                  Message: 42     \r\n"
            "To:   ALL" + std::string(22 + 7, ' ') + "    Ref:  7    \r\n"
            "From: SYSOP" + std::string(20, ' ') + "           Conf: 0\r\n"
            "Subj: HELLO                    \r\n"
            " \r\n" + body + "\r\n" + std::string(75, '-') + "\r\n\r\n");
}

TEST(WalkToFile, MessagesInFileOrderPassingOverZeroCountBlocks) {
  struct Case {
    const char* name;
    bool qwk;
    std::string file;
    std::string expected;
    std::vector<std::int32_t> history;
  };
  HeaderFields a = Qwk("1", "A"), b = Qwk("2", "B"), third = Qwk("3", "C");
  HeaderFields one = Qwk("4", "HEADER ONLY");
  one.Count = "1";
  const Case cases[] = {
      {"zero-count blocks in a row, each tried as a header", true,
       MakeBlockZero() + MakeMessage(a, "a\n") + ZeroBlock() + ZeroBlock("00000") + ZeroBlock("x-y z") +
           MakeMessage(b, "b\n"),
       InFile(a, "a\n") + InFile(b, "b\n"), {1, 3, 4, 5, 6}},
      {"a zero-count block last", true, MakeBlockZero() + MakeMessage(a, "a\n") + ZeroBlock(),
       InFile(a, "a\n"), {1, 3}},
      {"count 1: the header, then the next header directly", true,
       MakeBlockZero() + MakeHeaderBlock(one) + MakeMessage(third, "c\n"),
       InFile(one, "") + InFile(third, "c\n"), {1, 2}},
      {"REP packet", false, MakeBlockZero() + MakeMessage(Rep("R1"), "r\n") + MakeMessage(Rep("R2"), ""),
       InFile(Rep("R1"), "r\n") + InFile(Rep("R2"), ""), {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WalkResult r = RunWalk(c.file, c.qwk, true);
    EXPECT_EQ(r.Output, c.expected);
    EXPECT_EQ(History(), c.history);
  }
}

TEST(WalkToFile, StandardLayoutMessagesByteForByte) {
  auto standard = [](HeaderFields f) {
    f.Standard = true;
    return f;
  };
  HeaderFields plain = standard(Qwk("1", "PLAIN"));
  HeaderFields wide = standard(Qwk("      2", "WIDE"));  // right-aligned, as many boards write it
  wide.Conference = 2001;
  wide.Ref = "12345678";
  wide.PrivateByte = '*';
  HeaderFields top = standard(Qwk("3", "TOP"));
  top.Conference = 65535;
  top.PrivateByte = '+';
  top.Status = 226;
  HeaderFields zero = standard(Qwk("9", "NEVER SHOWN"));
  zero.Count = "1 2";  // a blank inside the digits: no count
  HeaderFields reply = standard(Rep("REPLY"));
  reply.Number = "   2001";
  HeaderFields replyText = standard(Rep("ZEROS"));
  replyText.Number = "0000000";
  struct Case {
    const char* name;
    bool qwk;
    std::string file;
    std::string expected;
  };
  std::string rightAligned = MakeMessage(wide, "w\n");
  rightAligned.replace(116, 6, "     2");
  const Case cases[] = {
      {"QWK: marker, 16-bit conference, 8-character reference, right-aligned count", true,
       MakeBlockZero() + MakeMessage(plain, "p\n") + rightAligned + MakeHeaderBlock(zero) +
           MakeMessage(top, "t\n"),
       InFile(plain, "p\n") + InFile(wide, "w\n") + InFile(top, "t\n")},
      {"REP: the conference number at 1-7", false,
       MakeBlockZero() + MakeMessage(reply, "r\n") + MakeMessage(replyText, ""),
       InFile(reply, "r\n") + InFile(replyText, "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WalkResult r = RunWalk(c.file, c.qwk, true, "", true);
    EXPECT_EQ(r.Output, c.expected);
    EXPECT_EQ(r.File, c.file) << "a walk to a file changes nothing";
  }
}

TEST(WalkToFile, NoMessageShownAlthoughBlocksWerePassedOver) {
  struct Case {
    const char* name;
    std::string file;
    bool standard;
    bool foundNoMessage;
  };
  HeaderFields wide = Qwk("1", "A");
  wide.Standard = true;
  std::string standardMessage = MakeMessage(wide, "a\n");
  standardMessage.replace(116, 6, "     2");  // right-aligned, out of the default window
  const Case cases[] = {
      {"only block 0: nothing passed over", MakeBlockZero(), false, false},
      {"only zero counts", MakeBlockZero() + ZeroBlock() + ZeroBlock(), false, true},
      {"zero counts and a message", MakeBlockZero() + ZeroBlock() + MakeMessage(Qwk("1", "A"), "a\n"), false,
       false},
      {"a standard-layout packet read in the default layout", MakeBlockZero() + standardMessage, false, true},
      {"the same read in the standard layout", MakeBlockZero() + standardMessage, true, false},
      {"a default-layout packet read in the standard layout",
       MakeBlockZero() + MakeMessage(Qwk("1", "A"), "a\n"), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunWalk(c.file, true, true, "", c.standard);
    EXPECT_EQ(WalkFoundNoMessage(Walk), c.foundNoMessage);
  }
}

TEST(WalkToFile, MessageRunningPastTheEndEndsEarly) {
  HeaderFields a = Qwk("1", "A");
  std::string file = MakeBlockZero() + MakeMessage(a, "a\n");
  file.replace(128 + 114, 5, "9    ");  // promises 9 blocks, the file holds 2
  WalkResult r = RunWalk(file, true, true);
  EXPECT_EQ(r.Output, InFile(a, "a\n"));
}

TEST(WalkToFile, ShortLastBlockInsideAMessageIsSkipped) {
  HeaderFields a = Qwk("1", "A");
  std::string file = MakeBlockZero() + MakeMessage(a, "a\n");
  file.replace(128 + 114, 5, "3    ");
  file += std::string(50, 'z');  // the third block is a part block
  WalkResult r = RunWalk(file, true, true);
  EXPECT_EQ(r.Output, InFile(a, "a\n"));
}

TEST(WalkToFileDeathTest, ShortBlockWhereAHeaderIsDueIsRunTimeError100) {
  TempDir dir;
  HeaderFields a = Qwk("1", "A");
  std::string file = MakeBlockZero() + MakeMessage(a, "a\n") + std::string(50, 'z');
  auto walk = [&] {
    TakeIoError();
    WriteFile(dir.File("MESSAGES.DAT"), file);
    OpenBlockFile(dir.File("MESSAGES.DAT"));
    MessageBlock blockZero;
    ReadBlock(blockZero);
    BindOutputToFile(dir.File("OUT.TXT"));
    WalkMessages(WalkSettings{true, true});
  };
  EXPECT_EXIT(walk(), testing::ExitedWithCode(100), "");
  EXPECT_EQ(ReadFile(dir.File("OUT.TXT")), InFile(a, "a\n")) << "what came before is kept";
}

TEST(WalkToFile, LargeFileRunsToTheEndAndKeepsTheLast1000Entries) {
  // 1500 messages of 25 blocks: block numbers far past 32767.
  constexpr int Messages = 1500;
  constexpr int Blocks = 25;
  std::string file = MakeBlockZero(), expected;
  std::string text(Blocks - 1, 'x');
  for (std::size_t b = 0; b < Blocks - 1; ++b) text[b] = static_cast<char>('a' + b % 26);
  std::string body;
  for (char c : text) body += std::string(127, c) + "\n";
  for (int m = 1; m <= Messages; ++m) {
    HeaderFields f = Qwk(std::to_string(m), "M" + std::to_string(m));
    file += MakeMessage(f, body);
    expected += InFile(f, body);
  }
  WalkResult r = RunWalk(file, true, true);
  EXPECT_TRUE(r.Output == expected) << "output differs from the messages in file order";
  ASSERT_EQ(Walk.HistoryIndex, 1000);
  EXPECT_EQ(HistoryEntry(Walk, 1000), 1 + (Messages - 1) * Blocks);
  EXPECT_EQ(HistoryEntry(Walk, 1), 1 + (Messages - 1000) * Blocks);
  EXPECT_EQ(HistoryEntry(Walk, 999), 1 + (Messages - 2) * Blocks);
}

// ---------------------------------------------------------------------------
// On the screen, with scripted keys
// ---------------------------------------------------------------------------

// LONG has 40 lines: prompts after lines 17 and 34, then the end prompt.
// Blocks: LONG 1-4, A 5-6, B 7, C 8-9, D 10.
std::string PlainPacket() {
  return MakeBlockZero() + MakeMessage(Qwk("1", "LONG"), Lines(40)) + MakeMessage(Qwk("2", "A"), "a\n") +
         MakeMessage(Qwk("3", "B"), "") + MakeMessage(Qwk("4", "C"), "c\n") + MakeMessage(Qwk("5", "D"), "");
}

// A 1-2, zero-count blocks 3 and 4, B 5, C 6.
std::string PacketWithZeros() {
  return MakeBlockZero() + MakeMessage(Qwk("1", "A"), "a\n") + ZeroBlock() + ZeroBlock() +
         MakeMessage(Qwk("2", "B"), "") + MakeMessage(Qwk("3", "C"), "");
}

struct KeyCase {
  const char* name;
  std::string packet;
  std::string keys;
  std::vector<std::string> shown;
  std::vector<std::int32_t> history;  // entries 1 to HistoryIndex at the end
};

TEST(WalkOnScreen, KeysMoveTheWalkAndItsHistory) {
  const std::string plain = PlainPacket();
  const std::string mid = "\r\r";  // the two mid-body pages of LONG
  const KeyCase cases[] = {
      {"forward to the end of the file", plain, mid + "\r\r\r\r\r", {"LONG", "A", "B", "C", "D"},
       {1, 5, 7, 8, 10}},
      {"N in mid-body", plain, "N", {"LONG"}, {1}},
      {"N on a later page", plain, "\rN", {"LONG"}, {1}},
      {"N at a message end", plain, mid + "N", {"LONG"}, {1}},
      {"S on the first page", plain, "SN", {"LONG", "A"}, {1, 5}},
      {"S on a later page", plain, "\rSN", {"LONG", "A"}, {1, 5}},
      {"S at a message end acts as CR", plain, mid + "SN", {"LONG", "A"}, {1, 5}},
      {"Y and y act as CR", plain, "yY" "y" "N", {"LONG", "A"}, {1, 5}},
      {"B at the first message shows it again", plain, mid + "B" + mid + "N", {"LONG", "LONG"}, {1}},
      {"B after a skip shows the message S was pressed in", plain, "SBSN", {"LONG", "A", "LONG", "A"},
       {1, 5}},
      {"B twice after going forward three", plain, mid + "\r\r\rBBN", {"LONG", "A", "B", "C", "B", "A"},
       {1, 5}},
      {"forward again after going back overwrites the stale entries", plain,
       mid + "\r\rBB" + mid + "\r\r\rN", {"LONG", "A", "B", "A", "LONG", "A", "B", "C"}, {1, 5, 7, 8}},
      {"refused keys change nothing", plain, std::string("BACKPT\0H", 8) + "S" + "ACKPT" + "N",
       {"LONG", "A"}, {1, 5}},
      {"lower-case keys", plain, "sbn", {"LONG", "A", "LONG"}, {1}},
      {"zero-count blocks take entries going forward", PacketWithZeros(), "\rN", {"A", "B"},
       {1, 3, 4, 5}},
      {"going back onto a passed-over block overwrites its entry", PacketWithZeros(), "\rBBBN",
       {"A", "B", "B", "B", "A"}, {1}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    WalkResult r = RunWalk(c.packet, true, false, c.keys);
    EXPECT_EQ(Shown(r.Output), c.shown);
    EXPECT_EQ(History(), c.history);
  }
}

// The skip has already counted an entry for the message that does not come.
TEST(WalkOnScreen, SkipWithNoFurtherMessageEndsTheWalk) {
  std::string overrun = MakeMessage(Qwk("2", "LONG"), Lines(40));
  overrun.replace(114, 5, "99   ");  // promises more blocks than the file holds
  const KeyCase cases[] = {
      {"skip in the last message", MakeBlockZero() + MakeMessage(Qwk("1", "A"), "") +
                                       MakeMessage(Qwk("2", "LONG"), Lines(40)),
       "\rS", {"A", "LONG"}, {1, 2}},
      {"skip in a message running past the end", MakeBlockZero() + MakeMessage(Qwk("1", "A"), "") + overrun,
       "\rS", {"A", "LONG"}, {1, 2}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    WalkResult r = RunWalk(c.packet, true, false, c.keys);
    EXPECT_EQ(Shown(r.Output), c.shown);
    ASSERT_EQ(Walk.HistoryIndex, 3);
    EXPECT_EQ(HistoryEntry(Walk, 1), c.history[0]);
    EXPECT_EQ(HistoryEntry(Walk, 2), c.history[1]);
    EXPECT_EQ(Walk.CurrentPosition, EndMarker);
  }
}

TEST(WalkOnScreen, EditShowsTheSameMessageAgainWithItsOwnEntry) {
  std::string packet = MakeBlockZero() + MakeMessage(Rep("A"), "") + MakeMessage(Rep("B"), "") +
                       MakeMessage(Rep("C"), "");
  WalkResult r = RunWalk(packet, false, false, "\rKBBN");
  EXPECT_EQ(Shown(r.Output), (std::vector<std::string>{"A", "B", "B", "B", "A"}));
  EXPECT_EQ(History(), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(static_cast<unsigned char>(r.File[2 * 128 + 122]), 226);
  std::string expected = packet;
  expected[2 * 128 + 122] = static_cast<char>(226);
  EXPECT_EQ(r.File, expected) << "only the status byte of B changes";
  std::size_t banners = 0;
  for (std::size_t at = r.Output.find("D E L E T E D"); at != std::string::npos;
       at = r.Output.find("D E L E T E D", at + 1)) {
    ++banners;
  }
  EXPECT_EQ(banners, 2u) << "the banner stands on the re-display after K and on the B after it";
}

// Forward to the last message, then back: the history keeps the last 1000
// arrivals, and B at the oldest one kept shows it again. 2,500 messages
// turn the ring of entries round once (1,500 dropped) before the way back.
TEST(WalkOnScreen, TheOldestEntryIsDroppedWhenAll1000AreInUse) {
  struct Row {
    int messages;
    int backs;
  } rows[] = {
      {1005, 1000},  // back past the oldest kept
      {2500, 999},   // the ring turned round once, back to its oldest entry
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.messages) + " messages, " + std::to_string(row.backs) + " B");
    std::string packet = MakeBlockZero();
    for (int m = 1; m <= row.messages; ++m)
      packet += MakeMessage(Qwk(std::to_string(m), "M" + std::to_string(m)), "");
    std::string keys = std::string(static_cast<std::size_t>(row.messages - 1), '\r') +
                       std::string(static_cast<std::size_t>(row.backs), 'B') + "N";
    WalkResult r = RunWalk(packet, true, false, keys);
    std::vector<std::string> expected;
    for (int m = 1; m <= row.messages; ++m) expected.push_back("M" + std::to_string(m));
    int oldest = row.messages - 999;  // message 1 block each: its number is its block
    int shown = row.messages;
    for (int b = 0; b < row.backs; ++b) {
      if (shown > oldest) --shown;
      expected.push_back("M" + std::to_string(shown));
    }
    EXPECT_EQ(Shown(r.Output), expected);
    EXPECT_EQ(History(), (std::vector<std::int32_t>{shown}));
  }
}

TEST(WalkOnScreen, PromptTextsAndBlanking) {
  const std::string blank = "\r" + std::string(36, ' ') + "\r";
  struct Case {
    const char* name;
    bool qwk;
    std::string keys;
    std::string prompts;  // the prompt writes, in order, without the text between
  } cases[] = {
      {"mid-body CR, then N at a QWK end", true, "\r\rN",
       "\rMore [Y,N,S]? " + blank + "\rMore [Y,N,S]? " + blank + "\rMore [Y,N,B,S]? "},
      {"N in mid-body is not blanked", true, "N", "\rMore [Y,N,S]? "},
      {"REP end", false, "\r\rN", "\rMore [Y,N,S]? " + blank + "\rMore [Y,N,S]? " + blank +
                                      "\rMore [Y,N,A,B,C,K,P,S,T]? "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderFields f = c.qwk ? Qwk("1", "LONG") : Rep("LONG");
    WalkResult r = RunWalk(MakeBlockZero() + MakeMessage(f, Lines(40)), c.qwk, false, c.keys);
    std::string prompts;
    for (std::size_t at = r.Output.find("\rMore"); at != std::string::npos; at = r.Output.find("\rMore", at + 1)) {
      std::size_t end = r.Output.find("? ", at) + 2;
      prompts += r.Output.substr(at, end - at);
      if (r.Output.compare(end, blank.size(), blank) == 0) prompts += blank;
    }
    EXPECT_EQ(prompts, c.prompts);
  }
}

// ---------------------------------------------------------------------------
// The header toggles, applied to a file directly
// ---------------------------------------------------------------------------

// Hands the walk a header layout as a run does, through WalkMessages: here a
// walk over a file of block 0 alone, which ends at once.
void HandLayout(HeaderLayout layout) {
  TempDir dir;
  WriteFile(dir.File("EMPTY"), MakeBlockZero());
  OpenBlockFile(dir.File("EMPTY"));
  MessageBlock blockZero;
  ReadBlock(blockZero);
  WalkMessages(WalkSettings{false, false, layout});
  CloseBlockFile();
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(Walk.Settings.Layout, layout);
}

TEST(EditHeader, TogglesRewriteOneByteOfTheBlock) {
  struct Case {
    const char* name;
    std::size_t offset;
    unsigned char before;
    std::string keys;
    std::vector<unsigned char> after;  // the byte after each key
    bool standard = false;             // the standard header layout
  };
  const Case cases[] = {
      {"K on 225", 122, 225, "KKK", {226, 0, 226}},
      {"K on a deleted message", 122, 226, "KK", {0, 226}},
      {"P on a space", 96, ' ', "PPP", {'^', 0, '^'}},
      {"P on the marker", 96, '^', "PP", {0, '^'}},
      {"any other key acts as P", 96, ' ', "XZ", {'^', 0}},
      {"standard: K on 225", 122, 225, "KKK", {226, 0, 226}, true},
      {"standard: K on a deleted message", 122, 226, "KK", {0, 226}, true},
      {"standard: P on a space", 0, ' ', "PPP", {'*', ' ', '*'}, true},
      {"standard: P on *", 0, '*', "PP", {' ', '*'}, true},
      {"standard: P on + (private, read)", 0, '+', "PP", {' ', '*'}, true},
      {"standard: P on - (public, read)", 0, '-', "PP", {'*', ' '}, true},
      {"standard: P on byte 0", 0, 0, "P", {'*'}, true},
      {"standard: any other key acts as P", 0, ' ', "XZ", {'*', ' '}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    HeaderFields f = Rep("A");
    std::string file = MakeBlockZero() + MakeMessage(Qwk("1", "FIRST"), "") + MakeMessage(f, "body\n");
    file[2 * 128 + c.offset] = static_cast<char>(c.before);
    WriteFile(dir.File("MSG"), file);
    TakeIoError();
    HandLayout(c.standard ? HeaderLayout::Standard : HeaderLayout::Default);
    OpenBlockFile(dir.File("MSG"));
    SetCurrentPosition(2);
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      SeekBlock(0);  // the editor seeks for itself
      EditHeader(c.keys[i]);
      EXPECT_EQ(BlockPosition(), 3) << "the file stands behind the header block";
      CloseBlockFile();
      std::string now = ReadFile(dir.File("MSG"));
      std::string expected = file;
      expected[2 * 128 + c.offset] = static_cast<char>(c.after[i]);
      EXPECT_EQ(now, expected) << "after key " << i + 1;
      OpenBlockFile(dir.File("MSG"));
    }
    CloseBlockFile();
    EXPECT_EQ(TakeIoError(), 0);
  }
}

}  // namespace

// The platform's files and streams: the pending-error rule, the run-time
// error report, block reads and writes through the read-ahead, name
// resolution and line reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"
#include "support/testsupport.h"

using zibtest::ReadFile;
using zibtest::TempDir;
using zibtest::WriteFile;

namespace {

// Each block is filled with one letter, A for block 0, B for block 1 and so on, starting over
// after 26, so a test can tell from the content which block it got. The partial tail of z bytes
// makes a file whose length is not a multiple of 128.
std::string Blocks(int count, int partial = 0) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += std::string(128, static_cast<char>('A' + i % 26));
  return bytes + std::string(static_cast<std::size_t>(partial), 'z');
}

// Runs each test inside its own temporary directory, so that the tests can use bare relative
// names. The working directory and the pending error belong to the whole process, so both have to
// be put back for the next test.
class InDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    // A pending error left by an earlier test would silence writes and be taken for this test's
    // own, so the test stops here instead.
    ASSERT_EQ(TakeIoError(), 0);
    ASSERT_EQ(getcwd(old_.data(), old_.size()) != nullptr, true);
    ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
  }
  void TearDown() override {
    // The file is closed before the error is taken, so that a failure in closing is cleared too
    // and the next SetUp finds none. The move back to the old directory comes last, while dir_
    // still exists.
    if (BlockFileIsOpen()) CloseBlockFile();
    TakeIoError();
    ASSERT_EQ(chdir(old_.data()), 0);
  }
  TempDir dir_;
  std::array<char, 4096> old_{};
};

using BlockFileTest = InDirectory;
using NameTest = InDirectory;
using TextInputTest = InDirectory;

TEST_F(BlockFileTest, ReadsAcrossTheReadAheadAndSeeksBack) {
  // 3000 blocks cross the 256 KiB read-ahead several times.
  std::string bytes;
  // Each block starts with its own number in decimal, padded with blanks to 128 bytes, so a block
  // that is skipped, repeated or shifted at a refill of the read-ahead shows as the wrong number.
  for (int i = 0; i < 3000; ++i) {
    std::string block(128, ' ');
    std::string tag = std::to_string(i);
    block.replace(0, tag.size(), tag);
    bytes += block;
  }
  WriteFile("M.DAT", bytes);
  OpenBlockFile("M.DAT");
  ASSERT_EQ(TakeIoError(), 0);
  MessageBlock block;
  for (int i = 0; i < 3000; ++i) {
    ASSERT_TRUE(ReadBlock(block)) << i;
    ASSERT_EQ(std::string(reinterpret_cast<char*>(block.data()), std::to_string(i).size()), std::to_string(i));
  }
  EXPECT_TRUE(AtEndOfFile());
  EXPECT_EQ(BlockPosition(), 3000);
  // Goes back to a block read long before. Positions count blocks from 0, so after block 7 has
  // been read the position is 8.
  SeekBlock(7);
  ASSERT_TRUE(ReadBlock(block));
  EXPECT_EQ(block[0], '7');
  EXPECT_EQ(BlockPosition(), 8);
  EXPECT_EQ(TakeIoError(), 0);
}

TEST_F(BlockFileTest, ShortAndPastTheEndReadsFailWith100) {
  // 306 bytes: two whole blocks and 50 bytes that cannot fill a third.
  WriteFile("M.DAT", Blocks(2, 50));
  OpenBlockFile("M.DAT");
  MessageBlock block;
  ASSERT_TRUE(ReadBlock(block));
  ASSERT_TRUE(ReadBlock(block));
  EXPECT_FALSE(AtEndOfFile()) << "a part block remains";
  EXPECT_FALSE(ReadBlock(block));
  EXPECT_EQ(TakeIoError(), ErrorShortRead);
  EXPECT_TRUE(AtEndOfFile()) << "the part block was consumed";
  SeekBlock(10);  // past the end is allowed
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(BlockPosition(), 10);
  // A position beyond the end does not count as the end. Code that seeks past it must go by the
  // failing read, since AtEndOfFile does not say so there.
  EXPECT_FALSE(AtEndOfFile());
  EXPECT_FALSE(ReadBlock(block));
  EXPECT_EQ(TakeIoError(), ErrorShortRead);
}

TEST_F(BlockFileTest, WriteThenReadTheSameBlockSeesTheWrite) {
  WriteFile("M.DAT", Blocks(4));
  OpenBlockFile("M.DAT");
  MessageBlock block;
  ASSERT_TRUE(ReadBlock(block));  // fills the read-ahead
  MessageBlock changed;
  changed.fill('#');
  // Block 2 is already in memory from the first read. The write has to reach that copy or make it
  // void, or the read below would bring back the old letter C.
  SeekBlock(2);
  ASSERT_TRUE(WriteBlock(changed));
  EXPECT_EQ(BlockPosition(), 3);
  SeekBlock(2);
  ASSERT_TRUE(ReadBlock(block));
  EXPECT_EQ(block, changed);
  // Four blocks are numbered 0 to 3, so block 4 begins exactly at the end, and writing it makes
  // the file five blocks long.
  SeekBlock(4);  // a write at the end grows the file
  ASSERT_TRUE(WriteBlock(changed));
  EXPECT_TRUE(AtEndOfFile());
  CloseBlockFile();
  EXPECT_EQ(TakeIoError(), 0);
  std::string bytes = ReadFile("M.DAT");
  ASSERT_EQ(bytes.size(), 5u * 128);
  // Byte 256 starts block 2, the one changed. Byte 384 starts block 3, which must still hold its
  // D: the write touched its own 128 bytes and not the neighbour.
  EXPECT_EQ(bytes.substr(256, 128), std::string(128, '#'));
  EXPECT_EQ(bytes.substr(384, 128), std::string(128, 'D'));
}

TEST_F(BlockFileTest, MissingFileIsNotCreated) {
  OpenBlockFile("NOSUCH.DAT");
  EXPECT_EQ(TakeIoError(), ENOENT);
  EXPECT_FALSE(BlockFileIsOpen());
  EXPECT_FALSE(zibtest::FileExists("NOSUCH.DAT"));
  MessageBlock block;
  // After a failed open, a read reports its own error number and does not repeat the one from the
  // open, which was taken above.
  EXPECT_FALSE(ReadBlock(block));
  EXPECT_EQ(TakeIoError(), ErrorFileNotOpen);
}

TEST(PendingError, FirstErrorStaysAndSilencesTextWrites) {
  TempDir dir;
  TakeIoError();
  BindOutputToFile(dir.File("OUT.TXT"));
  ASSERT_EQ(TakeIoError(), 0);
  WriteText("before ");
  // While an error is pending, text and numbers are dropped, not kept for later: neither "lost"
  // nor 12 reaches the file once the error is taken. PendingIoError looks at the error and leaves
  // it, TakeIoError returns it and clears it, and so the second take gives 0.
  SetIoError(28);
  SetIoError(5);  // a later failure does not replace the first
  WriteText("lost");
  WriteNumber(12);
  EXPECT_EQ(PendingIoError(), 28);
  EXPECT_EQ(TakeIoError(), 28);
  EXPECT_EQ(TakeIoError(), 0);
  WriteText("after");
  CloseOutput();
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(ReadFile(dir.File("OUT.TXT")), "before after");
  WriteText("x");  // the stream is closed now
  EXPECT_EQ(TakeIoError(), ErrorNotForOutput);
  // The binding is shared by the whole process. Without this, later tests that write would find a
  // closed stream and leave a pending error behind.
  BindOutputToConsole();
}

TEST(PendingError, NumbersAreWrittenPlainly) {
  TempDir dir;
  BindOutputToFile(dir.File("N.TXT"));
  for (std::int64_t v : {0L, 7L, -3L, 255L, 2147483647L}) {
    WriteNumber(v);
    // A blank follows each number, the last one too, so the expected line has one before its CR
    // LF.
    WriteByte(' ');
  }
  WriteLineEnd();
  CloseOutput();
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(ReadFile(dir.File("N.TXT")), "0 7 -3 255 2147483647 \r\n");
  BindOutputToConsole();
}

TEST(RunTimeReport, FullDiskEndsTheRunWithItsNumber) {
  // Linux opens /dev/full without complaint and fails writes to it with ENOSPC, which is 28. The
  // first check therefore passes, and the error comes up when buffered text is written out, during
  // the loop or at the close. Exit code 0 would mean the failure had gone unnoticed. All this runs
  // in a child process, so the output binding of the test program is not touched.
  EXPECT_EXIT(
      {
        BindOutputToFile("/dev/full");
        CheckIo();
        for (int i = 0; i < 100000; ++i) WriteText("a line of text that fills the buffer\r\n");
        CloseOutput();
        CheckIo();
        _exit(0);
      },
      ::testing::ExitedWithCode(28), "");
}

TEST(RunTimeReport, ReportFormat) {
  // The report goes to standard output: run a child that fails a check.
  TempDir dir;
  WriteFile(dir.File("SHORT.DAT"), "short");
  pid_t pid = fork();
  if (pid == 0) {
    // Exit code 99 marks a child that could not be set up, apart from the 100 that the failing
    // read must give. _exit is used so that the child does not run the exit handlers or flush the
    // buffers it inherited from the test program.
    if (chdir(dir.Path().c_str()) != 0) _exit(99);
    FILE* out = freopen("report.txt", "w", stdout);
    (void)out;
    OpenBlockFile("SHORT.DAT");
    // Passes, since the file exists and opens. It holds 5 bytes, fewer than the 128 of a block, so
    // the read fails and the second check ends the child with the error number as its exit code.
    CheckIo();
    MessageBlock block;
    ReadBlock(block);
    CheckIo();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 100);
  std::string report = ReadFile(dir.File("report.txt"));
  EXPECT_TRUE(::testing::internal::RE::FullMatch(report, "Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"))
      << report;
}

TEST_F(NameTest, ExactThenCaseInsensitiveThenAsGiven) {
  ASSERT_EQ(mkdir("Mail", 0755), 0);
  WriteFile("Mail/qmail.cfg", "x");
  WriteFile("Mail/Both", "1");
  WriteFile("Mail/BOTH", "2");
  WriteFile("Mail/both", "3");
  // Names are matched part by part: for MAIL/OUT.TXT the directory is found as Mail, while the
  // last part matches nothing and stays as written. That lets a new file land in an existing
  // directory whose case differs.
  struct Case {
    const char* given;
    const char* resolved;
  } cases[] = {
      {"MAIL/QMAIL.CFG", "Mail/qmail.cfg"},
      {"mail/Qmail.Cfg", "Mail/qmail.cfg"},
      {"Mail/both", "Mail/both"},      // exact match first
      {"Mail/bOTH", "Mail/BOTH"},      // first in byte order: "BOTH" < "Both" < "both"
      {"MAIL/OUT.TXT", "Mail/OUT.TXT"},  // nothing matches: as given
      {"NEW/OUT.TXT", "NEW/OUT.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    std::array<char, MaxPathLength> out;
    ResolveName(c.given, out);
    EXPECT_STREQ(out.data(), c.resolved);
  }
  std::array<char, MaxPathLength> out;
  // The same holds for a path from the root: the parts that match exactly stay as they are, and
  // just the last two change case.
  std::string absolute = dir_.Path() + "/MAIL/QMAIL.CFG";
  ResolveName(absolute, out);
  EXPECT_EQ(std::string(out.data()), dir_.Path() + "/Mail/qmail.cfg");
}

TEST_F(NameTest, CreateAndDeleteUseTheResolvedName) {
  WriteFile("messages.dat", "x");
  DeleteFile("MESSAGES.DAT");
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_FALSE(zibtest::FileExists("messages.dat"));
  // The first call removed the file under its lower-case name, so this one finds no match and
  // fails on the name as given.
  DeleteFile("MESSAGES.DAT");
  EXPECT_EQ(TakeIoError(), ENOENT);
  BindOutputToFile("OUT.TXT");
  CloseOutput();
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_TRUE(zibtest::FileExists("OUT.TXT"));
  BindOutputToConsole();
}

TEST_F(TextInputTest, LineEndsAndLimits) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR", "one\rtwo\r", {"one", "two"}},
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"LF alone", "one\ntwo\n", {"one", "two"}},
      {"CR LF LF gives an empty line", "one\r\n\ntwo", {"one", "", "two"}},
      {"Ctrl-Z ends the file", "one\r\ntwo\x1Athree\r\n", {"one", "two"}},
      {"last line without CR", "one\r\ntwo", {"one", "two"}},
      {"empty file", "", {}},
      {"300 characters keep 255", std::string(300, 'x') + "\r\nnext", {std::string(255, 'x'), "next"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("QMAIL.CFG", c.bytes);
    TextInput file;
    // The file was written as QMAIL.CFG, so each open here also depends on the search without
    // regard to case.
    OpenTextInput(file, "qmail.cfg");
    ASSERT_EQ(TakeIoError(), 0);
    std::vector<std::string> lines;
    Text<255> line;
    while (!TextInputEnded(file)) {
      ReadTextLine(file, line);
      lines.emplace_back(line.View());
      // Ends the test if TextInputEnded stays false, which would otherwise keep the loop running
      // and the vector growing. No case has more than three lines.
      ASSERT_LT(lines.size(), 10u);
    }
    // Neither an overlong line nor a missing last line end counts as an error. Of the 300
    // characters, the 45 past the limit are dropped with their line, so the next read starts at
    // "next".
    EXPECT_EQ(TakeIoError(), 0);
    EXPECT_EQ(lines, c.lines);
    CloseTextInput(file);
    EXPECT_EQ(TakeIoError(), 0);
  }
}

TEST_F(TextInputTest, DirectoryAndMissingFileFailToOpen) {
  // A directory can be opened for reading on POSIX systems and fails only when read. The error is
  // expected from the open itself, before any line is asked for.
  ASSERT_EQ(mkdir("QMAIL.CFG", 0755), 0);
  TextInput file;
  OpenTextInput(file, "QMAIL.CFG");
  EXPECT_EQ(TakeIoError(), EISDIR);
  OpenTextInput(file, "NONE.CFG");
  EXPECT_EQ(TakeIoError(), ENOENT);
  CloseTextInput(file);
  EXPECT_EQ(TakeIoError(), ErrorFileNotOpen);
}

TEST(Texts, BoundedStoreJoinAndUpperCase) {
  Text<5> five;
  Assign(five, "abcdefgh");
  EXPECT_EQ(five.View(), "abcde");
  Text<255> long_text;
  Assign(long_text, std::string(250, 'a'));
  // 250 characters and 10 more would make 260; the first five still fit and the rest is cut,
  // leaving the length at 255.
  Append(long_text, "0123456789");
  EXPECT_EQ(long_text.Length, 255u);
  EXPECT_EQ(long_text.View().substr(250), "01234");
  Text<25> mixed;
  // The bytes 0x84 and 0xE4 must come through unchanged, since just the letters a to z are raised.
  // The brace comes right after z in ASCII, so it would catch a range that reaches one too far.
  Assign(mixed, "john smith \x84\xe4 z{");
  UpperCase(mixed);
  EXPECT_EQ(mixed.View(), "JOHN SMITH \x84\xe4 Z{");
}

TEST(Arguments, RunsAboveBlankAndNoQuoting) {
  // One argument with a blank inside gives two, and a leading tab is dropped, so the three strings
  // after the program's name make four arguments.
  char a0[] = "zib30", a1[] = "my bbs.qwk", a2[] = "\tout.txt", a3[] = "x";
  char* argv[] = {a0, a1, a2, a3, nullptr};
  InitArguments(4, argv);
  EXPECT_EQ(ArgumentCount(), 4);
  EXPECT_EQ(Argument(1), "my");
  EXPECT_EQ(Argument(2), "bbs.qwk");
  EXPECT_EQ(Argument(3), "out.txt");
  EXPECT_EQ(Argument(4), "x");
  EXPECT_EQ(Argument(5), "");
  // A second call replaces the first: nothing of the four earlier arguments may remain.
  InitArguments(1, argv);
  EXPECT_EQ(ArgumentCount(), 0);
  EXPECT_EQ(Argument(1), "");
}

}  // namespace

namespace {

// The straightforward reading of a translated write, to compare against.
std::string NaiveTranslation(const std::string& in, char lineEnd) {
  std::string out;
  for (char c : in) out += (c == lineEnd) ? std::string("\r\n") : std::string(1, c);
  return out;
}

TEST(TranslatedWrite, LineEndsAnywhereInTheChunksAndThePieces) {
  // The cast matters where char is signed: there the byte is a negative char and would not compare
  // equal to the int 0xE3.
  const char lineEnd = static_cast<char>(0xE3);
  std::vector<std::string> inputs = {
      "", std::string(1, lineEnd), std::string(16, lineEnd), std::string(200, 'x'),
      std::string(15, 'a') + lineEnd + std::string(16, 'b') + lineEnd,
      std::string(16, 'a') + lineEnd + "\r\n\x1b[31m" + lineEnd + "tail",
  };
  std::string every;  // every byte value once, 0xE3 among them
  for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
  inputs.push_back(every);
  std::string mixed;  // line ends at every offset of a 16-byte chunk
  // The runs between line ends grow from 0 to 18 characters, so the line ends drift through the 16
  // offsets and two of them also stand side by side.
  for (int i = 0; i < 40; ++i) mixed += std::string(static_cast<std::size_t>(i % 19), 'q') + lineEnd;
  inputs.push_back(mixed);
  inputs.push_back(std::string(700000, 'z') + lineEnd);  // longer than the output buffer
  for (const std::string& in : inputs) {
    SCOPED_TRACE(in.size());
    TempDir dir;
    BindOutputToFile(dir.File("T.TXT"));
    std::size_t ends = 0;
    for (std::size_t at = 0; at < in.size(); at += 128) {  // as the body blocks come
      std::size_t n = in.size() - at < 128 ? in.size() - at : 128;
      ends += WriteTranslated(reinterpret_cast<const unsigned char*>(in.data()) + at, n, 0xE3);
    }
    // Holds for the 700001-byte input alone. It is written a second time in one call, to pass more
    // than the buffer holds at once, and so the file is expected to contain the text twice. The
    // count from this call is not added to ends, which is compared with a single pass.
    if (in.size() > 1000) {
      WriteTranslated(reinterpret_cast<const unsigned char*>(in.data()), in.size(), 0xE3);
    }
    CloseOutput();
    ASSERT_EQ(TakeIoError(), 0);
    std::string expected = NaiveTranslation(in, lineEnd);
    if (in.size() > 1000) expected += expected;
    EXPECT_EQ(ReadFile(dir.File("T.TXT")), expected);
    EXPECT_EQ(ends, static_cast<std::size_t>(std::count(in.begin(), in.end(), lineEnd)));
    BindOutputToConsole();
  }
}

}  // namespace

TEST(RunBuffers, PiecesAreAlignedAndApartAlsoPastTheBlock) {
  // Pieces of uneven sizes, well past the block's 2 MiB, each filled with a
  // byte of its own and all checked afterwards: no piece overlaps another.
  // They last the run, as the program's own buffers do: kept reachable to
  // the end, past the static destructors, for the leak check.
  static auto& pieces = *new std::vector<std::pair<unsigned char*, std::size_t>>;
  // One round comes to 366497 bytes, and twelve rounds to about 4.4 million, roughly twice the
  // block. The sizes around 64 check that the next piece is moved up to a multiple of 64 whatever
  // the length of the one before.
  const std::size_t sizes[] = {1, 63, 64, 65, 4096, 100000, 262144 + 64};
  for (int round = 0; round < 12; ++round) {
    for (std::size_t size : sizes) {
      auto* piece = static_cast<unsigned char*>(RunBuffer(size));
      ASSERT_NE(piece, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(piece) % 64, 0u) << size;
      pieces.emplace_back(piece, size);
    }
  }
  // All pieces are filled before the first is checked, so an overlap shows as a later piece's
  // value inside an earlier one. The 84 pieces get the values 1 to 84, all different and none of
  // them 0, so memory that was merely zero does not pass.
  for (std::size_t i = 0; i < pieces.size(); ++i)
    std::fill_n(pieces[i].first, pieces[i].second, static_cast<unsigned char>(i % 251 + 1));
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    auto expected = static_cast<unsigned char>(i % 251 + 1);
    auto* end = pieces[i].first + pieces[i].second;
    EXPECT_EQ(std::find_if(pieces[i].first, end, [&](unsigned char c) { return c != expected; }), end) << i;
  }
  ExpectFullBuffers();  // after use as before: no change to what the pieces hold
  EXPECT_EQ(pieces[0].first[0], 1);
}

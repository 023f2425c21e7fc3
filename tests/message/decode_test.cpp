// Header decoding over hand-made 128-byte blocks: the digit filter of the
// block count in both packet kinds, the REP conference rule and the QWK
// conference byte, the private marker, the status byte, the full-width texts,
// and the text-to-number conversion; and every field of both header layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "message/message.h"
#include "support/testsupport.h"

namespace {

MessageBlock ToBlock(const std::string& bytes) {
  MessageBlock block{};
  EXPECT_EQ(bytes.size(), block.size());
  std::memcpy(block.data(), bytes.data(), block.size());
  return block;
}

MessageBlock SpacesBlock() {
  MessageBlock block;
  block.fill(' ');
  return block;
}

void Put(MessageBlock& block, int offset, std::string_view bytes) {
  std::memcpy(block.data() + offset, bytes.data(), bytes.size());
}

template <std::size_t Max>
std::string Str(const Text<Max>& text) {
  return std::string(text.View());
}

TEST(DecodeHeader, BlockCountKeepsOnlyTheDigitsOfItsWindow) {
  struct Case {
    std::string Count;
    std::int32_t Expected;
  };
  const Case cases[] = {
      {" 1 2 ", 12},  {"0-7x3", 73},  {"     ", 0},     {"ABCDE", 0},   {"00000", 0},
      {"99999", 99999}, {"1", 1},     {"  2  ", 2},     {"+5", 5},      {"-12", 12},
      {"007", 7},     {"32768", 32768}, {"1.5e3", 153}, {"$1F", 1},
  };
  for (bool qwk : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE((qwk ? "QWK count \"" : "REP count \"") + c.Count + "\"");
      zibtest::HeaderFields fields;
      fields.Qwk = qwk;
      fields.Number = qwk ? "1" : "5";
      fields.Count = c.Count;
      EXPECT_EQ(DecodeHeader(ToBlock(zibtest::MakeHeaderBlock(fields)), qwk).BlockCount, c.Expected);
    }
  }
}

TEST(DecodeHeader, BlockCountWindowsLieOneByteApart) {
  // Offsets 113 to 118, six bytes: REP reads the first five, QWK the last five.
  struct Case {
    std::string Bytes;
    std::int32_t Qwk;
    std::int32_t Rep;
  };
  const Case cases[] = {
      {"123456", 23456, 12345},
      {"7     ", 0, 7},      // a digit at 113 counts only for REP
      {"     9", 9, 0},      // a digit at 118 only for QWK
      {"4    9", 9, 4},
      {" 12   ", 12, 12},
      {std::string(6, '\0'), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("bytes 113-118 \"" + c.Bytes + "\"");
    ASSERT_EQ(c.Bytes.size(), 6u);
    MessageBlock block = SpacesBlock();
    Put(block, 113, c.Bytes);
    EXPECT_EQ(DecodeHeader(block, true).BlockCount, c.Qwk);
    EXPECT_EQ(DecodeHeader(block, false).BlockCount, c.Rep);
  }
}

TEST(DecodeHeader, RepConferenceText) {
  struct Case {
    std::string Text;
    std::int32_t Expected;
  };
  const Case cases[] = {
      {"5 ", 5}, {" 5", 5}, {"12", 12}, {"-3", -3}, {"  ", 0}, {"1A", 0},
      {"A ", 0}, {"+4", 4}, {"- ", 0},  {"$F", 15}, {std::string("7\0", 2), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("conference text \"" + c.Text + "\"");
    MessageBlock block = SpacesBlock();
    Put(block, 1, c.Text);
    EXPECT_EQ(DecodeHeader(block, false).Conference, c.Expected);
  }
}

TEST(DecodeHeader, RepIgnoresTheQwkOnlyBytes) {
  // Offsets 3-7 (rest of a QWK message number) and 123 (QWK conference byte)
  // decode to nothing in a reply header.
  MessageBlock block = SpacesBlock();
  Put(block, 1, "9 34567");
  block[123] = 200;
  MessageHeader header = DecodeHeader(block, false);
  EXPECT_EQ(header.Conference, 9);
  EXPECT_EQ(header.MessageNumber.Length, 0u);
}

TEST(DecodeHeader, QwkConferenceIsTheByteAt123Alone) {
  for (unsigned char at123 : std::initializer_list<unsigned char>{0, 1, 127, 128, 255}) {
    for (int at124 : {0, 1, 255, int{'5'}}) {
      SCOPED_TRACE("bytes 123, 124: " + std::to_string(at123) + ", " + std::to_string(at124));
      MessageBlock block = SpacesBlock();
      Put(block, 1, "12     ");  // the QWK message number, not a conference text
      block[123] = at123;
      block[124] = static_cast<unsigned char>(at124);
      EXPECT_EQ(DecodeHeader(block, true).Conference, at123);
    }
  }
}

TEST(DecodeHeader, OnlyCaretIsPrivate) {
  const struct {
    unsigned char Byte;
    bool Private;
  } cases[] = {{'^', true}, {' ', false}, {0, false}, {'*', false}, {'~', false}, {'^' | 0x80, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("byte 96 = " + std::to_string(c.Byte));
    MessageBlock block = SpacesBlock();
    block[96] = c.Byte;
    EXPECT_EQ(DecodeHeader(block, true).Private, c.Private);
    EXPECT_EQ(DecodeHeader(block, false).Private, c.Private);
  }
}

TEST(DecodeHeader, StatusIsTheByteAt122) {
  for (int status : {226, 225, 0, 227, int{' '}, int{'-'}, int{'*'}}) {
    SCOPED_TRACE("byte 122 = " + std::to_string(status));
    MessageBlock block = SpacesBlock();
    block[122] = static_cast<unsigned char>(status);
    EXPECT_EQ(DecodeHeader(block, true).Status, status);
    EXPECT_EQ(DecodeHeader(block, false).Status, status);
  }
}

TEST(DecodeHeader, TextsAreTakenAtFullWidthUnchanged) {
  // Every byte of a text area stays, control bytes and byte 0 included.
  MessageBlock block;
  for (std::size_t i = 0; i < BlockSize; ++i) block[i] = static_cast<unsigned char>(i * 7 + 3);
  std::string all(reinterpret_cast<const char*>(block.data()), BlockSize);
  for (bool qwk : {true, false}) {
    SCOPED_TRACE(qwk ? "QWK" : "REP");
    MessageHeader header = DecodeHeader(block, qwk);
    EXPECT_EQ(Str(header.Date), all.substr(8, 8));
    EXPECT_EQ(Str(header.Time), all.substr(16, 5));
    EXPECT_EQ(Str(header.To), all.substr(21, 25));
    EXPECT_EQ(Str(header.From), all.substr(46, 25));
    EXPECT_EQ(Str(header.Subject), all.substr(71, 25));
    EXPECT_EQ(Str(header.Ref), all.substr(108, 5));
    EXPECT_EQ(Str(header.MessageNumber), qwk ? all.substr(1, 7) : std::string());
  }
  MessageBlock padded = SpacesBlock();
  Put(padded, 21, std::string("A\0B\r\n\x1b", 6));
  EXPECT_EQ(Str(DecodeHeader(padded, true).To), std::string("A\0B\r\n\x1b", 6) + std::string(19, ' '));
}

TEST(ParseInteger, SignsBasesAndFailures) {
  struct Case {
    std::string Text;
    bool Ok;
    std::int32_t Value;
  };
  const Case cases[] = {
      {"12", true, 12},      {"-3", true, -3},          {"+7", true, 7},
      {"0", true, 0},        {" 12", true, 12},         {"   -5", true, -5},
      {"$1F", true, 31},     {"$1f", true, 31},         {"-$10", true, -16},
      {"+$a", true, 10},     {"007", true, 7},          {"99999", true, 99999},
      {"2147483647", true, 2147483647},                 {"-2147483648", true, INT32_MIN},
      {"$", false, 0},       {"12 ", false, 0},         {"+", false, 0},
      {"", false, 0},        {"-", false, 0},           {"  ", false, 0},
      {"1A", false, 0},      {"$G", false, 0},          {"+-1", false, 0},
      {"- 1", false, 0},     {"1 2", false, 0},         {"$-1", false, 0},
      {"2147483648", false, 0},  {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.Text + "\"");
    bool ok = !c.Ok;
    std::int32_t value = ParseInteger(c.Text, ok);
    EXPECT_EQ(ok, c.Ok);
    EXPECT_EQ(value, c.Value);
  }
  bool ok = true;
  EXPECT_EQ(ParseInteger(std::string_view("12\0", 3), ok), 0);
  EXPECT_FALSE(ok);
}

// ---------------------------------------------------------------------------
// Both header layouts, field by field
// ---------------------------------------------------------------------------

enum class FieldName { Private, MessageNumber, Date, Time, To, From, Subject, Ref, BlockCount, Conference, Status };

// One field of a decoded header as text: texts as they are, numbers in
// decimal, the private flag as "private" or "public".
std::string FieldOf(const MessageHeader& h, FieldName field) {
  switch (field) {
    case FieldName::Private: return h.Private ? "private" : "public";
    case FieldName::MessageNumber: return Str(h.MessageNumber);
    case FieldName::Date: return Str(h.Date);
    case FieldName::Time: return Str(h.Time);
    case FieldName::To: return Str(h.To);
    case FieldName::From: return Str(h.From);
    case FieldName::Subject: return Str(h.Subject);
    case FieldName::Ref: return Str(h.Ref);
    case FieldName::BlockCount: return std::to_string(h.BlockCount);
    case FieldName::Conference: return std::to_string(h.Conference);
    case FieldName::Status: return std::to_string(h.Status);
  }
  return "?";
}

TEST(DecodeHeader, EveryFieldInBothLayouts) {
  // The bytes are put into a block of spaces whose 123 and 124 are 0; the
  // field is then decoded four ways.
  struct Case {
    const char* what;
    int offset;
    std::string bytes;
    FieldName field;
    std::string defaultQwk, defaultRep, standardQwk, standardRep;
  };
  const std::string t25 = "abcdefghijklmnopqrstuvwxy";
  const Case cases[] = {
      // Offset 0, the standard status byte; offset 96, the default marker.
      {"status *", 0, "*", FieldName::Private, "public", "public", "private", "private"},
      {"status +", 0, "+", FieldName::Private, "public", "public", "private", "private"},
      {"status -", 0, "-", FieldName::Private, "public", "public", "public", "public"},
      {"status blank", 0, " ", FieldName::Private, "public", "public", "public", "public"},
      {"caret at 96", 96, "^", FieldName::Private, "private", "private", "public", "public"},
      // Offsets 1-7: the QWK message number in both; the REP conference.
      {"message number", 1, "  12345", FieldName::MessageNumber, "  12345", "", "  12345", ""},
      {"REP conference right-aligned", 1, "      1", FieldName::Conference, "0", "0", "0", "1"},
      {"REP conference left-aligned", 1, "12     ", FieldName::Conference, "0", "12", "0", "12"},
      {"REP conference of seven digits", 1, "1234567", FieldName::Conference, "0", "12", "0", "1234567"},
      {"REP conference 65535", 1, "  65535", FieldName::Conference, "0", "0", "0", "65535"},
      {"REP conference with a blank inside", 1, " 1 2   ", FieldName::Conference, "0", "1", "0", "0"},
      {"REP conference with a sign", 1, "-3     ", FieldName::Conference, "0", "-3", "0", "0"},
      {"REP conference with a letter", 1, "7x     ", FieldName::Conference, "0", "0", "0", "0"},
      {"REP conference of blanks", 1, "       ", FieldName::Conference, "0", "0", "0", "0"},
      // Offsets 8-95 read the same in both layouts.
      {"date", 8, "12-31-99", FieldName::Date, "12-31-99", "12-31-99", "12-31-99", "12-31-99"},
      {"time", 16, "23:59", FieldName::Time, "23:59", "23:59", "23:59", "23:59"},
      {"to", 21, t25, FieldName::To, t25, t25, t25, t25},
      {"from", 46, t25, FieldName::From, t25, t25, t25, t25},
      {"subject", 71, t25, FieldName::Subject, t25, t25, t25, t25},
      // Offsets 108-115: the reference, 5 or 8 characters.
      {"reference", 108, "12345678", FieldName::Ref, "12345", "12345", "12345678", "12345678"},
      // Offsets 116-121: the standard block count. The default windows (QWK
      // 114-118, REP 113-117) see only its first three or two characters.
      {"count right-aligned", 116, "     2", FieldName::BlockCount, "0", "0", "2", "2"},
      {"count left-aligned", 116, "2     ", FieldName::BlockCount, "2", "2", "2", "2"},
      {"count with blanks around", 116, "  10  ", FieldName::BlockCount, "1", "0", "10", "10"},
      {"count with a blank inside", 116, "1 0   ", FieldName::BlockCount, "10", "1", "0", "0"},
      {"count of blanks", 116, "      ", FieldName::BlockCount, "0", "0", "0", "0"},
      {"count with leading zeros", 116, "00003 ", FieldName::BlockCount, "0", "0", "3", "3"},
      {"count of six digits", 116, "999999", FieldName::BlockCount, "999", "99", "999999", "999999"},
      {"count with a sign", 116, "+2    ", FieldName::BlockCount, "2", "2", "0", "0"},
      {"count padded with byte 0", 116, std::string("\0\0\0\0\0\x32", 6), FieldName::BlockCount, "0", "0", "0",
       "0"},
      {"seven-digit reference beside a count of 10", 108, "1234567 10    ", FieldName::BlockCount, "710", "6710",
       "10", "10"},
      // Offset 122, the same in both; offsets 123-124, the QWK conference.
      {"deleted", 122, "\xE2", FieldName::Status, "226", "226", "226", "226"},
      {"not deleted", 122, "\xE1", FieldName::Status, "225", "225", "225", "225"},
      {"QWK conference 2001", 123, "\xD1\x07", FieldName::Conference, "209", "0", "2001", "0"},
      {"QWK conference 65535", 123, "\xFF\xFF", FieldName::Conference, "255", "0", "65535", "0"},
      {"QWK conference 256", 123, std::string("\0\x01", 2), FieldName::Conference, "0", "0", "256", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageBlock block = SpacesBlock();
    block[123] = 0;
    block[124] = 0;
    Put(block, c.offset, c.bytes);
    EXPECT_EQ(FieldOf(DecodeHeader(block, true), c.field), c.defaultQwk) << "default QWK";
    EXPECT_EQ(FieldOf(DecodeHeader(block, false), c.field), c.defaultRep) << "default REP";
    EXPECT_EQ(FieldOf(DecodeHeader(block, true, HeaderLayout::Standard), c.field), c.standardQwk) << "standard QWK";
    EXPECT_EQ(FieldOf(DecodeHeader(block, false, HeaderLayout::Standard), c.field), c.standardRep)
        << "standard REP";
    EXPECT_EQ(FieldOf(DecodeHeader(block, true, HeaderLayout::Default), c.field), c.defaultQwk)
        << "the default layout is the default argument";
  }
}

TEST(DecodeHeaderInto, LeavesNothingOfTheRecordsLastHeader) {
  // The walk decodes every header into the same record: what the block
  // before left there (a longer reference, the private mark, a message
  // number a REP header does not have) must all be overwritten.
  MessageBlock earlier;
  for (std::size_t i = 0; i < BlockSize; ++i) earlier[i] = static_cast<unsigned char>('0' + i % 10);
  earlier[0] = '*';
  earlier[96] = '^';
  MessageBlock later = SpacesBlock();
  later[123] = 0;
  later[124] = 0;
  const FieldName fields[] = {FieldName::Private, FieldName::MessageNumber, FieldName::Date,
                              FieldName::Time,    FieldName::To,            FieldName::From,
                              FieldName::Subject, FieldName::Ref,           FieldName::BlockCount,
                              FieldName::Conference, FieldName::Status};
  for (HeaderLayout layout : {HeaderLayout::Default, HeaderLayout::Standard}) {
    for (bool qwk : {true, false}) {
      SCOPED_TRACE(std::string(qwk ? "QWK" : "REP") + (layout == HeaderLayout::Standard ? ", standard" : ", default"));
      MessageHeader record;
      DecodeHeaderInto(earlier.data(), true, HeaderLayout::Standard, record);
      DecodeHeaderInto(later.data(), qwk, layout, record);
      MessageHeader fresh = DecodeHeader(later, qwk, layout);
      for (FieldName field : fields) EXPECT_EQ(FieldOf(record, field), FieldOf(fresh, field));
      EXPECT_EQ(Str(record.MessageNumber), qwk ? std::string(7, ' ') : std::string());
    }
  }
}

// The count alone over a run of blocks reads each block as the full decoding
// does, in both layouts and packet kinds: it stops at the first block with a
// count and gives that count.
TEST(CountlessBlocks, ReadsEachCountAsTheHeaderDoes) {
  const std::string fields[] = {
      "      ", "     2", "2     ", "  12  ", " 1 2  ", "x     ", "    x2", "\xe3    1", "000000", "0     ",
      "999999", "  65536", "1\t    ", "     \xe3",
  };
  for (bool qwk : {true, false}) {
    for (HeaderLayout layout : {HeaderLayout::Default, HeaderLayout::Standard}) {
      for (const std::string& field : fields) {
        for (int at : {113, 114, 116}) {  // the windows of both layouts and kinds
          SCOPED_TRACE("\"" + field + "\" at " + std::to_string(at) + (qwk ? " QWK" : " REP") +
                       (layout == HeaderLayout::Standard ? " standard" : " default"));
          MessageBlock header = SpacesBlock();
          Put(header, at, field.substr(0, std::min<std::size_t>(field.size(), static_cast<std::size_t>(122 - at))));
          std::int32_t expected = DecodeHeader(header, qwk, layout).BlockCount;
          // Two blocks without a count, then this one, then one more.
          std::string run(3 * 128, ' ');
          run.append(reinterpret_cast<const char*>(header.data()), 128);
          std::int32_t count = -1;
          std::int64_t passed = CountlessBlocks(reinterpret_cast<const unsigned char*>(run.data()) + 128, 3,
                                                qwk, layout, count);
          EXPECT_EQ(passed, expected == 0 ? 3 : 2);
          EXPECT_EQ(count, expected);
        }
      }
    }
  }
}

TEST(ParseNumericField, DigitsWithBlanksAround) {
  struct Case {
    std::string Text;
    bool Ok;
    std::int32_t Value;
  };
  const Case cases[] = {
      {"1", true, 1},         {"  12  ", true, 12},  {"0000007", true, 7},  {"65536", true, 65536},
      {"2147483647", true, 2147483647},              {"2147483648", false, 0},
      {"", false, 0},         {"     ", false, 0},   {"1 2", false, 0},     {"+1", false, 0},
      {"-1", false, 0},       {"$1F", false, 0},     {"1x", false, 0},      {"\t1", false, 0},
      {std::string("1\0", 2), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.Text + "\"");
    bool ok = !c.Ok;
    EXPECT_EQ(ParseNumericField(c.Text, ok), c.Value);
    EXPECT_EQ(ok, c.Ok);
  }
}

}  // namespace

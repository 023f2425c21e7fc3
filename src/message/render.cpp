// Writing one message to the output stream for the walk: the five header
// lines, then the body blocks as text with 0xE3 as the line end. On the
// screen each message starts on a cleared screen and the body is paged in
// screen rows: a line of n characters takes n/80 + 1 rows, and when the
// next row would be the page's 18th the mid-body prompt comes first, also
// in the middle of a line; in a file a separator closes the message.
// On the screen the colours that a body's ANSI sequences set stay in the
// body: they are put back at its start, at each page's prompt and at its end.
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "message/message.h"
#include "fields.h"
#include "platform/ansi.h"
#include "pieces.h"

namespace {

constexpr std::string_view Separator =
    "---------------------------------------------------------------------------";
static_assert(Separator.size() == 75);

// The five header lines, built in one pass. In a file with room before the
// output's next block they are built straight into the output buffer: no
// write to the file happens among them, so none of their statements can
// fail. Otherwise each line goes out as its own write statement, so that a
// failed write still ends the run at its line.
constexpr std::size_t HeaderTextMost = 5 * 96;

// Where the five lines were built: each line's start, [5] the end.
using LineEnds = std::array<char*, 6>;
// The label each of the To, From and Subject lines starts with ("To:   ",
// "From: ", "Subj: "): the line starts this far before its field.
constexpr std::ptrdiff_t LineLabelWidth = 6;

// The builders take and return the place to write next, a value the
// compiler keeps in a register (a count in a record would be reloaded after
// every byte stored, since the bytes may alias it).
char* Put(char* at, std::string_view part) {
  std::memcpy(at, part.data(), part.size());
  return at + part.size();
}

// A field at its full width: a copy of fixed size, of which Length counts.
template <std::size_t Max>
char* PutField(char* at, const Text<Max>& field) {
  CopyInPieces<PaddedSize<Text<Max>>()>(at, static_cast<const void*>(&field));
  return at + field.Length;
}

// The numbers below 1000 (every conference of the default layout) as their
// digits, then how many there are.
struct SmallNumber {
  std::array<char, 4> Text;  // the digits, then zeros
  std::size_t Length;
};
constexpr std::array<SmallNumber, 1000> MakeSmallNumbers() {
  std::array<SmallNumber, 1000> numbers{};
  for (std::size_t n = 0; n < 1000; ++n) {
    SmallNumber& number = numbers[n];
    std::size_t length = n >= 100 ? 3 : n >= 10 ? 2 : 1;
    for (std::size_t k = 0, v = n; k < length; ++k, v /= 10) number.Text[length - 1 - k] = static_cast<char>('0' + v % 10);
    number.Length = length;
  }
  return numbers;
}
constexpr std::array<SmallNumber, 1000> SmallNumbers = MakeSmallNumbers();

// A number below 1000 is one copy of four bytes from the table (the bytes
// past its digits are written too, and the line's end goes over them).
char* PutNumber(char* at, std::int32_t value) {
  if (static_cast<std::uint32_t>(value) >= SmallNumbers.size()) return std::to_chars(at, at + 12, value).ptr;
  const SmallNumber& number = SmallNumbers[static_cast<std::size_t>(value)];
  std::memcpy(at, number.Text.data(), number.Text.size());
  return at + number.Length;
}

// Each line's end and the next line's start go out as one piece.
[[gnu::always_inline]] inline void BuildHeaderLines(const MessageHeader& header, bool qwkMode, char* at, LineEnds& lines) {
  lines[0] = at;
  at = Put(at, "Date: ");
  at = PutField(at, header.Date);
  at = Put(at, "   (");
  at = PutField(at, header.Time);
  if (qwkMode) {
    at = Put(at, ")                  Message: ");
    at = PutField(at, header.MessageNumber);
  } else {
    at = Put(at, ")");
  }
  at = Put(at, "\r\nTo:   ");
  lines[1] = at - LineLabelWidth;
  at = PutField(at, header.To);
  at = Put(at, header.Private ? "  (PVT)    Ref:  " : "           Ref:  ");
  at = PutField(at, header.Ref);
  at = Put(at, "\r\nFrom: ");
  lines[2] = at - LineLabelWidth;
  at = PutField(at, header.From);
  at = Put(at, "           Conf: ");
  at = PutNumber(at, header.Conference);
  at = Put(at, "\r\nSubj: ");
  lines[3] = at - LineLabelWidth;
  at = PutField(at, header.Subject);
  lines[4] = at = Put(at, "\r\n");
  if (header.Status == DeletedStatus) at = Put(at, "                         D E L E T E D   M E S S A G E");
  lines[5] = Put(at, " \r\n");
}

// A line as built, its CR LF as the stream's line end (a file for Linux
// tools takes another).
void WriteHeaderLine(const LineEnds& lines, std::size_t line) {
  WriteText(std::string_view(lines[line], static_cast<std::size_t>(lines[line + 1] - lines[line]) - 2));
  WriteLineEnd();
}

[[gnu::always_inline]] inline void WriteHeaderLines(const MessageHeader& header, bool qwkMode, RenderTarget target) {
  LineEnds lines;
  if (char* room = target == RenderTarget::File ? FileOutputRoom(HeaderTextMost) : nullptr) {
    BuildHeaderLines(header, qwkMode, room, lines);
    CommitFileOutput(static_cast<std::size_t>(lines[5] - room));
    return;
  }
  std::array<char, HeaderTextMost> bytes;
  BuildHeaderLines(header, qwkMode, bytes.data(), lines);
  for (std::size_t line = 0; line < 5; ++line) {
    WriteHeaderLine(lines, line);
    EndStatement(target);
  }
}

// The text of one body block as it goes out: every 0xE3 becomes the two
// bytes of a line end, so a block never takes more than twice its size.
struct BodyText {
  char Bytes[2 * BlockSize];
  std::size_t Used = 0;
};

// Back to the colours of the message's start, with no sequence half-read,
// so that nothing of the body's colours reaches a header or a prompt.
void PutBackColours(const ConsoleColours& start) {
  DropUnfinishedSequence();
  SetTextColours(start);
}

// The mid-body prompt in the message's starting colours; the next page goes
// on in the body's own.
PageAnswer AskMidBody(const RenderPlace& place, const ConsoleColours& start) {
  ConsoleColours body = TextColours();
  PutBackColours(start);
  PageAnswer answer = place.MorePrompt();
  SetTextColours(body);
  return answer;
}

// Sends what the block has gathered as one write statement on the screen.
void WriteGathered(BodyText& text) {
  WriteText(std::string_view(text.Bytes, text.Used));
  EndStatement(RenderTarget::Screen);
  text.Used = 0;
}

// How far an ANSI sequence has been read, as the console's interpreter
// reads it (its bytes take no room on the screen).
enum class Sequence : std::uint8_t { None, Escape, Csi, Intermediate, String, StringEscape };
constexpr unsigned char Esc = 0x1B;
constexpr unsigned char Bel = 0x07;
constexpr unsigned char Can = 0x18;
constexpr unsigned char Sub = 0x1A;

// Where the body's text stands on its page, as the console's standard-output
// rules move the cursor: the column of the row being filled and, with the
// ANSI interpreter on, the sequence being read. The cursor moves of a
// sequence are not followed: a body that moves the cursor itself is paged
// by what it writes.
struct PageCursor {
  int Column = 0;
  bool Ansi = false;
  Sequence Reading = Sequence::None;
};

// One byte while a sequence is read (or an ESC that starts one); false when
// the byte ends the sequence unfinished and is text itself.
bool TakeSequenceByte(PageCursor& at, unsigned char c) {
  using enum Sequence;
  if (at.Reading == None) {
    at.Reading = Escape;
    return true;
  }
  if (c == Can || c == Sub) {
    at.Reading = None;
    return true;
  }
  if (at.Reading == String) {
    if (c == Bel) at.Reading = None;
    if (c == Esc) at.Reading = StringEscape;
    return true;
  }
  if (at.Reading == StringEscape) {
    at.Reading = c == '\\' ? None : Escape;
    return c == '\\' || TakeSequenceByte(at, c);
  }
  if (c == Esc) {
    at.Reading = Escape;
    return true;
  }
  if (c < 0x20 || c > 0x7E) {
    at.Reading = None;
    return false;
  }
  if (at.Reading == Escape) {
    bool string = c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_';
    at.Reading = c == '[' ? Csi : string ? String : c <= 0x2F ? Intermediate : None;
  } else if (c >= (at.Reading == Csi ? 0x40 : 0x30)) {
    at.Reading = None;  // the final byte
  }
  return true;
}

// Moves the cursor over one body byte other than the line end, as the
// teletype rules do; returns the rows it went down (0 or 1).
int Advance(PageCursor& at, unsigned char c) {
  if (at.Ansi && (at.Reading != Sequence::None || c == Esc) && TakeSequenceByte(at, c)) return 0;
  switch (c) {
    case '\r': at.Column = 0; return 0;
    case '\n': return 1;
    case '\b': if (at.Column > 0) --at.Column; return 0;
    case Bel: return 0;
    case '\t': at.Column = (at.Column / 8 + 1) * 8; break;
    default: ++at.Column; break;
  }
  if (at.Column < ScreenColumns) return 0;
  at.Column = 0;  // past column 80: on at the start of the next row
  return 1;
}

// Writes one body block, gathered as one write statement, or as two or more
// when a page fills inside the block, so that on the screen every row is in
// the console before the prompt waits. Returns Finished to go on, or the
// outcome that a mid-body answer ends the message with. The block's text
// begins at from (past the leading lines taken out of the body).
RenderOutcome WriteBodyBlock(const MessageBlock& block, const RenderPlace& place, PageCursor& cursor,
                             const ConsoleColours& start, std::size_t from = 0) {
  BodyText text;
  for (std::size_t i = from; i < BlockSize; ++i) {
    unsigned char c = block[i];
    int rows = 1;
    if (c == LineEndByte) {
      text.Bytes[text.Used++] = '\r';
      text.Bytes[text.Used++] = '\n';
      cursor.Column = 0;
      cursor.Reading = Sequence::None;  // a line end's CR ends any sequence
    } else {
      text.Bytes[text.Used++] = static_cast<char>(c);
      rows = Advance(cursor, c);
    }
    if (rows == 0) continue;
    place.CountLines(rows);
    if (place.LineCount < PageRows) continue;
    WriteGathered(text);
    PageAnswer answer = AskMidBody(place, start);
    if (answer == PageAnswer::Quit) return RenderOutcome::Quit;
    if (answer == PageAnswer::Skip) return RenderOutcome::Abandoned;
    cursor = PageCursor{0, cursor.Ansi};  // the rest at the top of a fresh page
  }
  WriteGathered(text);
  return RenderOutcome::Finished;
}

// In a file nothing stops between lines: the body goes out in runs of whole
// blocks straight from the message file's read-ahead.
[[gnu::always_inline]] inline void WriteBodyToFile(std::int32_t bodyBlocks, const RenderPlace& place) {
  std::int32_t left = bodyBlocks;
  while (left > 0) {
    const unsigned char* bytes = nullptr;
    std::size_t blocks = ReadBlocks(left, bytes);
    if (blocks == 0) {  // this block cannot be read: skip it
      TakeIoError();
      if (AtEndOfFile()) return;  // and so is every later one: none is there
      --left;
      continue;
    }
    std::size_t lineEnds = WriteTranslated(bytes, blocks * BlockSize, LineEndByte);
    place.CountLines(static_cast<std::int64_t>(lineEnds));
    CheckIo();
    left -= static_cast<std::int32_t>(blocks);
  }
}

// The body in a file from its byte skip on (past the leading lines taken
// out of it): the block it starts in from there, then the rest as above.
// The blocks it passes over are read as the text's would be, so that the
// file stands where the message ends, as after any body.
void WriteBodyToFileFrom(std::int32_t bodyBlocks, std::int64_t skip, const RenderPlace& place) {
  std::int32_t whole = static_cast<std::int32_t>(skip / BlockSize);
  std::size_t from = static_cast<std::size_t>(skip % BlockSize);
  if (whole > bodyBlocks) whole = bodyBlocks;
  while (whole > 0) {
    const unsigned char* bytes = nullptr;
    std::size_t blocks = ReadBlocks(whole, bytes);
    if (blocks == 0) {
      TakeIoError();
      if (AtEndOfFile()) return;
      blocks = 1;
    }
    whole -= static_cast<std::int32_t>(blocks);
    bodyBlocks -= static_cast<std::int32_t>(blocks);
  }
  if (from != 0 && bodyBlocks > 0) {
    const unsigned char* bytes = nullptr;
    if (ReadBlocks(1, bytes) == 0) {
      TakeIoError();
      if (AtEndOfFile()) return;
    } else {
      place.CountLines(static_cast<std::int64_t>(WriteTranslated(bytes + from, BlockSize - from, LineEndByte)));
      CheckIo();
    }
    --bodyBlocks;
  }
  WriteBodyToFile(bodyBlocks, place);
}

// The end of a message in a file: a line end, the separator line and an
// empty line, three statements; built in place when no write to the file
// can happen among them.
[[gnu::always_inline]] inline void WriteSeparator() {
  constexpr std::size_t length = 2 + Separator.size() + 2 + 2;
  if (char* room = FileOutputRoom(length)) {
    char* at = Put(Put(Put(room, "\r\n"), Separator), "\r\n\r\n");
    CommitFileOutput(static_cast<std::size_t>(at - room));
    return;
  }
  WriteLineEnd();
  EndStatement(RenderTarget::File);
  WriteText(Separator);
  WriteLineEnd();
  EndStatement(RenderTarget::File);
  WriteLineEnd();
  EndStatement(RenderTarget::File);
}

// A message in a file: its header lines, its body and the separator.
[[gnu::always_inline]] inline void RenderToFile(const MessageHeader& header, const RenderPlace& place, bool qwkMode) {
  WriteHeaderLines(header, qwkMode, RenderTarget::File);
  WriteBodyToFile(header.BlockCount - 1, place);
  WriteSeparator();
}

// Whether the header lines show more than the header block holds.
bool Extended(const HeaderOptions& options) { return options.LeadingFields || options.ConferenceName != nullptr; }

// The leading lines of the body about to be read, when they are looked for.
LeadingLines FindLeadingLines(const MessageHeader& header, const HeaderOptions& options) {
  return options.LeadingFields ? ScanLeadingLines(header.BlockCount - 1) : LeadingLines{};
}

// A message in a file whose header lines show more than its block: written
// statement by statement, at no cost to the message that shows its block.
[[gnu::noinline]] void RenderExtendedToFile(const MessageHeader& header, const RenderPlace& place, bool qwkMode,
                                            const HeaderOptions& options) {
  LeadingLines leading = FindLeadingLines(header, options);
  WriteFullHeaderLines(header, leading, options, qwkMode, RenderTarget::File);
  WriteBodyToFileFrom(header.BlockCount - 1, leading.BodyStart, place);
  WriteSeparator();
}

// A message on the screen. Kept out of line, so that a message in a file
// does not pay for the screen's registers and stack on every call.
[[gnu::noinline]] RenderOutcome RenderToScreen(const MessageHeader& header, const RenderPlace& place,
                                               bool qwkMode, const HeaderOptions& options) {
  ConsoleColours start = TextColours();  // colours are the screen's alone
  SetWindow(1, 1, ScreenColumns, ScreenRows);
  ClearWindow();
  SetWindow(1, HeaderWindowTop, ScreenColumns, HeaderWindowBottom);
  place.NewPage();
  std::int64_t skip = 0;  // bytes of leading lines taken out of the body
  if (Extended(options)) {
    LeadingLines leading = FindLeadingLines(header, options);
    skip = leading.BodyStart;
    WriteFullHeaderLines(header, leading, options, qwkMode, RenderTarget::Screen);
  } else {
    WriteHeaderLines(header, qwkMode, RenderTarget::Screen);
  }
  SetWindow(1, BodyWindowTop, ScreenColumns, BodyWindowBottom);
  MoveCursor(1, 1);
  PutBackColours(start);
  MessageBlock block;
  // The blocks of the leading lines are read like the others and not shown.
  std::int64_t firstBlock = 1 + skip / BlockSize;
  PageCursor cursor{0, AnsiInterpretationOn()};
  for (std::int32_t bodyBlockNumber = 1; bodyBlockNumber < header.BlockCount; ++bodyBlockNumber) {
    if (!ReadBlock(block)) {
      TakeIoError();
      if (AtEndOfFile()) break;
      continue;
    }
    if (bodyBlockNumber < firstBlock) continue;
    std::size_t from = bodyBlockNumber == firstBlock ? static_cast<std::size_t>(skip % BlockSize) : 0;
    RenderOutcome outcome = WriteBodyBlock(block, place, cursor, start, from);
    if (outcome != RenderOutcome::Finished) {
      PutBackColours(start);
      return outcome;
    }
  }
  PutBackColours(start);
  return RenderOutcome::Finished;
}

}  // namespace

// The count is the walk's promise, not the file's: a block that cannot be
// read (the short end of the file, or past it) is passed over silently, and
// at the end of the file the rest of the count is not tried block by block,
// so a count far past the end costs no more than the file.
RenderOutcome RenderMessage(const MessageHeader& header, const RenderPlace& place,
                            bool qwkMode, RenderTarget target, const HeaderOptions& options) {
  if (target == RenderTarget::Screen) return RenderToScreen(header, place, qwkMode, options);
  if (Extended(options)) {
    RenderExtendedToFile(header, place, qwkMode, options);
    return RenderOutcome::Finished;
  }
  RenderToFile(header, place, qwkMode);
  return RenderOutcome::Finished;
}

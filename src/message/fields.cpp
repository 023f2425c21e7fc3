// The header lines with what the header block cannot hold: fields given
// whole by lines at the start of the body (QMAIL.CFG QWKE=ON, the convention
// of boards whose fields are longer than the block's 25 characters), and
// the conference's name after its number (NAMES=ON). Values are never
// copied: the body is read once for where they lie, and each is written
// from the message file when its line is, so one of any length goes whole
// into a file.
#include "fields.h"

#include <charconv>
#include <limits>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 3> Labels = {"To: ", "From: ", "Subject: "};
constexpr std::size_t LongestLabel = 9;
constexpr int ToField = 0;
constexpr int FromField = 1;
constexpr int SubjectField = 2;

// Columns of a header line: the fields start at 7, "Ref:" and "Conf:" at 43.
constexpr std::int64_t FieldWidth = NameFieldWidth;
constexpr std::int64_t BeforeLabel = 36;  // columns 7 to 42
// Each label before a value: "To:   ", "From: ", "Subj: ", "Ref:  ", "Conf: ".
constexpr std::int64_t LabelWidth = 6;
constexpr std::string_view Private = "  (PVT)";
constexpr std::int64_t LineColumns = ScreenColumns;

// The field that the line's first characters begin, -1 when they can begin
// none that is still open, -2 while they may yet.
int MatchLabel(const std::array<char, LongestLabel>& head, std::size_t length, const LeadingLines& found) {
  bool open = false;
  for (int field = 0; field < 3; ++field) {
    std::string_view label = Labels[static_cast<std::size_t>(field)];
    if (found.Values[static_cast<std::size_t>(field)].Found || length > label.size()) continue;
    if (std::string_view(head.data(), length) != label.substr(0, length)) continue;
    if (length == label.size()) return field;
    open = true;
  }
  return open ? -2 : -1;
}

// Where the scan stands: the line's first characters, or the field whose
// value it reads.
struct Scan {
  std::array<char, LongestLabel> Head{};
  std::size_t HeadLength = 0;
  int Field = -1;
  std::int64_t LineStart = 0;
  bool Ended = false;  // a line that is no leading line has begun
};

// Takes one byte at offset; false once the leading lines have ended.
bool TakeByte(Scan& scan, LeadingLines& found, unsigned char c, std::int64_t offset) {
  if (scan.Field >= 0) {
    if (c != LineEndByte) return true;
    LeadingValue& value = found.Values[static_cast<std::size_t>(scan.Field)];
    value.Found = true;
    value.Length = offset - value.Start;
    scan.Field = -1;
    scan.HeadLength = 0;
    scan.LineStart = offset + 1;
    return true;
  }
  if (c == LineEndByte) return false;
  scan.Head[scan.HeadLength++] = static_cast<char>(c);
  int field = MatchLabel(scan.Head, scan.HeadLength, found);
  if (field == -1) return false;
  if (field >= 0) {
    scan.Field = field;
    found.Values[static_cast<std::size_t>(field)].Start = offset + 1;
  }
  return true;
}

void WriteBlanks(std::int64_t count) {
  constexpr std::string_view Blanks = "                                   ";  // 35
  while (count > 0) {
    std::size_t n = Blanks.size();
    if (count < static_cast<std::int64_t>(n)) n = static_cast<std::size_t>(count);
    WriteText(Blanks.substr(0, n));
    count -= static_cast<std::int64_t>(n);
  }
}

// Writes at most most characters of the value from the body that starts at
// block bodyBlock; a block that cannot be read now gives blanks. Returns
// how many characters it wrote.
std::int64_t WriteValue(const LeadingValue& value, std::int64_t bodyBlock, std::int64_t most) {
  std::int64_t length = value.Length < most ? value.Length : most;
  std::int64_t at = value.Start;
  const std::int64_t end = value.Start + length;
  SeekBlock(bodyBlock + at / BlockSize);
  CheckIo();
  MessageBlock block;
  while (at < end) {
    std::int64_t from = at % BlockSize;
    std::int64_t n = end - at < BlockSize - from ? end - at : BlockSize - from;
    if (ReadBlock(block)) {
      WriteText(std::string_view(reinterpret_cast<const char*>(block.data()) + from, static_cast<std::size_t>(n)));
    } else {
      TakeIoError();
      WriteBlanks(n);
    }
    at += n;
  }
  return length;
}

// A field: its whole value when a leading line gave one, else the block's
// 25 characters; at most most characters, padded to the field's width.
std::int64_t WriteField(const Text<NameFieldWidth>& field, const LeadingValue& value, std::int64_t bodyBlock,
                        std::int64_t most) {
  std::int64_t written = FieldWidth;
  if (value.Found) {
    written = WriteValue(value, bodyBlock, most);
  } else {
    WriteText(field.View());
    written = static_cast<std::int64_t>(field.Length);
  }
  if (written < FieldWidth) WriteBlanks(FieldWidth - written);
  return written < FieldWidth ? FieldWidth : written;
}

// A line that fills the screen's 80 columns has put the cursor on the next
// row already: its line end would leave a row empty.
void EndLine(std::int64_t columns, RenderTarget target) {
  if (target == RenderTarget::File || columns < LineColumns) WriteLineEnd();
  EndStatement(target);
}

// Columns left on the line after used: on the screen up to column 80, in a
// file no end.
std::int64_t ScreenRoom(RenderTarget target, std::int64_t used) {
  return target == RenderTarget::File ? std::numeric_limits<std::int64_t>::max() : LineColumns - used;
}

void WriteConference(const MessageHeader& header, const HeaderOptions& options, std::int64_t used,
                     RenderTarget target) {
  char digits[12];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, header.Conference);
  (void)ec;
  std::string_view number(digits, static_cast<std::size_t>(end - digits));
  WriteText(number);
  used += static_cast<std::int64_t>(number.size());
  std::string_view name = options.ConferenceName != nullptr ? options.ConferenceName(header.Conference) : "";
  if (!name.empty() && ScreenRoom(target, used) > 1) {
    WriteText(" ");
    ++used;
    std::int64_t room = ScreenRoom(target, used);
    if (static_cast<std::int64_t>(name.size()) > room) name = name.substr(0, static_cast<std::size_t>(room));
    WriteText(name);
    used += static_cast<std::int64_t>(name.size());
  }
  EndLine(used, target);
}

}  // namespace

LeadingLines ScanLeadingLines(std::int32_t bodyBlocks) {
  LeadingLines found;
  std::int64_t bodyBlock = BlockPosition();
  CheckIo();
  Scan scan;
  MessageBlock block;
  std::int64_t offset = 0;
  bool bodyEnded = true;
  for (std::int32_t n = 0; n < bodyBlocks && !scan.Ended; ++n) {
    if (!ReadBlock(block)) {
      TakeIoError();
      bodyEnded = AtEndOfFile();
      break;
    }
    for (unsigned char c : block) {
      if (!TakeByte(scan, found, c, offset)) {
        scan.Ended = true;
        break;
      }
      ++offset;
    }
  }
  if (!scan.Ended && scan.Field >= 0 && bodyEnded) {  // the last line, with no line end
    LeadingValue& value = found.Values[static_cast<std::size_t>(scan.Field)];
    value.Found = true;
    value.Length = offset - value.Start;
    scan.LineStart = offset;
  }
  found.BodyStart = scan.LineStart;
  SeekBlock(bodyBlock);
  CheckIo();
  return found;
}

void WriteFullHeaderLines(const MessageHeader& header, const LeadingLines& leading, const HeaderOptions& options,
                          bool qwkMode, RenderTarget target) {
  std::int64_t bodyBlock = BlockPosition();
  CheckIo();
  WriteText("Date: ");
  WriteText(header.Date.View());
  WriteText("   (");
  WriteText(header.Time.View());
  WriteText(")");
  if (qwkMode) {
    WriteText("                  Message: ");
    WriteText(header.MessageNumber.View());
  }
  WriteLineEnd();
  EndStatement(target);

  WriteText("To:   ");
  std::int64_t used = WriteField(header.To, leading.Values[ToField], bodyBlock,
                                 BeforeLabel - (header.Private ? static_cast<std::int64_t>(Private.size()) : 0));
  if (header.Private) WriteText(Private);
  used += header.Private ? static_cast<std::int64_t>(Private.size()) : 0;
  WriteBlanks(BeforeLabel - used);
  WriteText("Ref:  ");
  WriteText(header.Ref.View());
  WriteLineEnd();
  EndStatement(target);

  WriteText("From: ");
  used = WriteField(header.From, leading.Values[FromField], bodyBlock, BeforeLabel);
  WriteBlanks(BeforeLabel - used);
  WriteText("Conf: ");
  WriteConference(header, options, LabelWidth + BeforeLabel + LabelWidth, target);

  WriteText("Subj: ");
  used = LabelWidth +
         WriteField(header.Subject, leading.Values[SubjectField], bodyBlock, ScreenRoom(target, LabelWidth));
  EndLine(used, target);

  if (header.Status == DeletedStatus) WriteText("                         D E L E T E D   M E S S A G E");
  WriteText(" ");
  WriteLineEnd();
  EndStatement(target);
  SeekBlock(bodyBlock);
  CheckIo();
}

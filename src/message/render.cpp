// Writing one message to the output stream for the walk: the five header
// lines, then the body blocks as text with 0xE3 as the line end. On the
// screen each message starts on a cleared screen and the mid-body prompt
// comes after every 17th body line; in a file a separator closes the message.
#include <array>
#include <cstring>
#include <source_location>
#include <string_view>

#include "message/message.h"

namespace {

// A page of body text: rows 7 to 23, the prompt on row 24.
constexpr std::int16_t PageLines = 17;
constexpr int BodyTop = 7;
constexpr int BodyBottom = 24;
constexpr int HeaderBottom = 7;
constexpr std::string_view Separator =
    "---------------------------------------------------------------------------";
static_assert(Separator.size() == 75);

// Ends a write statement: on the screen its text goes into the console
// before anything waits; a failed write ends the run at this statement.
void EndStatement(bool toFile, std::source_location where = std::source_location::current()) {
  if (!toFile) EndWrite();
  CheckIo(where);
}

template <std::size_t Max>
void WriteField(const Text<Max>& text) {
  WriteText(text.View());
}

// One piece of a header line: a fixed text, then a field of the header.
struct HeaderPiece {
  std::string_view Lead;
  void (*Value)(const MessageHeader&) = nullptr;  // nullptr: the text alone
  bool QwkOnly = false;                            // left out in a REP packet
};
using HeaderLine = std::array<HeaderPiece, 4>;

// The five header lines, piece by piece; each line is one write statement.
constexpr HeaderLine HeaderLines[] = {
    {{{"Date: ", [](const MessageHeader& h) { WriteField(h.Date); }},
      {"   (", [](const MessageHeader& h) { WriteField(h.Time); }},
      {")"},
      {"                  Message: ", [](const MessageHeader& h) { WriteField(h.MessageNumber); }, true}}},
    {{{"To:   ", [](const MessageHeader& h) { WriteField(h.To); }},
      {"", [](const MessageHeader& h) { WriteText(h.Private ? "  (PVT)" : "       "); }},
      {"    Ref:  ", [](const MessageHeader& h) { WriteField(h.Ref); }}}},
    {{{"From: ", [](const MessageHeader& h) { WriteField(h.From); }},
      {"           Conf: ", [](const MessageHeader& h) { WriteNumber(h.Conference); }}}},
    {{{"Subj: ", [](const MessageHeader& h) { WriteField(h.Subject); }}}},
    {{{"", [](const MessageHeader& h) {
         if (h.Status == DeletedStatus) WriteText("                         D E L E T E D   M E S S A G E");
       }},
      {" "}}},
};

void WriteHeaderLines(const MessageHeader& header, bool qwkMode, bool toFile) {
  for (const HeaderLine& line : HeaderLines) {
    for (const HeaderPiece& piece : line) {
      if (piece.QwkOnly && !qwkMode) continue;
      if (!piece.Lead.empty()) WriteText(piece.Lead);
      if (piece.Value != nullptr) piece.Value(header);
    }
    WriteLineEnd();
    EndStatement(toFile);
  }
}

// The text of one body block as it goes out: every 0xE3 becomes the two
// bytes of a line end, so a block never takes more than twice its size.
struct BodyText {
  char Bytes[2 * BlockSize];
  std::size_t Used = 0;
};

// Sends what the block has gathered as one write statement on the screen.
void WriteGathered(BodyText& text) {
  WriteText(std::string_view(text.Bytes, text.Used));
  EndStatement(false);
  text.Used = 0;
}

// Writes one body block: the runs of text between its 0xE3 bytes are
// gathered with their line ends and go out as one statement, or as two when
// a page fills inside the block, so that on the screen every line is in the
// console before the prompt waits. Returns Finished to go on, or the outcome
// that a mid-body answer ends the message with.
RenderOutcome WriteBodyBlock(const MessageBlock& block, const RenderPlace& place) {
  BodyText text;
  const char* at = reinterpret_cast<const char*>(block.data());
  const char* end = at + BlockSize;
  while (at < end) {
    const void* found = std::memchr(at, LineEndByte, static_cast<std::size_t>(end - at));
    const char* lineEnd = found != nullptr ? static_cast<const char*>(found) : end;
    std::memcpy(text.Bytes + text.Used, at, static_cast<std::size_t>(lineEnd - at));
    text.Used += static_cast<std::size_t>(lineEnd - at);
    if (lineEnd == end) break;  // the line runs on into the next block, or is the last
    text.Bytes[text.Used++] = '\r';
    text.Bytes[text.Used++] = '\n';
    at = lineEnd + 1;
    place.CountLines(1);
    if (place.LineCount >= PageLines) {
      WriteGathered(text);
      char key = place.MorePrompt();
      if (key == 'N') return RenderOutcome::Quit;
      if (key == 'S') return RenderOutcome::Abandoned;
    }
  }
  WriteGathered(text);
  return RenderOutcome::Finished;
}

// In a file nothing stops between lines: the body goes out in runs of whole
// blocks straight from the message file's read-ahead.
void WriteBodyToFile(std::int32_t bodyBlocks, const RenderPlace& place) {
  std::int32_t left = bodyBlocks;
  while (left > 0) {
    const unsigned char* bytes = nullptr;
    std::size_t blocks = ReadBlocks(left, bytes);
    if (blocks == 0) {  // this block cannot be read: skip it
      TakeIoError();
      --left;
      continue;
    }
    std::size_t lineEnds = WriteTranslated(bytes, blocks * BlockSize, LineEndByte);
    place.CountLines(static_cast<std::int64_t>(lineEnds));
    CheckIo();
    left -= static_cast<std::int32_t>(blocks);
  }
}

}  // namespace

RenderOutcome RenderMessage(const MessageHeader& header, const RenderPlace& place,
                            bool qwkMode, bool toFile) {
  if (!toFile) {
    SetWindow(1, 1, ScreenColumns, ScreenRows);
    ClearWindow();
    SetWindow(1, 1, ScreenColumns, HeaderBottom);
    place.NewPage();
  }
  WriteHeaderLines(header, qwkMode, toFile);
  if (!toFile) {
    SetWindow(1, BodyTop, ScreenColumns, BodyBottom);
    MoveCursor(1, 1);
  }
  // The count is the walk's promise, not the file's: a block that cannot be
  // read (the short end of the file, or past it) is passed over silently.
  if (toFile) {
    WriteBodyToFile(header.BlockCount - 1, place);
  } else {
    MessageBlock block;
    for (std::int32_t bodyBlockNumber = 1; bodyBlockNumber < header.BlockCount; ++bodyBlockNumber) {
      if (!ReadBlock(block)) {
        TakeIoError();
        continue;
      }
      RenderOutcome outcome = WriteBodyBlock(block, place);
      if (outcome != RenderOutcome::Finished) return outcome;
    }
  }
  if (toFile) {
    WriteLineEnd();
    EndStatement(toFile);
    WriteText(Separator);
    WriteLineEnd();
    EndStatement(toFile);
    WriteLineEnd();
    EndStatement(toFile);
  }
  return RenderOutcome::Finished;
}

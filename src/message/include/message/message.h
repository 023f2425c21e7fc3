// The message file's blocks as messages: decoding a 128-byte header block of
// either packet kind into its fields, and writing one message (five header
// lines and its body) to the output stream, paged on the screen; and the
// rows of that page, which the reader's prompt and editor write on too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// Where a header block keeps its fields. Default: the layout of the mail
// programs the viewer was made for, block count at QWK 114-118 / REP 113-117,
// private marker "^" at 96, QWK conference the byte at 123, REP conference
// the text at 1-2. Standard: the layout most board software writes today,
// status ("*" or "+" private) at 0, REP conference text at 1-7, reference at
// 108-115, block count at 116-121, QWK conference the 16-bit number at 123-124.
enum class HeaderLayout {
  Default,
  Standard,
};

// The width of each of the To, From and Subject fields.
constexpr std::size_t NameFieldWidth = 25;

// The fields of one header block, each text at the full width of its area.
struct MessageHeader {
  Text<7> MessageNumber;  // QWK offsets 1-7; REP: not decoded, never shown
  Text<8> Date;           // offsets 8-15
  Text<5> Time;           // offsets 16-20
  Text<NameFieldWidth> To;       // offsets 21-45
  Text<NameFieldWidth> From;     // offsets 46-70
  Text<NameFieldWidth> Subject;  // offsets 71-95
  bool Private = false;   // offset 96 holds "^" (standard: offset 0 holds "*" or "+")
  Text<8> Ref;            // offsets 108-112 (standard: 108-115)
  std::int32_t BlockCount = 0;  // header included; digit filter over QWK 114-118 / REP 113-117
                                // (standard: the number at 116-121)
  std::int32_t Conference = 0;  // QWK: byte 123; REP: offsets 1-2 by the conference rule
                                // (standard: QWK 123-124 little-endian, REP the number at 1-7)
  unsigned char Status = 0;     // offset 122; 226 marks a deleted message
};

// Byte offsets the header editor rewrites in place.
constexpr int ConferenceTextOffset = 1;  // REP conference text, 2 characters
constexpr int ToOffset = 21;             // NameFieldWidth characters
constexpr int SubjectOffset = 71;        // NameFieldWidth characters
constexpr int PrivateOffset = 96;        // PrivateMarker or byte 0
constexpr unsigned char PrivateMarker = '^';
constexpr int StatusOffset = 122;        // 226 or byte 0
constexpr unsigned char DeletedStatus = 226;
// And the ones only the standard layout has.
constexpr int StandardStatusOffset = 0;            // "*" or "+" private, " " public
constexpr int StandardConferenceTextOffset = 1;    // REP conference number, 7 characters
constexpr std::size_t StandardConferenceTextWidth = 7;
constexpr int StandardConferenceWordOffset = 123;  // 16 bits, low byte first
constexpr unsigned char LineEndByte = 0xE3;

// Text-to-number conversion: leading spaces, one optional sign, "$" for
// hexadecimal, then digits of that base to the end. ok is false (and the
// value 0) when no digit follows or any other character remains.
std::int32_t ParseInteger(std::string_view text, bool& ok);

// The number a numeric field of the standard layout holds: its digits, with
// blanks (spaces) before or after them. ok is false (and the value 0) for an
// empty field, a blank between digits, or any other character.
std::int32_t ParseNumericField(std::string_view field, bool& ok);

// Names for the qwkMode argument of the routines below, for a call that
// passes the packet kind as it is written rather than the run's setting.
enum PacketKind : bool {
  RepPacket = false,
  QwkPacket = true,
};

// Decodes the header block (its BlockSize bytes, wherever they lie) into
// header, every field of it written; reads nothing from the file, has no
// other effect. The walk decodes the block straight from the message file's
// read-ahead into its own record this way, with no copy between.
void DecodeHeaderInto(const unsigned char* block, bool qwkMode, HeaderLayout layout, MessageHeader& header);
// The same, as a value.
inline MessageHeader DecodeHeader(const MessageBlock& block, bool qwkMode,
                                  HeaderLayout layout = HeaderLayout::Default) {
  MessageHeader header;
  DecodeHeaderInto(block.data(), qwkMode, layout, header);
  return header;
}
// The block counts alone, by the same rule (what DecodeHeaderInto would give
// as BlockCount), over blocks consecutive blocks from bytes on: how many of
// them, from the first, read as 0. When that is fewer than blocks, count is
// the count of the block after them, else 0.
std::int64_t CountlessBlocks(const unsigned char* bytes, std::int64_t blocks, bool qwkMode, HeaderLayout layout,
                            std::int32_t& count);

// Where a message is written: on the screen, paged, or into the text file.
enum class RenderTarget {
  Screen,
  File,
};

// The page of a message on the screen, in screen rows: the header lines in
// the header window (rows 1-7), the body in the body window (rows 7-24), of
// whose rows the first PageRows hold text and the last the paging prompt.
constexpr int HeaderWindowTop = 1;
constexpr int HeaderWindowBottom = 7;
constexpr int BodyWindowTop = 7;
constexpr int BodyWindowBottom = 24;
// The prompt's row within the body window: screen row 24.
constexpr int PromptRow = BodyWindowBottom - BodyWindowTop + 1;
// The rows of body text on one page: screen rows 7 to 23.
constexpr std::int16_t PageRows = PromptRow - 1;
static_assert(PromptRow == 18 && PageRows == 17);

enum class RenderOutcome {
  Finished,   // the whole message was written
  Quit,       // N at a mid-body prompt
  Abandoned,  // S at a mid-body prompt: the prompt has moved the walk on
};

// What the reader answered at a mid-body prompt, as rendering acts on it.
enum class PageAnswer {
  NextPage,  // the body goes on
  Quit,      // the walk ends: Quit
  Skip,      // the prompt has moved the walk on: Abandoned
};

// What rendering borrows from the walk that owns the page: the count of body
// rows on it (read here, changed only through the walk's two routines), and
// the mid-body prompt (which clears the page and starts a new one before it
// returns).
struct RenderPlace {
  const std::int16_t& LineCount;
  void (*CountLines)(std::int64_t rows);  // rows were filled on the page
  void (*NewPage)();                      // the page starts empty
  PageAnswer (*MorePrompt)();
};

// What the header lines may show beyond the header block, each switched on
// in QMAIL.CFG; with neither, a message is written as the block has it.
struct HeaderOptions {
  // QWKE=ON: lines at the very start of the body that begin with "To: ",
  // "From: " or "Subject: " (each at most once, in any order) give that
  // field whole; they are taken out of the body.
  bool LeadingFields = false;
  // NAMES=ON: the name of a conference ("" for one without a name), shown
  // after its number; null when names are not shown.
  std::string_view (*ConferenceName)(std::int32_t conference) = nullptr;
};

// Writes one message whose header block was just read: on the screen a
// cleared screen, the header in rows 1-5 and the body from row 7, the prompt
// whenever PageRows screen rows of body are full (a line of n characters takes
// n/80 + 1 rows); in a file the separator after it. Body blocks
// are read from the message file's position, an unreadable one skipped.
RenderOutcome RenderMessage(const MessageHeader& header, const RenderPlace& place,
                            bool qwkMode, RenderTarget target, const HeaderOptions& options = {});

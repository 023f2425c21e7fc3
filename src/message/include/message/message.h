// The message file's blocks as messages: decoding a 128-byte header block of
// either packet kind into its fields, and writing one message (five header
// lines and its body) to the output stream, paged on the screen.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// The fields of one header block, each text at the full width of its area.
struct MessageHeader {
  Text<7> MessageNumber;  // QWK offsets 1-7; REP: not decoded, never shown
  Text<8> Date;           // offsets 8-15
  Text<5> Time;           // offsets 16-20
  Text<25> To;            // offsets 21-45
  Text<25> From;          // offsets 46-70
  Text<25> Subject;       // offsets 71-95
  bool Private = false;   // offset 96 holds "^"
  Text<5> Ref;            // offsets 108-112
  std::int32_t BlockCount = 0;  // digit filter over QWK 114-118 / REP 113-117; header included
  std::int32_t Conference = 0;  // QWK: byte 123; REP: offsets 1-2 by the conference rule
  unsigned char Status = 0;     // offset 122; 226 marks a deleted message
};

// Byte offsets the header editor rewrites in place.
constexpr int ConferenceTextOffset = 1;  // REP conference text, 2 characters
constexpr int ToOffset = 21;             // 25 characters
constexpr int SubjectOffset = 71;        // 25 characters
constexpr int PrivateOffset = 96;        // PrivateMarker or byte 0
constexpr unsigned char PrivateMarker = '^';
constexpr int StatusOffset = 122;        // 226 or byte 0
constexpr unsigned char DeletedStatus = 226;
constexpr unsigned char LineEndByte = 0xE3;

// Text-to-number conversion: leading spaces, one optional sign, "$" for
// hexadecimal, then digits of that base to the end. ok is false (and the
// value 0) when no digit follows or any other character remains.
std::int32_t ParseInteger(std::string_view text, bool& ok);

// Decodes the header block; reads nothing from the file, has no other effect.
MessageHeader DecodeHeader(const MessageBlock& block, bool qwkMode);

enum class RenderOutcome {
  Finished,   // the whole message was written
  Quit,       // N at a mid-body prompt
  Abandoned,  // S at a mid-body prompt: the prompt has moved the walk on
};

// What rendering borrows from the walk that owns the page: the count of body
// lines on it (read here, changed only through the walk's two routines), and
// the mid-body prompt (which clears the page and starts a new one before it
// returns).
struct RenderPlace {
  const std::int16_t& LineCount;
  void (*CountLines)(std::int64_t lines);  // lines were written on the page
  void (*NewPage)();                       // the page starts empty
  char (*MorePrompt)();
};

// Writes one message whose header block was just read: on the screen a
// cleared screen, the header in rows 1-5 and the body from row 7, the prompt
// after every 17th body line; in a file the separator after it. Body blocks
// are read from the message file's position, an unreadable one skipped.
RenderOutcome RenderMessage(const MessageHeader& header, const RenderPlace& place,
                            bool qwkMode, bool toFile);

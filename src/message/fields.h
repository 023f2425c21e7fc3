// The header lines with what the header block cannot hold (QMAIL.CFG QWKE=ON
// and NAMES=ON): the fields that leading body lines give whole, and the
// conference's name; and the end of a write statement, which both files
// use. For render.cpp and fields.cpp alone.
#pragma once

#include <array>
#include <cstdint>
#include <source_location>

#include "message/message.h"

// Ends a write statement: on the screen its text goes into the console
// before anything waits; a failed write ends the run at this statement.
inline void EndStatement(RenderTarget target, std::source_location where = std::source_location::current()) {
  if (target == RenderTarget::Screen) EndWrite();
  CheckIo(where);
}

// One field given by a leading line: where its value lies in the body.
struct LeadingValue {
  bool Found = false;
  std::int64_t Start = 0;   // byte offset in the body of its first character
  std::int64_t Length = 0;  // its characters, up to the line end
};

// The leading lines of one body, in the order To, From, Subject.
struct LeadingLines {
  std::array<LeadingValue, 3> Values;
  std::int64_t BodyStart = 0;  // bytes of the body they take; the text starts after them
};

// Reads the body blocks from the message file's position for the lines
// that begin with "To: ", "From: " or "Subject: " (each at most once, in
// any order) before any other line, then goes back to that position. The
// lines end before a block that cannot be read; a value still open at the
// end of the body runs to its end.
LeadingLines ScanLeadingLines(std::int32_t bodyBlocks);

// The five header lines with the given leading values and conference name:
// To and From whole up to the column before "Ref:" and "Conf:", the subject
// and the conference's name whole in a file and up to column 80 on the
// screen. The message file is left at the body's first block.
void WriteFullHeaderLines(const MessageHeader& header, const LeadingLines& leading, const HeaderOptions& options,
                          bool qwkMode, RenderTarget target);

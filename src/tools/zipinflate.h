// Extraction of a stored or deflated ZIP member from the bytes as they lie
// in the packet: libzip hands over the raw member data (it keeps the
// directory, the local header and ZIP64), ISA-L inflates it, and the CRC-32
// and the length are checked against the directory as the data goes out.
// Members of any other method, and encrypted ones, stay with libzip.
#pragma once

#include <zip.h>

#include <cstdint>

// Whether the member can be copied from its raw bytes.
bool CanCopyRaw(const zip_stat_t& member);

// How a raw copy ended.
enum class RawCopyOutcome {
  Done,         // every byte written, length and CRC as the directory says
  ReadFailed,   // libzip could not read the raw data (Error: a libzip code)
  Damaged,      // the deflate stream is not valid
  CutShort,     // the raw data ended before the deflate stream did
  TooLong,      // more data than the directory declares
  WrongLength,  // less data than the directory declares
  WrongCrc,     // the CRC-32 of the data differs from the directory's
  WriteFailed,  // the output could not be written (Error: errno)
};

struct RawCopyResult {
  RawCopyOutcome Outcome = RawCopyOutcome::Done;
  int Error = 0;
};

// Copies the member (open with ZIP_FL_COMPRESSED as raw) into fd. Writing
// stops at the first byte past the member's declared size.
RawCopyResult CopyRawMember(zip_file_t* raw, const zip_stat_t& member, int fd);

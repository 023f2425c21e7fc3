// Extraction of a stored or deflated ZIP member from the bytes as they lie
// in the packet. The raw data comes either from libzip (ZIP_FL_COMPRESSED:
// it has read the directory, the local header and ZIP64) or straight from
// the packet's file at the data's offset, once the directory has been read
// and checked without libzip (zipdirectory.h). ISA-L inflates it, and the
// CRC-32 and the length are checked against the directory as the data goes
// out. Members of any other method, and encrypted ones, stay with libzip.
#pragma once

#include <zip.h>

#include <cstdint>
#include <string>

// Whether the member can be copied from its raw bytes.
bool CanCopyRaw(const zip_stat_t& member);

// What the directory says of a member that is copied from its raw bytes.
struct RawMember {
  bool Deflated = false;   // method 8; else stored (method 0)
  std::uint64_t Size = 0;  // the declared length of the member
  std::uint32_t Crc = 0;   // the declared CRC-32
};

// The member as libzip's directory gives it (one that CanCopyRaw takes).
RawMember RawMemberOf(const zip_stat_t& member);

// Where the raw data is read from: libzip's raw reading of the member, or
// (Raw null) the packet's file Fd, positioned at the data's first byte,
// with Left bytes of data from there.
struct RawSource {
  zip_file_t* Raw = nullptr;
  int Fd = -1;
  std::uint64_t Left = 0;
};

// How a raw copy ended.
enum class RawCopyOutcome {
  Done,         // every byte written, length and CRC as the directory says
  ReadFailed,   // libzip could not read the raw data (Error: a libzip code)
  FileFailed,   // the packet's file could not be read (Error: errno; 0: it ended early)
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

// Copies the member's raw data from source into fd. Writing stops at the
// first byte past the member's declared size.
RawCopyResult CopyRawMember(RawSource& source, const RawMember& member, int fd);

// libzip's text for one of its error codes.
std::string ZipCodeReason(int code);

// What a raw copy's outcome tells the user: member is the member's name,
// path the file it was written to. Empty for Done.
std::string RawCopyReason(const RawCopyResult& result, const std::string& member, const std::string& path,
                          std::uint64_t declared);

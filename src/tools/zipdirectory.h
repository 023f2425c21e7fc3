// pkxarc's own reading of a ZIP packet's directory, so that the common
// extraction (a plain packet, a stored or deflated member) runs without
// loading libzip at all. It takes only packets it is sure libzip would open
// (with its consistency checks) and read the same way: every entry of the
// directory is checked against its local header, as libzip checks them.
// Anything else it declines, without writing or reporting anything, and
// the caller goes the libzip way, which has the words for what is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats.h"
#include "zipinflate.h"

// Where a member checked by FindPlainMember lies in the packet.
struct PlainMember {
  std::size_t Index = 0;            // its place in the directory, from 0
  std::string Name;                 // its name as stored
  RawMember Data;                   // its method, declared length and CRC-32
  std::uint64_t DataOffset = 0;     // the first byte of its data in the file
  std::uint64_t CompressedSize = 0; // the length of its data in the file
};

// Reads the directory of the ZIP packet open at fd and checks every entry
// and its local header. True when all of them pass and a member's whole
// name equals wanted, ignoring the case of a to z: the first such member
// is described in member. False (decline) otherwise, or when the file
// cannot be read.
bool FindPlainMember(int fd, std::string_view wanted, PlainMember& member);

// How an extraction without libzip ended.
enum class PlainOutcome {
  Declined,   // not a packet for this way: nothing written, nothing reported
  Extracted,  // the member is in place, as ExtractMemberTo leaves it
  Failed,     // reported, as ExtractMemberTo reports it; the old file kept
};

// Extracts the request's member when FindPlainMember takes the packet,
// through a temporary file and PlaceExtracted, as ExtractMemberTo does.
PlainOutcome ExtractPlainMember(const ExtractRequest& request);

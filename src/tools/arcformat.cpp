// The ARC backend: the header layout of ARC archives and the argument lists
// of Debian's arc (5.21). A member is the mark byte 0x1A, a method byte, a
// 13-byte name field (NUL-ended), the packed size, date, time, CRC-16 of
// the unpacked bytes and (except for method 1) the unpacked size, all
// little-endian, then the packed bytes. Method 0 ends the archive. The
// header holds no check of its own, so a name is replaced in place.
#include <endian.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "external.h"

namespace {

constexpr std::size_t NameField = 13;
constexpr std::size_t FullHeader = 29;  // with the unpacked size
constexpr std::size_t OldHeader = 25;   // method 1: the size is the packed size

std::uint32_t Little32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// CRC-16 as ARC (and LHA) compute it: polynomial 0xA001, reflected, from 0,
// sixteen bytes a step (slicing by 16; by 8 took 40 ms for 64 MB, by 16
// 29 ms, a byte at a time 190 ms): Crc16Tables[k][b] is the CRC of byte b
// followed by k zero bytes, so the lookups of a step are independent.
constexpr std::size_t CrcStep = 16;
using Crc16Table = std::array<std::uint16_t, 256>;
constexpr std::array<Crc16Table, CrcStep> MakeCrc16Tables() {
  std::array<Crc16Table, CrcStep> tables{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    tables[0][i] = static_cast<std::uint16_t>(crc);
  }
  for (std::size_t k = 1; k < CrcStep; ++k)
    for (unsigned i = 0; i < 256; ++i)
      tables[k][i] = static_cast<std::uint16_t>((tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF]);
  return tables;
}
constexpr std::array<Crc16Table, CrcStep> Crc16Tables = MakeCrc16Tables();

// The eight bytes of word (little-endian), the first of them followed by
// the most bytes: each looked up in the table of the bytes after it.
inline std::uint32_t Slice(std::uint64_t word, std::size_t after) {
  const Crc16Table* t = Crc16Tables.data() + after;
  return t[7][word & 0xFF] ^ t[6][(word >> 8) & 0xFF] ^ t[5][(word >> 16) & 0xFF] ^ t[4][(word >> 24) & 0xFF] ^
         t[3][(word >> 32) & 0xFF] ^ t[2][(word >> 40) & 0xFF] ^ t[1][(word >> 48) & 0xFF] ^ t[0][word >> 56];
}

}  // namespace

std::uint32_t Crc16(std::uint32_t crc, const unsigned char* bytes, std::size_t length) {
  std::size_t i = 0;
  for (; i + CrcStep <= length; i += CrcStep) {
    std::uint64_t first, second;
    std::memcpy(&first, bytes + i, sizeof first);
    std::memcpy(&second, bytes + i + 8, sizeof second);
    crc = Slice(le64toh(first) ^ (crc & 0xFFFF), 8) ^ Slice(le64toh(second), 0);
  }
  for (; i < length; ++i) crc = (crc >> 8) ^ Crc16Tables[0][(crc ^ bytes[i]) & 0xFF];
  return crc & 0xFFFF;
}

namespace {

bool ReadNothing(ArchiveReader&, std::string& start, std::string&) {
  start.clear();
  return true;
}

int ReadArcMember(ArchiveReader& reader, MemberHeader& header, std::string& reason) {
  std::array<unsigned char, FullHeader> raw{};
  if (!ReadBytes(reader, raw.data(), 2)) {
    reason = "no end mark";
    return -1;
  }
  if (raw[0] != 0x1A || raw[1] >= 0x80) {
    reason = "no member header where one should begin";
    return -1;
  }
  if (raw[1] == 0) return 0;
  std::size_t length = raw[1] == 1 ? OldHeader : FullHeader;
  if (!ReadBytes(reader, raw.data() + 2, length - 2)) {
    reason = "a member header is cut short";
    return -1;
  }
  const char* name = reinterpret_cast<const char*>(raw.data() + 2);
  // A name fills at most all but the last byte of its field; one that runs
  // through the whole field would be cut when the member is written again,
  // and could then stand for another member.
  if (std::memchr(name, '\0', NameField) == nullptr) {
    reason = "a member name runs past its field";
    return -1;
  }
  header.Raw.assign(reinterpret_cast<const char*>(raw.data()), length);
  header.Name.assign(name, strnlen(name, NameField));
  header.DataSize = Little32(raw.data() + 15);
  header.Crc = static_cast<std::uint32_t>(raw[23] | raw[24] << 8);
  header.OriginalSize = raw[1] == 1 ? header.DataSize : Little32(raw.data() + 25);
  header.Unusable = nullptr;
  return 1;
}

std::string RenamedArc(const MemberHeader& header, std::string_view name) {
  std::string raw = header.Raw;
  std::size_t n = name.size() < NameField - 1 ? name.size() : NameField - 1;
  for (std::size_t i = 0; i < NameField; ++i) raw[2 + i] = i < n ? name[i] : '\0';
  return raw;
}

// "x": unpack every member (the copy holds one); "d" and "a" take one name.
const char* ArcRefusedName(std::string_view) { return nullptr; }

const ExternalFormat Arc = {
    "ARC",
    "PACKET.ARC",
    NameField - 1,
    {"arc", "x", "PACKET.ARC"},
    {"arc", "d", "PACKET.ARC"},
    {"arc", "a", "PACKET.ARC"},
    ReadNothing,
    ReadArcMember,
    RenamedArc,
    std::string_view("\x1A\x00", 2),
    Crc16,
    0,
    ArcRefusedName,
};

}  // namespace

bool ArcExtract(const ExtractRequest& request) { return ExternalExtract(Arc, request); }
bool ArcDelete(const ChangeRequest& request) { return ExternalDelete(Arc, request); }
bool ArcAdd(const ChangeRequest& request) { return ExternalAdd(Arc, request); }

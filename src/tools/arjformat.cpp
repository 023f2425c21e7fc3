// The ARJ backend: the header layout of ARJ archives and the argument lists
// of Debian's arj (3.10). Every header is the id 0x60 0xEA, the size of the
// basic header, the basic header, its CRC-32, then extended headers (a
// size, the bytes, their CRC-32) up to a size of 0. The archive begins with
// the main header; a basic header size of 0 ends it. In a member's basic
// header the fixed part (its length in the first byte) holds the flags,
// the method, the file type, the packed and unpacked sizes and the CRC-32
// of the unpacked bytes; the name and a comment, each NUL-ended, follow.
// arj's switches: -+ ignores ARJ_SW, -y answers every question yes, -i
// leaves out the progress display.
#include <isa-l/crc.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "external.h"

namespace {

constexpr unsigned char Id0 = 0x60, Id1 = 0xEA;
constexpr std::size_t MaxBasic = 2600;  // the largest basic header arj writes or reads
constexpr std::size_t MinFixed = 30;    // the fixed part of a member's basic header
constexpr unsigned char Garbled = 0x01, Volume = 0x04, Continued = 0x08;
constexpr unsigned char MainHeaderType = 2;

std::uint32_t Little16(const unsigned char* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }
std::uint32_t Little32(const unsigned char* p) {
  return Little16(p) | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// CRC-32 as ZIP and ARJ compute it (ISA-L's gzip CRC, continued from crc).
std::uint32_t Crc32(std::uint32_t crc, const unsigned char* bytes, std::size_t length) {
  return crc32_gzip_refl(crc, bytes, static_cast<std::uint64_t>(length));
}

// One header: raw gets its bytes from the id to the last extended header,
// basic the basic header alone; an empty basic header is the end mark.
bool ReadHeader(ArchiveReader& reader, std::string& raw, std::string& basic, std::string& reason) {
  std::array<unsigned char, 4> head{};
  std::array<unsigned char, MaxBasic + 4> bytes{};
  if (!ReadBytes(reader, head.data(), 4)) return (reason = "no end mark"), false;
  if (head[0] != Id0 || head[1] != Id1) return (reason = "no header where one should begin"), false;
  std::size_t size = Little16(head.data() + 2);
  raw.assign(reinterpret_cast<const char*>(head.data()), 4);
  basic.clear();
  if (size == 0) return true;
  if (size > MaxBasic || !ReadBytes(reader, bytes.data(), size + 4)) return (reason = "a header is cut short"), false;
  if (Crc32(0, bytes.data(), size) != Little32(bytes.data() + size)) return (reason = "a header fails its CRC"), false;
  raw.append(reinterpret_cast<const char*>(bytes.data()), size + 4);
  basic.assign(reinterpret_cast<const char*>(bytes.data()), size);
  for (;;) {  // extended headers, kept as they are
    if (!ReadBytes(reader, head.data(), 2)) return (reason = "a header is cut short"), false;
    std::size_t extra = Little16(head.data());
    raw.append(reinterpret_cast<const char*>(head.data()), 2);
    if (extra == 0) return true;
    std::string block(extra + 4, '\0');
    if (!ReadBytes(reader, block.data(), block.size())) return (reason = "a header is cut short"), false;
    raw += block;
  }
}

// The fixed part's length, checked against the basic header's.
std::size_t FixedLength(const std::string& basic) {
  std::size_t fixed = static_cast<unsigned char>(basic[0]);
  return fixed >= MinFixed && fixed < basic.size() ? fixed : 0;
}

bool ReadMainHeader(ArchiveReader& reader, std::string& start, std::string& reason) {
  std::string basic;
  if (!ReadHeader(reader, start, basic, reason)) return false;
  if (basic.empty() || FixedLength(basic) == 0 || static_cast<unsigned char>(basic[6]) != MainHeaderType)
    return (reason = "no main header"), false;
  return true;
}

const char* UnusableMember(const unsigned char* b) {
  if (b[4] & Garbled) return "is encrypted";
  if (b[4] & (Volume | Continued)) return "spans volumes";
  if (b[6] > 1) return "is not a file";  // 0 binary, 1 text; 3 directory, 4 label
  return nullptr;
}

int ReadArjMember(ArchiveReader& reader, MemberHeader& header, std::string& reason) {
  std::string basic;
  if (!ReadHeader(reader, header.Raw, basic, reason)) return -1;
  if (basic.empty()) return 0;
  std::size_t fixed = FixedLength(basic);
  if (fixed == 0 || basic.find('\0', fixed) == std::string::npos) return (reason = "a member header is malformed"), -1;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(basic.data());
  header.Name.assign(basic.data() + fixed, strnlen(basic.data() + fixed, basic.size() - fixed));
  header.DataSize = Little32(b + 12);
  header.OriginalSize = Little32(b + 16);
  header.Crc = Little32(b + 20);
  header.Unusable = UnusableMember(b);
  return 1;
}

// The basic header rebuilt around the new name (no path, so the name's
// position is 0), its size and CRC made anew; the extended headers follow.
std::string RenamedArj(const MemberHeader& header, std::string_view name) {
  const std::string& raw = header.Raw;
  std::size_t size = Little16(reinterpret_cast<const unsigned char*>(raw.data()) + 2);
  std::string basic = raw.substr(4, size);
  std::size_t fixed = FixedLength(basic);
  std::size_t nameEnd = basic.find('\0', fixed);
  std::string comment = basic.substr(nameEnd + 1);  // with its NUL
  if (comment.empty() || comment.back() != '\0') comment.push_back('\0');
  basic.resize(fixed);
  basic[24] = basic[25] = '\0';
  basic.append(name.data(), name.size());
  basic.push_back('\0');
  basic += comment;
  std::uint32_t crc = Crc32(0, reinterpret_cast<const unsigned char*>(basic.data()), basic.size());
  std::string out = {static_cast<char>(Id0), static_cast<char>(Id1), static_cast<char>(basic.size() & 0xFF),
                     static_cast<char>(basic.size() >> 8)};
  out += basic;
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((crc >> shift) & 0xFF));
  out += raw.substr(4 + size + 4);
  return out;
}

// arj loops for ever, at full speed and without a word, on an archive
// holding a member whose name begins with "..".
const char* ArjRefusedName(std::string_view name) {
  return name.substr(0, 2) == ".." ? "has a name that begins with \"..\"" : nullptr;
}

const ExternalFormat Arj = {
    "ARJ",
    "PACKET.ARJ",
    MaxBasic - MinFixed - 64,
    {"arj", "e", "-+", "-y", "-i", "PACKET.ARJ"},
    {"arj", "d", "-+", "-y", "-i", "PACKET.ARJ"},
    {"arj", "a", "-+", "-y", "-i", "PACKET.ARJ"},
    ReadMainHeader,
    ReadArjMember,
    RenamedArj,
    std::string_view("\x60\xEA\x00\x00", 4),
    Crc32,
    0,
    ArjRefusedName,
};

}  // namespace

bool ArjExtract(const ExtractRequest& request) { return ExternalExtract(Arj, request); }
bool ArjDelete(const ChangeRequest& request) { return ExternalDelete(Arj, request); }
bool ArjAdd(const ChangeRequest& request) { return ExternalAdd(Arj, request); }

// The directory of a ZIP packet read without libzip. The end record is
// sought over the last bytes of the file (it may be followed by a comment
// of up to 65535 bytes), the central directory read and each of its
// entries checked, then each entry's local header read and compared with
// it, as libzip's consistency checks compare them. Every check here is at
// least as strict as libzip's: what passes, libzip opens and reads to the
// same bytes; what does not is declined and left to libzip, so that a
// damaged or unusual packet gets libzip's report, word for word. Declined
// are: anything on more than one disk or with ZIP64 records, a directory
// that is not directly before the end record or does not fill its declared
// size with its declared count of entries, bytes after the end record
// other than its comment, encrypted members and methods other than stored
// and deflated, names that are empty, not ASCII or repeated, extra fields
// that do not parse or that libzip would read into the entry (ZIP64
// sizes, a Unicode path), and local headers that disagree with their entry
// or whose data would run into the directory. A local header's ZIP64 field
// is taken in two forms only: beside sizes of 0xFFFFFFFF (zip writing to a
// pipe), and beside sizes that fit, saying the same (Python's zipfile).
#include "zipdirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "archiver.h"
#include "ziparchive.h"

namespace {

constexpr std::size_t EndRecordLength = 22;
constexpr std::size_t LongestComment = 65535;
constexpr std::size_t Zip64LocatorLength = 20;
constexpr std::size_t CentralLength = 46;
constexpr std::size_t LocalLength = 30;
// A larger directory (some 60,000 members) is left to libzip rather than
// held here.
constexpr std::uint64_t LargestDirectory = 4 * 1024 * 1024;

constexpr std::uint16_t Encrypted = 1 << 0;
constexpr std::uint16_t DataDescriptor = 1 << 3;
constexpr std::uint16_t StrongEncryption = 1 << 6;
constexpr std::uint16_t Utf8Names = 1 << 11;
constexpr std::uint16_t MaskedHeaders = 1 << 13;

constexpr std::uint16_t Zip64Field = 0x0001;
constexpr std::uint16_t UnicodePathField = 0x7075;

constexpr std::uint32_t Unknown32 = 0xFFFFFFFF;
constexpr std::uint16_t Unknown16 = 0xFFFF;

std::uint16_t Get16(const unsigned char* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

std::uint32_t Get32(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

std::uint64_t Get64(const unsigned char* at) {
  return static_cast<std::uint64_t>(Get32(at)) | static_cast<std::uint64_t>(Get32(at + 4)) << 32;
}

bool HasSignature(const unsigned char* at, char kind, char number) {
  return at[0] == 'P' && at[1] == 'K' && at[2] == kind && at[3] == number;
}

// Reads exactly length bytes at offset; false on a failure or a short file.
bool ReadAt(int fd, std::uint64_t offset, unsigned char* into, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = pread(fd, into + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The last bytes of the file, where the end record and (for most packets)
// the whole directory lie.
struct TailBytes {
  std::array<unsigned char, Zip64LocatorLength + EndRecordLength + LongestComment> Bytes;
  std::size_t Length = 0;   // bytes of it read
  std::uint64_t Start = 0;  // the file offset of its first byte
};
TailBytes Tail;

// What the end record says.
struct EndRecord {
  std::uint64_t Offset = 0;  // of the record in the file
  std::uint16_t ThisDisk = 0, DirectoryDisk = 0;
  std::uint16_t EntriesHere = 0, Entries = 0;
  std::uint32_t DirectorySize = 0, DirectoryOffset = 0;
};

// Finds the end record: the one record signature in the tail whose
// comment ends exactly at the end of the file. None, or more than one (a
// comment holding a record of its own), declines.
bool FindEndRecord(std::uint64_t fileSize, EndRecord& end) {
  int found = 0;
  for (std::size_t at = 0; at + EndRecordLength <= Tail.Length; ++at) {
    const unsigned char* record = Tail.Bytes.data() + at;
    if (!HasSignature(record, 5, 6)) continue;
    if (Get16(record + 20) != Tail.Length - at - EndRecordLength) continue;
    ++found;
    end.Offset = Tail.Start + at;
    end.ThisDisk = Get16(record + 4);
    end.DirectoryDisk = Get16(record + 6);
    end.EntriesHere = Get16(record + 8);
    end.Entries = Get16(record + 10);
    end.DirectorySize = Get32(record + 12);
    end.DirectoryOffset = Get32(record + 16);
  }
  return found == 1 && end.Offset + EndRecordLength <= fileSize;
}

// One disk, no ZIP64 end records or markers, and a directory that lies
// directly before the end record and holds at least one entry.
bool EndRecordIsPlain(const EndRecord& end) {
  if (end.ThisDisk != 0 || end.DirectoryDisk != 0 || end.EntriesHere != end.Entries) return false;
  if (end.Entries == 0 || end.Entries == Unknown16) return false;
  if (end.DirectorySize == Unknown32 || end.DirectoryOffset == Unknown32) return false;
  if (end.DirectorySize > LargestDirectory) return false;
  if (static_cast<std::uint64_t>(end.DirectoryOffset) + end.DirectorySize != end.Offset) return false;
  std::uint64_t inTail = end.Offset - Tail.Start;
  return inTail < Zip64LocatorLength || !HasSignature(Tail.Bytes.data() + inTail - Zip64LocatorLength, 6, 7);
}

// What one central directory entry says.
struct CentralEntry {
  std::uint16_t Needed = 0, Flags = 0, Method = 0, Time = 0, Date = 0;
  std::uint32_t Crc = 0, CompressedSize = 0, Size = 0;
  std::uint16_t Disk = 0;
  std::uint32_t LocalOffset = 0;
  std::string_view Name;
  const unsigned char* Extra = nullptr;
  std::size_t ExtraLength = 0;
  std::string_view Comment;
  std::size_t Length = 0;  // of the whole entry in the directory
};

// Reads the entry at the start of left bytes of directory; false when
// there is no whole entry there.
bool ReadCentralEntry(const unsigned char* at, std::size_t left, CentralEntry& entry) {
  if (left < CentralLength || !HasSignature(at, 1, 2)) return false;
  entry.Needed = Get16(at + 6);
  entry.Flags = Get16(at + 8);
  entry.Method = Get16(at + 10);
  entry.Time = Get16(at + 12);
  entry.Date = Get16(at + 14);
  entry.Crc = Get32(at + 16);
  entry.CompressedSize = Get32(at + 20);
  entry.Size = Get32(at + 24);
  std::size_t nameLength = Get16(at + 28), extraLength = Get16(at + 30), commentLength = Get16(at + 32);
  entry.Disk = Get16(at + 34);
  entry.LocalOffset = Get32(at + 42);
  entry.Length = CentralLength + nameLength + extraLength + commentLength;
  if (entry.Length > left) return false;
  const char* text = reinterpret_cast<const char*>(at + CentralLength);
  entry.Name = std::string_view(text, nameLength);
  entry.Extra = at + CentralLength + nameLength;
  entry.ExtraLength = extraLength;
  entry.Comment = std::string_view(text + nameLength + extraLength, commentLength);
  return true;
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A name libzip hands back as it is stored: not empty, ASCII (no
// character set to guess or convert), and no NUL that would cut it short.
bool NameIsPlain(std::string_view name) {
  return !name.empty() && IsAscii(name) && name.find('\0') == std::string_view::npos;
}

// The extra fields, one after another, filling their length exactly. The
// Unicode path (which libzip would take for the name) declines; so does a
// ZIP64 field, unless zip64Sizes is given: it then receives the two sizes
// of a local header's one ZIP64 field of exactly 16 bytes, and false when
// there is no such field.
bool ExtraIsPlain(const unsigned char* extra, std::size_t length, std::array<std::uint64_t, 2>* zip64Sizes) {
  bool zip64Seen = false;
  std::size_t at = 0;
  while (at < length) {
    if (length - at < 4) return false;
    std::uint16_t id = Get16(extra + at);
    std::size_t size = Get16(extra + at + 2);
    if (length - at - 4 < size) return false;
    if (id == UnicodePathField) return false;
    if (id == Zip64Field) {
      if (zip64Sizes == nullptr || zip64Seen || size != 16) return false;
      (*zip64Sizes)[0] = Get64(extra + at + 4);
      (*zip64Sizes)[1] = Get64(extra + at + 12);
      zip64Seen = true;
    }
    at += 4 + size;
  }
  return zip64Sizes == nullptr || zip64Seen;
}

// An entry this reading can take: not encrypted, stored (whole, so that its
// data is its length) or deflated, on this disk, no ZIP64 markers, a plain
// name, a comment libzip takes as it is.
bool EntryIsPlain(const CentralEntry& entry) {
  if (entry.Flags & (Encrypted | StrongEncryption | MaskedHeaders)) return false;
  if (entry.Method == 0 && entry.CompressedSize != entry.Size) return false;
  if (entry.Method != 0 && entry.Method != 8) return false;
  if (entry.Disk != 0 || entry.CompressedSize == Unknown32 || entry.Size == Unknown32) return false;
  if (entry.LocalOffset == Unknown32) return false;
  if (!NameIsPlain(entry.Name)) return false;
  if ((entry.Flags & Utf8Names) && !IsAscii(entry.Comment)) return false;
  return ExtraIsPlain(entry.Extra, entry.ExtraLength, nullptr);
}

// What a local header says.
struct LocalHeader {
  std::uint16_t Needed = 0, Flags = 0, Method = 0, Time = 0, Date = 0;
  std::uint32_t Crc = 0;
  std::uint64_t CompressedSize = 0, Size = 0;
  std::size_t Length = 0;  // the header with its name and extra fields
};

// The local header read, ZIP64 sizes taken from its field as libzip takes
// them; false when it cannot be read or its extra fields decline.
bool ReadLocalHeader(int fd, const CentralEntry& entry, std::uint64_t directoryOffset, LocalHeader& local) {
  static std::array<unsigned char, LocalLength + 65535 + 65535> header;
  std::uint64_t offset = entry.LocalOffset;
  if (offset + LocalLength > directoryOffset || !ReadAt(fd, offset, header.data(), LocalLength)) return false;
  if (!HasSignature(header.data(), 3, 4)) return false;
  local.Needed = Get16(header.data() + 4);
  local.Flags = Get16(header.data() + 6);
  local.Method = Get16(header.data() + 8);
  local.Time = Get16(header.data() + 10);
  local.Date = Get16(header.data() + 12);
  local.Crc = Get32(header.data() + 14);
  local.CompressedSize = Get32(header.data() + 18);
  local.Size = Get32(header.data() + 22);
  std::size_t nameLength = Get16(header.data() + 26), extraLength = Get16(header.data() + 28);
  local.Length = LocalLength + nameLength + extraLength;
  if (nameLength != entry.Name.size() || offset + local.Length > directoryOffset) return false;
  if (!ReadAt(fd, offset + LocalLength, header.data() + LocalLength, nameLength + extraLength)) return false;
  if (entry.Name != std::string_view(reinterpret_cast<const char*>(header.data()) + LocalLength, nameLength))
    return false;
  const unsigned char* extra = header.data() + LocalLength + nameLength;
  bool zip64 = local.CompressedSize == Unknown32 || local.Size == Unknown32;
  if (!zip64) {
    if (ExtraIsPlain(extra, extraLength, nullptr)) return true;
    // A ZIP64 field beside sizes that fit (Python's zipfile writes one for
    // a member it was told might grow large): libzip reads the header's own
    // sizes then, and so does this, as long as the field says the same.
    std::array<std::uint64_t, 2> sizes{};
    return ExtraIsPlain(extra, extraLength, &sizes) && sizes[0] == local.Size && sizes[1] == local.CompressedSize;
  }
  // A header written before its sizes were known (zip writing to a pipe).
  std::array<std::uint64_t, 2> sizes{};
  if (local.CompressedSize != Unknown32 || local.Size != Unknown32) return false;
  if (!ExtraIsPlain(extra, extraLength, &sizes)) return false;
  local.Size = sizes[0];
  local.CompressedSize = sizes[1];
  return true;
}

// The local header agrees with its entry as libzip requires: no later
// version needed, the same method, time and name, and the same CRC and
// sizes unless the header leaves all three to a data descriptor.
bool LocalAgrees(const CentralEntry& entry, const LocalHeader& local) {
  if (local.Needed > entry.Needed || local.Method != entry.Method) return false;
  if (local.Time != entry.Time || local.Date != entry.Date) return false;
  if (local.Crc == entry.Crc && local.CompressedSize == entry.CompressedSize && local.Size == entry.Size) return true;
  return (local.Flags & DataDescriptor) && local.Crc == 0 && local.CompressedSize == 0 && local.Size == 0;
}

// The member's data lies wholly before the directory.
bool DataFits(const CentralEntry& entry, const LocalHeader& local, std::uint64_t directoryOffset) {
  return entry.LocalOffset + local.Length + static_cast<std::uint64_t>(entry.CompressedSize) <= directoryOffset;
}

// libzip refuses a packet in which two members have the same name.
bool NamesAreDistinct(std::vector<std::string_view>& names) {
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) == names.end();
}

// The directory's bytes: in the tail when it lies there, else read into
// held (it is at most LargestDirectory).
const unsigned char* DirectoryBytes(int fd, const EndRecord& end, std::vector<unsigned char>& held) {
  if (end.DirectoryOffset >= Tail.Start) return Tail.Bytes.data() + (end.DirectoryOffset - Tail.Start);
  held.resize(end.DirectorySize);
  return ReadAt(fd, end.DirectoryOffset, held.data(), held.size()) ? held.data() : nullptr;
}

// Checks every entry and its local header; the first entry named wanted
// (ignoring case) is described in member.
bool CheckEntries(int fd, const EndRecord& end, const unsigned char* directory, std::string_view wanted,
                  PlainMember& member) {
  std::vector<std::string_view> names;
  names.reserve(end.Entries);
  bool found = false;
  std::size_t at = 0;
  for (std::size_t index = 0; index < end.Entries; ++index) {
    CentralEntry entry;
    LocalHeader local;
    if (!ReadCentralEntry(directory + at, end.DirectorySize - at, entry) || !EntryIsPlain(entry)) return false;
    if (!ReadLocalHeader(fd, entry, end.DirectoryOffset, local) || !LocalAgrees(entry, local)) return false;
    if (!DataFits(entry, local, end.DirectoryOffset)) return false;
    names.push_back(entry.Name);
    if (!found && SameIgnoringCase(entry.Name, wanted)) {
      found = true;
      member.Index = index;
      member.Name = std::string(entry.Name);
      member.Data = RawMember{entry.Method == 8, entry.Size, entry.Crc};
      member.DataOffset = entry.LocalOffset + local.Length;
      member.CompressedSize = entry.CompressedSize;
    }
    at += entry.Length;
  }
  return found && at == end.DirectorySize && NamesAreDistinct(names);
}

// Copies the member's data from the packet into fd, reporting a failure.
bool CopyPlainMember(int packetFd, const PlainMember& member, int fd, const std::string& path,
                     std::string_view packet) {
  if (!CheckRoom(fd, member.Data.Size, member.Name, packet)) return false;
  RawSource source;
  source.Fd = packetFd;
  source.Left = member.CompressedSize;
  RawCopyResult result;
  if (lseek(packetFd, static_cast<off_t>(member.DataOffset), SEEK_SET) < 0)
    result = RawCopyResult{RawCopyOutcome::FileFailed, errno};
  else
    result = CopyRawMember(source, member.Data, fd);
  if (result.Outcome == RawCopyOutcome::Done) return true;
  ReportFailure(packet, RawCopyReason(result, member.Name, path, member.Data.Size));
  return false;
}

}  // namespace

bool FindPlainMember(int fd, std::string_view wanted, PlainMember& member) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
  if (fileSize < EndRecordLength) return false;
  Tail.Length = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, Tail.Bytes.size()));
  Tail.Start = fileSize - Tail.Length;
  if (!ReadAt(fd, Tail.Start, Tail.Bytes.data(), Tail.Length)) return false;
  EndRecord end;
  if (!FindEndRecord(fileSize, end) || !EndRecordIsPlain(end)) return false;
  std::vector<unsigned char> held;
  const unsigned char* directory = DirectoryBytes(fd, end, held);
  return directory != nullptr && CheckEntries(fd, end, directory, wanted, member);
}

PlainOutcome ExtractPlainMember(const ExtractRequest& request) {
  int packetFd = open(request.PacketPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (packetFd < 0) return PlainOutcome::Declined;
  PlainMember member;
  PlainOutcome outcome = PlainOutcome::Declined;
  if (FindPlainMember(packetFd, request.Wanted, member)) {
    bool ok = ExtractThroughTemporary(request.OutPath, request.Shown, request.Packet, [&](int fd) {
      return CopyPlainMember(packetFd, member, fd, request.OutPath, request.Packet);
    });
    outcome = ok ? PlainOutcome::Extracted : PlainOutcome::Failed;
  }
  close(packetFd);
  return outcome;
}

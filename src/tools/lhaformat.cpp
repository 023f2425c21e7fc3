// The LHA backend, read only, on liblhasa (Debian's liblhasa0: LHA alone,
// no further libraries). The headers are walked through a stream of our
// own over the packet's file, so that where each header begins is known;
// member names are kept as the bytes the archive stores, so that a name of
// any code page in another member stands in no one's way. The member is
// unpacked into a temporary file beside the output: never more than its
// declared size (the decoder stops there), refused before a byte is
// written when that size would not fit on the disk, and checked for its
// length and CRC-16 (ARC's routine) at the end. The rest of the archive's
// headers are read too, so that a damaged archive is reported even when
// the member itself is whole. A change is refused: there is no maintained LHA archiver in
// Debian to make one with.
#include <fcntl.h>
#include <lhasa.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "archiver.h"
#include "formats.h"
#include "packetfiles.h"

namespace {

// The packet's file as liblhasa reads it, with the position it has reached.
// liblhasa passes over the data of the member before at the start of the
// next header's read, so a header begins where the first read after the
// mark is set starts.
struct LhaFile {
  int Fd = -1;
  std::uint64_t Pos = 0;
  bool Marking = false;           // the next read starts a header
  std::uint64_t HeaderStart = 0;  // where the last header read (or the end mark) begins
};

int ReadLha(void* handle, void* bytes, std::size_t length) {
  auto* file = static_cast<LhaFile*>(handle);
  if (file->Marking) file->HeaderStart = file->Pos;
  file->Marking = false;
  ssize_t n = ReadFull(file->Fd, bytes, length);
  if (n < 0) return -1;
  file->Pos += static_cast<std::uint64_t>(n);
  return static_cast<int>(n);
}

int SkipLha(void* handle, std::size_t length) {
  auto* file = static_cast<LhaFile*>(handle);
  if (lseek(file->Fd, static_cast<off_t>(length), SEEK_CUR) < 0) return 0;
  file->Pos += length;
  return 1;
}

void CloseLha(void*) {}  // the file is closed by LhaExtract

const LHAInputStreamType LhaStreamType = {ReadLha, SkipLha, CloseLha};

std::uint32_t Little(const std::uint8_t* p, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | p[i];
  return value;
}

// The member's whole name as the header stores it, byte for byte: its
// directory part (if any) and its name. liblhasa's own fields are made
// from these, but end at a NUL byte (a name "A.DAT\0X" would be taken for
// "A.DAT") and lower-case a name of capitals. Levels 0 and 1 keep the name
// in the basic header; levels 1 to 3 may add name (type 1) and directory
// (type 2) extended headers, each followed by the size of the next one.
// A header liblhasa has read but whose bytes say otherwise is named as
// liblhasa names it.
std::string StoredName(const LHAFileHeader& header) {
  std::string fallback = header.path != nullptr ? header.path : "";
  if (header.filename != nullptr) fallback += header.filename;
  const std::uint8_t* raw = header.raw_data;
  std::size_t length = header.raw_data_len;
  if (raw == nullptr) return fallback;
  const char* bytes = reinterpret_cast<const char*>(raw);
  std::string directory, name;
  std::size_t next = 0, width = 2;  // where the first extended header's size lies, and its width
  if (header.header_level <= 1) {
    if (length < 22 || 22 + std::size_t{raw[21]} > length) return fallback;
    name.assign(bytes + 22, raw[21]);
    if (header.header_level == 0) return name;
    next = 22 + std::size_t{raw[21]} + 3;
  } else {
    width = header.header_level == 3 ? 4 : 2;
    next = header.header_level == 3 ? 28 : 24;
  }
  while (next + width <= length) {
    std::size_t size = Little(raw + next, width);
    if (size == 0) break;
    std::size_t at = next + width;
    if (size < 1 + width || at + size > length) return fallback;
    if (raw[at] == 1) name.assign(bytes + at + 1, size - 1 - width);
    if (raw[at] == 2) directory.assign(bytes + at + 1, size - 1 - width);
    next = at + size - width;
  }
  if (!directory.empty() && directory.back() != '\xFF') directory.push_back('\xFF');
  return directory + name;
}

bool IsFile(const LHAFileHeader& header) {
  return header.filename != nullptr && header.symlink_target == nullptr &&
         std::strcmp(header.compress_method, LHA_COMPRESS_TYPE_DIR) != 0;
}

// The headers as read one after the other.
struct LhaWalk {
  LhaFile File;
  LHAReader* Reader = nullptr;
};

// The next header, or null at the end of the headers. damaged tells an end
// that is not the archive's end mark (a 0 byte, or the end of the file).
LHAFileHeader* NextHeader(LhaWalk& walk, bool& damaged) {
  walk.File.Marking = true;
  walk.File.HeaderStart = walk.File.Pos;
  LHAFileHeader* header = lha_reader_next_file(walk.Reader);
  walk.File.Marking = false;
  if (header != nullptr) return header;
  unsigned char mark = 0;
  ssize_t n = pread(walk.File.Fd, &mark, 1, static_cast<off_t>(walk.File.HeaderStart));
  damaged = n < 0 || (n == 1 && mark != 0);
  return nullptr;
}

void ReportDamagedArchive(std::string_view packet) {
  ReportFailure(packet, "damaged or truncated LHA archive (a header is damaged or cut short)");
}

// Moves to the first member whose name matches wanted; 1 found, 0 none, -1 failed (reported).
int FindLhaMember(LhaWalk& walk, std::string_view wanted, std::string_view packet, LHAFileHeader*& found) {
  for (;;) {
    bool damaged = false;
    LHAFileHeader* header = NextHeader(walk, damaged);
    if (header == nullptr) {
      if (damaged) ReportDamagedArchive(packet);
      return damaged ? -1 : 0;
    }
    if (IsFile(*header) && SameIgnoringCase(StoredName(*header), wanted)) {
      found = header;
      return 1;
    }
  }
}

// Unpacks the current member into fd, checking its length and CRC-16;
// reports a damaged member or a failed write.
bool UnpackLhaMember(LhaWalk& walk, const LHAFileHeader& header, int fd, const std::string& path,
                     std::string_view packet) {
  std::string name = StoredName(header);
  if (lha_decoder_for_name(const_cast<char*>(header.compress_method)) == nullptr) {
    ReportFailure(packet, "member " + name + " is packed with the unknown method " + header.compress_method +
                              " (LHA archive)");
    return false;
  }
  if (!CheckRoom(fd, header.length, name, packet)) return false;
  static std::array<unsigned char, 65536> buffer;
  std::uint64_t total = 0;
  std::uint32_t crc = 0;
  for (;;) {
    std::size_t n = lha_reader_read(walk.Reader, buffer.data(), buffer.size());
    if (n == 0) break;
    total += n;
    if (total > header.length) {
      ReportFailure(packet, "damaged member " + name + ": more data than its declared " +
                                std::to_string(header.length) + " bytes (LHA archive)");
      return false;
    }
    crc = Crc16(crc, buffer.data(), n);
    if (!WriteAll(fd, buffer.data(), n)) {
      ReportFailure(packet, "cannot write " + path + ": " + SystemReason(errno));
      return false;
    }
  }
  const char* fault = total != header.length ? "wrong length" : crc != header.crc ? "CRC error" : nullptr;
  if (fault == nullptr) return true;
  ReportFailure(packet, "damaged member " + name + ": " + fault + " (LHA archive)");
  return false;
}

// Reads the headers after the member to the end of the archive.
bool CheckRestOfArchive(LhaWalk& walk, std::string_view packet) {
  bool damaged = false;
  while (NextHeader(walk, damaged) != nullptr) {
  }
  if (damaged) ReportDamagedArchive(packet);
  return !damaged;
}

bool UnpackToTemp(LhaWalk& walk, const ExtractRequest& request, std::string& temp) {
  LHAFileHeader* header = nullptr;
  int found = FindLhaMember(walk, request.Wanted, request.Packet, header);
  if (found == 0) ReportFailure(request.Packet, "no member " + std::string(request.Wanted));
  if (found <= 0) return false;
  temp = request.OutPath + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    ReportFailure(request.Packet, "cannot write " + request.OutPath + ": " + SystemReason(errno));
    temp.clear();
    return false;
  }
  bool ok = UnpackLhaMember(walk, *header, fd, request.OutPath, request.Packet);
  close(fd);
  return ok && CheckRestOfArchive(walk, request.Packet);
}

}  // namespace

bool LhaExtract(const ExtractRequest& request) {
  struct stat st;
  if (stat(request.OutPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    ReportFailure(request.Packet, "cannot write " + request.OutPath + ": not a regular file");
    return false;
  }
  LhaWalk walk;
  walk.File.Fd = open(request.PacketPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (walk.File.Fd < 0) {
    ReportFailure(request.Packet, "cannot read the packet: " + SystemReason(errno));
    return false;
  }
  LHAInputStream* stream = lha_input_stream_new(&LhaStreamType, &walk.File);
  walk.Reader = stream != nullptr ? lha_reader_new(stream) : nullptr;
  std::string temp;
  bool ok = walk.Reader != nullptr;
  if (!ok) ReportFailure(request.Packet, "cannot read the packet: " + SystemReason(ENOMEM));
  if (ok) ok = UnpackToTemp(walk, request, temp);
  if (walk.Reader != nullptr) lha_reader_free(walk.Reader);
  if (stream != nullptr) lha_input_stream_free(stream);
  close(walk.File.Fd);
  if (ok) ok = PlaceExtracted(temp, request.OutPath, request.Shown, request.Packet);
  if (!ok && !temp.empty()) unlink(temp.c_str());
  return ok;
}

bool LhaChange(const ChangeRequest& request) {
  ReportFailure(request.Packet, "is an LHA archive; LHA packets can be read but not changed");
  return false;
}

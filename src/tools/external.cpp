// The ARC/ARJ engine (external.h): scanning and validating an archive,
// copies with members renamed, running the program on the copy, and the
// checks of what it made.
#include "external.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "archiver.h"

namespace {

constexpr std::size_t Slots = 1000;  // ZIBDEL.000 to ZIBDEL.999, likewise ZIBADD
constexpr const char* UnpackedName = "MEMBER.DAT";

// What a walk over a whole archive found.
struct Scan {
  std::string Start;
  std::uint64_t Members = 0;
  std::uint64_t Matches = 0;
  MemberHeader First;  // the first member whose name matched
  std::string Refused;       // the first member the program cannot be handed, and why
  std::string RefusedWhy;
  std::array<bool, Slots> DeleteTaken{};
  std::array<bool, Slots> AddTaken{};
};

// Marks the slot when name's last component is one of our own names.
void NoteOwnName(Scan& scan, std::string_view name) {
  std::string_view last = LastComponent(name);
  if (last.size() != 10 || last[6] != '.') return;
  unsigned slot = 0;
  for (char c : last.substr(7)) {
    if (c < '0' || c > '9') return;
    slot = slot * 10 + static_cast<unsigned>(c - '0');
  }
  if (SameIgnoringCase(last.substr(0, 6), "ZIBDEL")) scan.DeleteTaken[slot] = true;
  if (SameIgnoringCase(last.substr(0, 6), "ZIBADD")) scan.AddTaken[slot] = true;
}

// The first of our names of the stem that no member has; "" when all are taken.
std::string FreeName(const char* stem, const std::array<bool, Slots>& taken) {
  for (std::size_t slot = 0; slot < Slots; ++slot) {
    if (taken[slot]) continue;
    std::array<char, 16> name;
    std::snprintf(name.data(), name.size(), "%s.%03zu", stem, slot);
    return name.data();
  }
  return "";
}

// Our names are all taken only in an archive made to defeat them.
bool HaveNames(const std::string& marker, const std::string& added, std::string_view packet) {
  if (!marker.empty() && !added.empty()) return true;
  ReportFailure(packet, "cannot change the packet: it holds a thousand members named like the working names");
  return false;
}

bool OpenArchive(const std::string& path, ArchiveReader& reader, std::string_view packet) {
  reader.Fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (reader.Fd < 0 || fstat(reader.Fd, &st) != 0) {
    ReportFailure(packet, "cannot read the packet: " + SystemReason(errno));
    if (reader.Fd >= 0) close(reader.Fd);
    reader.Fd = -1;
    return false;
  }
  reader.Size = static_cast<std::uint64_t>(st.st_size);
  reader.Pos = 0;
  return true;
}

// Walks the whole archive at path, validating every header and that every
// member's packed bytes lie inside the file, and counts the members whose
// name matches wanted ignoring case.
bool ScanArchive(const ExternalFormat& format, const std::string& path, std::string_view wanted, Scan& scan,
                 std::string_view packet) {
  ArchiveReader reader;
  if (!OpenArchive(path, reader, packet)) return false;
  std::string reason;
  int got = format.ReadStart(reader, scan.Start, reason) ? 1 : -1;
  MemberHeader header;
  while (got > 0 && (got = format.ReadMember(reader, header, reason)) > 0) {
    if (header.DataSize > reader.Size - reader.Pos) {
      reason = "member " + header.Name + " is cut short";
      got = -1;
      break;
    }
    reader.Pos += header.DataSize;
    ++scan.Members;
    NoteOwnName(scan, header.Name);
    if (const char* why = format.RefusedName(header.Name); why != nullptr && scan.Refused.empty()) {
      scan.Refused = header.Name;
      scan.RefusedWhy = why;
    }
    if (SameIgnoringCase(header.Name, wanted) && scan.Matches++ == 0) scan.First = header;
  }
  close(reader.Fd);
  if (got < 0) ReportFailure(packet, "damaged or truncated " + std::string(format.Name) + " archive (" + reason + ")");
  return got == 0;
}

// Copies length bytes from the reader's position to fd: within the kernel
// (copy_file_range, no pass through a buffer here) as far as it will, the
// rest read and written.
bool CopyData(ArchiveReader& reader, std::uint64_t length, int fd) {
  while (length > 0) {
    off_t from = static_cast<off_t>(reader.Pos);
    std::size_t most = length < (std::uint64_t{1} << 30) ? static_cast<std::size_t>(length) : std::size_t{1} << 30;
    ssize_t n = copy_file_range(reader.Fd, &from, fd, nullptr, most, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // not here (another file system, an old kernel) or the file ends: the reads tell
    reader.Pos += static_cast<std::uint64_t>(n);
    length -= static_cast<std::uint64_t>(n);
  }
  static std::array<char, 65536> buffer;
  while (length > 0) {
    std::size_t chunk = length < buffer.size() ? static_cast<std::size_t>(length) : buffer.size();
    if (!ReadBytes(reader, buffer.data(), chunk) || !WriteAll(fd, buffer.data(), chunk)) return false;
    length -= chunk;
  }
  return true;
}

// How a copy treats the members whose name matches From ignoring case:
// they get the name To; with OnlyFirst the copy holds the first of them alone.
struct CopyRule {
  std::string_view From;
  std::string_view To;
  bool OnlyFirst = false;
};

// Writes the members of the archive at path to fd as the rule says. The
// archive has been scanned, so a read that fails now is a read error.
bool CopyMembers(const ExternalFormat& format, const std::string& path, const CopyRule& rule, int fd) {
  ArchiveReader reader;
  reader.Fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (reader.Fd < 0 || fstat(reader.Fd, &st) != 0) return false;
  reader.Size = static_cast<std::uint64_t>(st.st_size);
  std::string start, reason;
  bool ok = format.ReadStart(reader, start, reason) && WriteAll(fd, start.data(), start.size());
  MemberHeader header;
  int got = 1;
  while (ok && (got = format.ReadMember(reader, header, reason)) > 0) {
    if (header.DataSize > reader.Size - reader.Pos) {  // changed since it was scanned
      got = -1;
      break;
    }
    bool match = SameIgnoringCase(header.Name, rule.From);
    if (!match && rule.OnlyFirst) {
      reader.Pos += header.DataSize;
      continue;
    }
    std::string raw = match ? format.Renamed(header, rule.To) : header.Raw;
    ok = WriteAll(fd, raw.data(), raw.size()) && CopyData(reader, header.DataSize, fd);
    if (match && rule.OnlyFirst) break;
  }
  int saved = got < 0 ? EIO : errno;
  close(reader.Fd);
  errno = saved;
  return ok && got >= 0 && WriteAll(fd, format.EndMark.data(), format.EndMark.size());
}

// Writes a new archive at to: the archive at from copied by the rule, or
// (from empty) an archive with no members that begins with start.
bool WriteArchive(const ExternalFormat& format, const std::string& from, const std::string& start,
                  const CopyRule& rule, const std::string& to, std::string_view packet, std::string_view what) {
  int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && fchmod(fd, S_IRUSR | S_IWUSR) == 0;  // readable whatever the umask
  if (ok && from.empty()) {
    ok = WriteAll(fd, start.data(), start.size()) && WriteAll(fd, format.EndMark.data(), format.EndMark.size());
  } else if (ok) {
    ok = CopyMembers(format, from, rule, fd);
  }
  int error = errno;
  if (fd >= 0 && close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) ReportFailure(packet, "cannot write " + std::string(what) + ": " + SystemReason(error));
  return ok;
}

// The size and CRC of the open file's bytes from its start, copied to
// copyFd as well unless that is -1.
bool SizeAndCrc(const ExternalFormat& format, int fd, int copyFd, std::uint64_t& size, std::uint32_t& crc) {
  static std::array<unsigned char, 65536> buffer;
  size = 0;
  crc = 0;
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  for (;;) {
    ssize_t n = ReadFull(fd, buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) return true;
    std::size_t length = static_cast<std::size_t>(n);
    crc = format.Crc(crc, buffer.data(), length);
    size += length;
    if (copyFd >= 0 && !WriteAll(copyFd, buffer.data(), length)) return false;
  }
}

// Checks the file the program unpacked against the member's header.
bool CheckUnpacked(const ExternalFormat& format, const std::string& path, const MemberHeader& header,
                   std::string_view packet) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  bool read = fd >= 0 && SizeAndCrc(format, fd, -1, size, crc);
  if (fd >= 0) close(fd);
  const char* fault = !read ? "nothing unpacked" : size != header.OriginalSize ? "wrong length" : "CRC mismatch";
  if (read && size == header.OriginalSize && crc == header.Crc) return true;
  ReportFailure(packet, "damaged member " + header.Name + ": " + fault + " (" + format.Name + " archive)");
  return false;
}

// The program restores the mode the archive records, which may leave its
// owner unable to read the file (mode 000): the owner gets read and write.
// Only a plain file is touched; anything else fails the check that follows.
void MakeReadable(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    chmod(path.c_str(), (st.st_mode & 07777) | S_IRUSR | S_IWUSR);
}

// Room in the working directory for the member's copy and its unpacked bytes.
bool HasRoom(const std::string& work, const MemberHeader& header, std::string_view packet) {
  int fd = open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;  // the writes that follow report what is wrong
  bool ok = CheckRoom(fd, header.DataSize + header.OriginalSize, header.Name, packet);
  close(fd);
  return ok;
}

std::string ProgramName(const ExternalFormat& format) { return format.Extract[0]; }

// Copies the file to add into the working directory under name, keeping
// its modification time and mode; size and crc describe its bytes.
bool StageFile(const ExternalFormat& format, const ChangeRequest& request, const std::string& path,
               std::uint64_t& size, std::uint32_t& crc) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && SizeAndCrc(format, request.AddFd, fd, size, crc);
  int error = errno;
  struct stat st;
  if (ok && fstat(request.AddFd, &st) == 0) {  // what the program stores of the file
    std::array<timespec, 2> times = {st.st_atim, st.st_mtim};
    futimens(fd, times.data());
    fchmod(fd, st.st_mode & 07777);
  }
  if (fd >= 0) close(fd);
  if (!ok) ReportFailure(request.Packet, "cannot read " + std::string(request.AddName) + ": " + SystemReason(error));
  return ok;
}

// A change hands the program the whole archive: one that holds a member it
// cannot be handed is refused before it runs, the packet as it was.
bool CanHandOver(const ExternalFormat& format, const Scan& scan, std::string_view packet) {
  if (scan.Refused.empty()) return true;
  ReportFailure(packet, "cannot change the packet: member " + scan.Refused + " " + scan.RefusedWhy + ", which " +
                            ProgramName(format) + " cannot handle");
  return false;
}

// ScanArchive, and a member named wanted must be among them.
bool ScanForMember(const ExternalFormat& format, const std::string& path, std::string_view wanted, Scan& scan,
                   std::string_view packet) {
  if (!ScanArchive(format, path, wanted, scan, packet)) return false;
  if (scan.Matches != 0) return true;
  ReportFailure(packet, "no member " + std::string(wanted));
  return false;
}

}  // namespace

bool ReadBytes(ArchiveReader& reader, void* bytes, std::size_t length) {
  if (length > reader.Size - reader.Pos) return false;
  char* out = static_cast<char*>(bytes);
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = pread(reader.Fd, out + done, length - done, static_cast<off_t>(reader.Pos + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  reader.Pos += length;
  return true;
}

bool ExternalExtract(const ExternalFormat& format, const ExtractRequest& request) {
  Scan scan;
  if (!ScanForMember(format, request.PacketPath, request.Wanted, scan, request.Packet)) return false;
  if (scan.First.Unusable != nullptr) {
    ReportFailure(request.Packet, "member " + scan.First.Name + " " + scan.First.Unusable);
    return false;
  }
  struct stat st;
  if (stat(request.OutPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // Renaming over a directory, a device or a pipe would replace it.
    ReportFailure(request.Packet, "cannot write " + request.OutPath + ": not a regular file");
    return false;
  }
  std::string work;
  if (!MakeWorkDir(request.OutPath, request.Packet, request.OutPath, work)) return false;
  std::string copy = work + "/" + format.PacketFile;
  std::string unpacked = work + "/" + UnpackedName;
  // The program may write the member's declared size and not a byte more.
  bool ok = HasRoom(work, scan.First, request.Packet) &&
            WriteArchive(format, request.PacketPath, "", {request.Wanted, UnpackedName, true}, copy,
                         request.Packet, request.OutPath) &&
            RunTool(format.Extract, "", work, request.Packet, "unpacking " + scan.First.Name,
                    scan.First.OriginalSize);
  if (ok) MakeReadable(unpacked);
  ok = ok && CheckUnpacked(format, unpacked, scan.First, request.Packet) &&
       PlaceExtracted(unpacked, request.OutPath, request.Shown, request.Packet);
  RemoveWorkDir(work);
  return ok;
}

bool ExternalDelete(const ExternalFormat& format, const ChangeRequest& request) {
  Scan scan;
  if (!ScanForMember(format, request.Target, request.Wanted, scan, request.Packet) ||
      !CanHandOver(format, scan, request.Packet))
    return false;
  if (scan.Matches == scan.Members)  // the programs delete an archive left empty
    return WriteArchive(format, "", scan.Start, {}, request.Result, request.Packet, "the changed packet");
  std::string marker = FreeName("ZIBDEL", scan.DeleteTaken);
  if (!HaveNames(marker, marker, request.Packet)) return false;
  std::string copy = request.Work + "/" + format.PacketFile;
  if (!WriteArchive(format, request.Target, "", {request.Wanted, marker}, copy, request.Packet,
                    "the changed packet") ||
      !RunTool(format.Delete, marker, request.Work, request.Packet, "deleting " + std::string(request.Wanted)))
    return false;
  Scan after;
  if (!ScanArchive(format, copy, marker, after, request.Packet)) return false;
  if (after.Matches != 0 || after.Members != scan.Members - scan.Matches) {
    ReportFailure(request.Packet, ProgramName(format) + " did not delete " + std::string(request.Wanted));
    return false;
  }
  if (rename(copy.c_str(), request.Result.c_str()) == 0) return true;
  ReportFailure(request.Packet, "cannot write the changed packet: " + SystemReason(errno));
  return false;
}

bool ExternalAdd(const ExternalFormat& format, const ChangeRequest& request) {
  if (request.Wanted.size() > format.MaxName) {
    ReportFailure(request.Packet, "cannot add " + std::string(request.Wanted) + ": an " + format.Name +
                                      " archive stores names of at most " + std::to_string(format.MaxName) +
                                      " characters");
    return false;
  }
  Scan scan;
  if (!ScanArchive(format, request.Target, request.Wanted, scan, request.Packet) ||
      !CanHandOver(format, scan, request.Packet))
    return false;
  std::string marker = FreeName("ZIBDEL", scan.DeleteTaken);
  std::string added = FreeName("ZIBADD", scan.AddTaken);
  if (!HaveNames(marker, added, request.Packet)) return false;
  std::string copy = request.Work + "/" + format.PacketFile;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  if (!StageFile(format, request, request.Work + "/" + added, size, crc)) return false;
  bool emptied = scan.Matches == scan.Members;  // written empty rather than deleted
  if (!WriteArchive(format, emptied ? "" : request.Target, scan.Start, {request.Wanted, marker}, copy,
                    request.Packet, "the changed packet") ||
      (scan.Matches > 0 && !emptied &&
       !RunTool(format.Delete, marker, request.Work, request.Packet, "deleting " + std::string(request.Wanted))) ||
      !RunTool(format.Add, added, request.Work, request.Packet, "adding " + std::string(request.Wanted)))
    return false;
  Scan after;
  if (!ScanArchive(format, copy, added, after, request.Packet)) return false;
  if (after.Matches != 1 || after.First.OriginalSize != size || after.First.Crc != crc ||
      after.Members != scan.Members - scan.Matches + 1) {
    ReportFailure(request.Packet, ProgramName(format) + " did not add " + std::string(request.Wanted) + " whole");
    return false;
  }
  return WriteArchive(format, copy, "", {added, request.Wanted}, request.Result, request.Packet,
                      "the changed packet");
}

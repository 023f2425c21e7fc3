// The ZIP routines of pkxarc and pkarc on libzip: opening a packet with a
// reason a user can act on when it is missing or damaged, member look-up
// ignoring case, extraction through a temporary file, and the atomic write
// of a changed packet. A member's stored name is only ever compared, never
// used as a path.
#include "ziparchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "packetfiles.h"
#include "platform/platform.h"
#include "zipinflate.h"

namespace {

// The text of a libzip error, the disk-full case said plainly.
std::string ZipReason(zip_error_t* error) {
  if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) == ENOSPC)
    return "disk full (" + std::string(zip_error_strerror(error)) + ")";
  return zip_error_strerror(error);
}

// A packet that starts like a ZIP but that libzip cannot read is damaged:
// most often cut short, so that the central directory at its end is gone.
std::string OpenFailureReason(int code) {
  switch (code) {
    case ZIP_ER_NOZIP: return "damaged or truncated ZIP archive (no central directory found)";
    case ZIP_ER_INCONS: return "damaged ZIP archive (its directory and contents disagree)";
    default: return "cannot open the ZIP archive: " + ZipCodeReason(code);
  }
}

// Members that have not been deleted in this run.
zip_int64_t LiveMembers(zip_t* archive) {
  zip_int64_t live = 0;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i)
    if (zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW) != nullptr) ++live;
  return live;
}

// Refuses a member that would not fit on the file system that fd lies on
// (CheckRoom); one whose size the archive does not give is let be.
bool CheckZipRoom(int fd, const zip_stat_t& st, const std::string& member, std::string_view packet) {
  return !(st.valid & ZIP_STAT_SIZE) || CheckRoom(fd, st.size, member, packet);
}

// Copies the member through libzip's own decompression (methods other than
// stored and deflated), stopping at the first byte past its declared size.
bool CopyThroughLibzip(zip_t* archive, zip_int64_t index, const zip_stat_t& st, int fd, const std::string& member,
                       const std::string& path, std::string_view packet) {
  zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) {
    ReportFailure(packet, "cannot read member " + member + ": " + ZipReason(zip_get_error(archive)));
    return false;
  }
  static std::array<char, 65536> buffer;
  zip_uint64_t total = 0;
  std::string reason;
  for (;;) {
    zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      reason = "damaged member " + member + ": " + ZipReason(zip_file_get_error(file));
    } else if ((st.valid & ZIP_STAT_SIZE) && static_cast<zip_uint64_t>(n) > st.size - total) {
      reason = RawCopyReason({RawCopyOutcome::TooLong, 0}, member, path, st.size);
    } else if (!WriteAll(fd, buffer.data(), static_cast<std::size_t>(n))) {
      reason = "cannot write " + path + ": " + SystemReason(errno);
    }
    if (!reason.empty()) break;
    total += static_cast<zip_uint64_t>(n);
  }
  int closed = zip_fclose(file);
  if (reason.empty() && (closed != 0 || ((st.valid & ZIP_STAT_SIZE) && total != st.size)))
    reason = "damaged member " + member + ": " +
             (closed != 0 ? ZipCodeReason(closed) : std::string("wrong length"));
  if (!reason.empty()) ReportFailure(packet, reason);
  return reason.empty();
}

// Copies the member into the open file fd; reports and returns false on a
// read, check or write failure. Stored and deflated members go the raw way.
bool CopyMember(zip_t* archive, zip_int64_t index, int fd, const std::string& path,
                std::string_view packet) {
  std::string member = zip_get_name(archive, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
    ReportFailure(packet, "cannot read member " + member + ": " + ZipReason(zip_get_error(archive)));
    return false;
  }
  if (!CheckZipRoom(fd, st, member, packet)) return false;
  if (!CanCopyRaw(st)) return CopyThroughLibzip(archive, index, st, fd, member, path, packet);
  zip_file_t* raw = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), ZIP_FL_COMPRESSED);
  if (raw == nullptr) {
    ReportFailure(packet, "cannot read member " + member + ": " + ZipReason(zip_get_error(archive)));
    return false;
  }
  RawSource source;
  source.Raw = raw;
  RawCopyResult result = CopyRawMember(source, RawMemberOf(st), fd);
  zip_fclose(raw);
  if (result.Outcome == RawCopyOutcome::Done) return true;
  ReportFailure(packet, RawCopyReason(result, member, path, st.size));
  return false;
}

// Writes an empty ZIP archive (its end record alone) over path, atomically
// and keeping the packet's permissions. libzip would delete the file
// instead, and a packet that vanished would lose its permissions and would
// turn a later add into a create.
bool WriteEmptyArchive(const std::string& path, std::string_view packet) {
  static const char endRecord[22] = {'P', 'K', 5, 6};
  struct stat st;
  mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : CreationMode();
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    ReportFailure(packet, "cannot write the changed packet: " + SystemReason(errno));
    return false;
  }
  int error = 0;
  if (fchmod(fd, mode) != 0 || !WriteAll(fd, endRecord, sizeof endRecord)) error = errno;
  if (!FinishFile(fd) && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ReportFailure(packet, "cannot write the changed packet: " + SystemReason(error));
    unlink(temp.c_str());
  }
  return error == 0;
}

}  // namespace

zip_t* OpenPacket(const std::string& path, std::string_view packet, PacketAccess access) {
  struct stat st;
  bool exists = stat(path.c_str(), &st) == 0;
  if (!exists && access != PacketAccess::ChangeOrCreate) {
    ReportFailure(packet, "no such packet");
    return nullptr;
  }
  int flags = ZIP_CHECKCONS;
  if (access == PacketAccess::Read) flags |= ZIP_RDONLY;
  if (access == PacketAccess::ChangeOrCreate) flags |= ZIP_CREATE;
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), flags, &code);
  if (archive == nullptr) ReportFailure(packet, OpenFailureReason(code));
  return archive;
}

zip_int64_t FindMember(zip_t* archive, std::string_view name, zip_int64_t from) {
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = from; i < count; ++i) {
    const char* stored = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (stored != nullptr && SameIgnoringCase(stored, name)) return i;
  }
  return -1;
}

bool ExtractThroughTemporary(const std::string& path, std::string_view shown, std::string_view packet,
                             const std::function<bool(int fd)>& copy) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // Renaming over a directory, a device or a pipe would replace it.
    ReportFailure(packet, "cannot write " + path + ": not a regular file");
    return false;
  }
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    ReportFailure(packet, "cannot write " + path + ": " + SystemReason(errno));
    return false;
  }
  bool ok = copy(fd);
  if (close(fd) != 0 && ok) {
    ReportFailure(packet, "cannot write " + path + ": " + SystemReason(errno));
    ok = false;
  }
  if (ok) ok = PlaceExtracted(temp, path, shown, packet);
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool ExtractMemberTo(zip_t* archive, zip_int64_t index, const std::string& path, std::string_view shown,
                     std::string_view packet) {
  return ExtractThroughTemporary(path, shown, packet,
                                 [&](int fd) { return CopyMember(archive, index, fd, path, packet); });
}

bool CommitPacket(zip_t* archive, const std::string& path, std::string_view packet) {
  if (LiveMembers(archive) == 0) {
    zip_discard(archive);
    return WriteEmptyArchive(path, packet);
  }
  // zip_close writes the whole archive to a temporary file beside the
  // packet, with the packet's mode, and renames it into place; on failure
  // it removes the temporary file and the packet is untouched.
  if (zip_close(archive) == 0) return true;
  ReportFailure(packet, "cannot write the changed packet: " + ZipReason(zip_get_error(archive)));
  zip_discard(archive);
  return false;
}

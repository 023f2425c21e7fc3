// The LHA backend, read only, on libarchive: the member is unpacked
// in-process (libarchive checks its CRC-16) into a temporary file beside
// the output, and the rest of the archive's headers are read too, so that a
// damaged archive is reported even when the member itself is whole. A
// change is refused: there is no maintained LHA archiver in Debian to make
// one with.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "archiver.h"
#include "formats.h"

namespace {

std::string LhaReason(archive* reader) {
  const char* text = archive_error_string(reader);
  return "damaged or truncated LHA archive (" + std::string(text != nullptr ? text : "unreadable") + ")";
}

// Moves to the first member whose name matches wanted; 1 found, 0 none, -1 failed (reported).
int FindLhaMember(archive* reader, std::string_view wanted, std::string_view packet, std::string& name) {
  archive_entry* entry = nullptr;
  for (;;) {
    int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) return 0;
    if (status < ARCHIVE_WARN) {
      ReportFailure(packet, LhaReason(reader));
      return -1;
    }
    const char* stored = archive_entry_pathname(entry);
    if (stored != nullptr && archive_entry_filetype(entry) == AE_IFREG && SameIgnoringCase(stored, wanted)) {
      name = stored;
      return 1;
    }
  }
}

// Unpacks the current member into fd; reports a damaged member or a failed write.
bool UnpackLhaMember(archive* reader, int fd, const std::string& name, const std::string& path,
                     std::string_view packet) {
  static std::array<char, 65536> buffer;
  for (;;) {
    la_ssize_t n = archive_read_data(reader, buffer.data(), buffer.size());
    if (n == 0) return true;
    if (n < 0) {
      const char* text = archive_error_string(reader);
      ReportFailure(packet, "damaged member " + name + ": " + (text != nullptr ? text : "unreadable") + " (LHA archive)");
      return false;
    }
    if (!WriteAll(fd, buffer.data(), static_cast<std::size_t>(n))) {
      ReportFailure(packet, "cannot write " + path + ": " + SystemReason(errno));
      return false;
    }
  }
}

// Reads the headers after the member to the end of the archive.
bool CheckRestOfArchive(archive* reader, std::string_view packet) {
  archive_entry* entry = nullptr;
  for (;;) {
    int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) return true;
    if (status < ARCHIVE_WARN) {
      ReportFailure(packet, LhaReason(reader));
      return false;
    }
  }
}

bool UnpackToTemp(archive* reader, const ExtractRequest& request, std::string& temp) {
  std::string name;
  int found = FindLhaMember(reader, request.Wanted, request.Packet, name);
  if (found == 0) ReportFailure(request.Packet, "no member " + std::string(request.Wanted));
  if (found <= 0) return false;
  temp = request.OutPath + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    ReportFailure(request.Packet, "cannot write " + request.OutPath + ": " + SystemReason(errno));
    temp.clear();
    return false;
  }
  bool ok = UnpackLhaMember(reader, fd, name, request.OutPath, request.Packet);
  close(fd);
  return ok && CheckRestOfArchive(reader, request.Packet);
}

}  // namespace

bool LhaExtract(const ExtractRequest& request) {
  struct stat st;
  if (stat(request.OutPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    ReportFailure(request.Packet, "cannot write " + request.OutPath + ": not a regular file");
    return false;
  }
  archive* reader = archive_read_new();
  archive_read_support_format_lha(reader);
  std::string temp;
  bool ok = archive_read_open_filename(reader, request.PacketPath.c_str(), 65536) == ARCHIVE_OK;
  if (!ok) ReportFailure(request.Packet, LhaReason(reader));
  if (ok) ok = UnpackToTemp(reader, request, temp);
  archive_read_free(reader);
  if (ok) ok = PlaceFile(temp, request.OutPath, CreationMode(), request.Packet, request.OutPath);
  if (!ok && !temp.empty()) unlink(temp.c_str());
  return ok;
}

bool LhaChange(const ChangeRequest& request) {
  ReportFailure(request.Packet, "is an LHA archive; LHA packets can be read but not changed");
  return false;
}

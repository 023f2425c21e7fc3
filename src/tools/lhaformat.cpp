// The LHA backend, read only, on libarchive: the member is unpacked
// in-process (libarchive checks its CRC-16) into a temporary file beside
// the output, and the rest of the archive's headers are read too, so that a
// damaged archive is reported even when the member itself is whole. A
// change is refused: there is no maintained LHA archiver in Debian to make
// one with. libarchive (and the dozen libraries it brings, ICU and libxml2
// among them) is loaded only when an LHA packet is read, so that a ZIP
// extraction does not pay their memory and start-up.
#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "archiver.h"
#include "formats.h"

namespace {

// The libarchive routines this backend calls, found in the library once it
// is loaded; the names below stand for them.
struct LibArchive {
  bool Loaded = false;
  decltype(&::archive_read_new) ReadNew = nullptr;
  decltype(&::archive_read_support_format_lha) SupportLha = nullptr;
  decltype(&::archive_read_open_filename) OpenFilename = nullptr;
  decltype(&::archive_read_next_header) NextHeader = nullptr;
  decltype(&::archive_read_data) ReadData = nullptr;
  decltype(&::archive_read_free) ReadFree = nullptr;
  decltype(&::archive_error_string) ErrorString = nullptr;
  decltype(&::archive_entry_pathname) EntryPathname = nullptr;
  decltype(&::archive_entry_filetype) EntryFiletype = nullptr;
};
LibArchive Lib;

template <typename Routine>
bool Find(void* library, const char* name, Routine& routine) {
  routine = reinterpret_cast<Routine>(dlsym(library, name));
  return routine != nullptr;
}

// Loads libarchive (Debian's libarchive13) on first use; reports and
// returns false when it cannot be loaded.
bool LoadLibArchive(std::string_view packet) {
  if (Lib.Loaded) return true;
  void* library = dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
  bool ok = library != nullptr && Find(library, "archive_read_new", Lib.ReadNew) &&
            Find(library, "archive_read_support_format_lha", Lib.SupportLha) &&
            Find(library, "archive_read_open_filename", Lib.OpenFilename) &&
            Find(library, "archive_read_next_header", Lib.NextHeader) &&
            Find(library, "archive_read_data", Lib.ReadData) && Find(library, "archive_read_free", Lib.ReadFree) &&
            Find(library, "archive_error_string", Lib.ErrorString) &&
            Find(library, "archive_entry_pathname", Lib.EntryPathname) &&
            Find(library, "archive_entry_filetype", Lib.EntryFiletype);
  if (!ok) {
    const char* why = dlerror();
    ReportFailure(packet, "cannot read LHA archives: libarchive cannot be loaded (" +
                              std::string(why != nullptr ? why : "a routine is missing") + ")");
    return false;
  }
  Lib.Loaded = true;
  return true;
}

std::string LhaReason(archive* reader) {
  const char* text = Lib.ErrorString(reader);
  return "damaged or truncated LHA archive (" + std::string(text != nullptr ? text : "unreadable") + ")";
}

// Moves to the first member whose name matches wanted; 1 found, 0 none, -1 failed (reported).
int FindLhaMember(archive* reader, std::string_view wanted, std::string_view packet, std::string& name) {
  archive_entry* entry = nullptr;
  for (;;) {
    int status = Lib.NextHeader(reader, &entry);
    if (status == ARCHIVE_EOF) return 0;
    if (status < ARCHIVE_WARN) {
      ReportFailure(packet, LhaReason(reader));
      return -1;
    }
    const char* stored = Lib.EntryPathname(entry);
    if (stored != nullptr && Lib.EntryFiletype(entry) == AE_IFREG && SameIgnoringCase(stored, wanted)) {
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
    la_ssize_t n = Lib.ReadData(reader, buffer.data(), buffer.size());
    if (n == 0) return true;
    if (n < 0) {
      const char* text = Lib.ErrorString(reader);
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
    int status = Lib.NextHeader(reader, &entry);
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
  if (!LoadLibArchive(request.Packet)) return false;
  archive* reader = Lib.ReadNew();
  Lib.SupportLha(reader);
  std::string temp;
  bool ok = Lib.OpenFilename(reader, request.PacketPath.c_str(), 65536) == ARCHIVE_OK;
  if (!ok) ReportFailure(request.Packet, LhaReason(reader));
  if (ok) ok = UnpackToTemp(reader, request, temp);
  Lib.ReadFree(reader);
  if (ok) ok = PlaceFile(temp, request.OutPath, CreationMode(), Durability::WorkingCopy, request.Packet,
                         request.OutPath);
  if (!ok && !temp.empty()) unlink(temp.c_str());
  return ok;
}

bool LhaChange(const ChangeRequest& request) {
  ReportFailure(request.Packet, "is an LHA archive; LHA packets can be read but not changed");
  return false;
}

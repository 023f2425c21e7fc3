// pkarc: the changer the viewer runs to put a reply packet back together.
// "pkarc /D PACKET MEMBER" removes the member whose name matches MEMBER's
// last component, ignoring case; "pkarc /A PACKET MEMBER" stores the file
// MEMBER under its last component upper-cased, replacing a member of that
// name and creating the packet when there is none. The packet is replaced
// whole by a new file or left as it was. Silent on success; any failure is
// one line on standard error and exit status 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "ziparchive.h"

namespace {

// Deletes every live member from index from on whose name matches name, so
// that an archive holding both "a.msg" and "A.MSG" keeps neither.
bool DeleteMatches(zip_t* archive, std::string_view name, zip_int64_t from, std::string_view packet) {
  for (zip_int64_t i = FindMember(archive, name, from); i >= 0; i = FindMember(archive, name, i + 1)) {
    if (zip_delete(archive, static_cast<zip_uint64_t>(i)) != 0) {
      ReportFailure(packet, "cannot delete member " + std::string(name) + ": " +
                                zip_error_strerror(zip_get_error(archive)));
      return false;
    }
  }
  return true;
}

int DeleteMember(std::string_view packet, std::string_view wanted) {
  std::string path = ResolvePath(packet);
  zip_t* archive = OpenPacket(path, packet, PacketAccess::Change);
  if (archive == nullptr) return ExitFailed;
  if (FindMember(archive, wanted) < 0) {
    ReportFailure(packet, "no member " + std::string(wanted));
    zip_discard(archive);
    return ExitFailed;
  }
  if (!DeleteMatches(archive, wanted, 0, packet)) {
    zip_discard(archive);
    return ExitFailed;
  }
  return CommitPacket(archive, path, packet) ? 0 : ExitFailed;
}

// Opens the file to be added now, so that a missing or unreadable file is
// reported before the packet is touched. Null after a report.
FILE* OpenFileToAdd(std::string_view file, std::string_view packet) {
  std::string path = ResolvePath(file);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    ReportFailure(packet, "cannot read " + std::string(file) + ": " + std::strerror(errno));
    if (fd >= 0) close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    ReportFailure(packet, "cannot read " + std::string(file) + ": not a regular file");
    close(fd);
    return nullptr;
  }
  FILE* stream = fdopen(fd, "rb");
  if (stream == nullptr) {
    ReportFailure(packet, "cannot read " + std::string(file) + ": " + std::strerror(errno));
    close(fd);
  }
  return stream;
}

// Puts source into the archive under stored: in place of the first member
// of that name ignoring case (keeping its position, taking the new name),
// the others of that name removed; else as a new member at the end. On
// failure the source is freed here.
bool StoreMember(zip_t* archive, zip_source_t* source, const std::string& stored, std::string_view packet) {
  zip_int64_t index = FindMember(archive, stored);
  bool taken = false;  // the archive owns source from here on
  bool ok;
  if (index < 0) {
    taken = ok = zip_file_add(archive, stored.c_str(), source, ZIP_FL_ENC_GUESS) >= 0;
  } else {
    zip_uint64_t at = static_cast<zip_uint64_t>(index);
    std::string oldName = zip_get_name(archive, at, ZIP_FL_ENC_RAW);
    ok = DeleteMatches(archive, stored, index + 1, packet);
    if (ok) taken = ok = zip_file_replace(archive, at, source, 0) == 0;
    if (ok && oldName != stored) ok = zip_file_rename(archive, at, stored.c_str(), ZIP_FL_ENC_GUESS) == 0;
  }
  if (!ok) ReportFailure(packet, "cannot add " + stored + ": " + zip_error_strerror(zip_get_error(archive)));
  if (!taken) zip_source_free(source);
  return ok;
}

int AddMember(std::string_view packet, std::string_view file, std::string_view wanted) {
  std::string stored(wanted);
  for (char& c : stored) c = UpperChar(c);
  FILE* stream = OpenFileToAdd(file, packet);
  if (stream == nullptr) return ExitFailed;
  std::string path = ResolvePath(packet);
  zip_t* archive = OpenPacket(path, packet, PacketAccess::ChangeOrCreate);
  if (archive == nullptr) {
    fclose(stream);
    return ExitFailed;
  }
  zip_source_t* source = zip_source_filep(archive, stream, 0, -1);
  if (source == nullptr) {
    ReportFailure(packet, "cannot read " + std::string(file) + ": " + zip_error_strerror(zip_get_error(archive)));
    fclose(stream);
    zip_discard(archive);
    return ExitFailed;
  }
  if (!StoreMember(archive, source, stored, packet)) {
    zip_discard(archive);
    return ExitFailed;
  }
  return CommitPacket(archive, path, packet) ? 0 : ExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  SetToolName("pkarc");
  const char* usage = "pkarc /A PACKET FILE, or pkarc /D PACKET MEMBER";
  // Positional: a packet whose name begins with "-" is still a packet.
  if (argc != 4) return ReportUsage(usage);
  std::string_view option = argv[1];
  std::string_view packet = argv[2];
  std::string_view member = argv[3];
  std::string_view wanted = LastComponent(member);
  if (!IsOption(option, 'A') && !IsOption(option, 'D')) return ReportUsage(usage);
  if (wanted.empty()) {
    ReportFailure(packet, "no member name in " + std::string(member));
    return ExitFailed;
  }
  if (IsOption(option, 'D')) return DeleteMember(packet, wanted);
  return AddMember(packet, member, wanted);
}

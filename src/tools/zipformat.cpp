// The ZIP backend: extraction and the two changes on the routines of
// ziparchive.h. A change works on a link to (or a copy of) the packet in the
// working directory, so that libzip's own temporary files stay there too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "formats.h"
#include "ziparchive.h"
#include "zipdirectory.h"
#include "zipload.h"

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
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, at, 0, &st) == 0 && (st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
        st.encryption_method != ZIP_EM_NONE) {
      // libzip would keep the encryption for the new data, and fail for want of a password.
      ReportFailure(packet, "cannot add " + stored + ": the packet's member " + oldName +
                                " is encrypted, and an encrypted member is not replaced");
      zip_source_free(source);
      return false;
    }
    ok = DeleteMatches(archive, stored, index + 1, packet);
    if (ok) taken = ok = zip_file_replace(archive, at, source, 0) == 0;
    if (ok && oldName != stored) ok = zip_file_rename(archive, at, stored.c_str(), ZIP_FL_ENC_GUESS) == 0;
  }
  if (!ok) ReportFailure(packet, "cannot add " + stored + ": " + zip_error_strerror(zip_get_error(archive)));
  if (!taken) zip_source_free(source);
  return ok;
}

// Puts the packet's bytes at the request's Result: a hard link where the
// file system allows one (libzip never writes into the file it opened),
// else a copy.
bool LinkOrCopyPacket(const ChangeRequest& request) {
  if (link(request.Target.c_str(), request.Result.c_str()) == 0) return true;
  int from = open(request.Target.c_str(), O_RDONLY | O_CLOEXEC);
  int to = open(request.Result.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = from >= 0 && to >= 0 && CopyRest(from, to);
  int error = errno;
  if (from >= 0) close(from);
  if (to >= 0 && close(to) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) ReportFailure(request.Packet, "cannot write the changed packet: " + SystemReason(error));
  return ok;
}

}  // namespace

bool ZipExtract(const ExtractRequest& request) {
  // Most packets are read without libzip; the rest, and every report on a
  // damaged one, are libzip's.
  switch (ExtractPlainMember(request)) {
    case PlainOutcome::Extracted: return true;
    case PlainOutcome::Failed: return false;
    case PlainOutcome::Declined: break;
  }
  if (!LoadLibzip(request.Packet)) return false;
  zip_t* archive = OpenPacket(request.PacketPath, request.Packet, PacketAccess::Read);
  if (archive == nullptr) return false;
  zip_int64_t index = FindMember(archive, request.Wanted);
  bool ok = index >= 0;
  if (!ok) ReportFailure(request.Packet, "no member " + std::string(request.Wanted));
  if (ok) ok = ExtractMemberTo(archive, index, request.OutPath, request.Shown, request.Packet);
  zip_discard(archive);
  return ok;
}

bool ZipDelete(const ChangeRequest& request) {
  if (!LoadLibzip(request.Packet) || !LinkOrCopyPacket(request)) return false;
  zip_t* archive = OpenPacket(request.Result, request.Packet, PacketAccess::Change);
  if (archive == nullptr) return false;
  if (FindMember(archive, request.Wanted) < 0) {
    ReportFailure(request.Packet, "no member " + std::string(request.Wanted));
    zip_discard(archive);
    return false;
  }
  if (!DeleteMatches(archive, request.Wanted, 0, request.Packet)) {
    zip_discard(archive);
    return false;
  }
  return CommitPacket(archive, request.Result, request.Packet);
}

bool ZipAdd(const ChangeRequest& request) {
  if (!LoadLibzip(request.Packet)) return false;
  if (request.Exists && !LinkOrCopyPacket(request)) return false;
  int fd = dup(request.AddFd);
  FILE* stream = fd < 0 ? nullptr : fdopen(fd, "rb");
  if (stream == nullptr) {
    ReportFailure(request.Packet, "cannot read " + std::string(request.AddName) + ": " + SystemReason(errno));
    if (fd >= 0) close(fd);
    return false;
  }
  zip_t* archive = OpenPacket(request.Result, request.Packet, PacketAccess::ChangeOrCreate);
  if (archive == nullptr) {
    fclose(stream);
    return false;
  }
  zip_source_t* source = zip_source_filep(archive, stream, 0, -1);
  if (source == nullptr) {
    ReportFailure(request.Packet, "cannot read " + std::string(request.AddName) + ": " +
                                      zip_error_strerror(zip_get_error(archive)));
    fclose(stream);
    zip_discard(archive);
    return false;
  }
  if (!StoreMember(archive, source, std::string(request.Wanted), request.Packet)) {
    zip_discard(archive);
    return false;
  }
  return CommitPacket(archive, request.Result, request.Packet);
}

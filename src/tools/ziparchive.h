// The ZIP routines of the archivers on libzip: opening a ZIP packet with a
// clear reason when it cannot be read, finding a member by name without
// regard to case, writing a member to a file by way of a temporary file,
// and writing a changed packet so that it is replaced whole or not at all.
// Every routine that fails writes its own one-line report and returns
// false (or null, or -1).
#pragma once

#include <zip.h>

#include <functional>
#include <string>
#include <string_view>

#include "archiver.h"

// How a packet is opened.
enum class PacketAccess {
  Read,            // existing packet, never changed
  Change,          // existing packet, changes written by CommitPacket
  ChangeOrCreate,  // as Change; a missing packet is created
};

// Opens the ZIP packet at path (shown as packet in reports). A missing
// packet and a damaged or truncated ZIP are reported; the result is then
// null. That the file holds a ZIP has been told from its first bytes.
zip_t* OpenPacket(const std::string& path, std::string_view packet, PacketAccess access);

// The index of the first live member from index from on whose whole name
// equals name, ignoring the case of a to z; -1 when there is none.
zip_int64_t FindMember(zip_t* archive, std::string_view name, zip_int64_t from = 0);

// Reads the member whole, checking its CRC and its length, into a temporary
// file beside path, and renames that over path only when all of it was read
// and written, and only as PlaceExtracted allows (a different file already
// at path, shown as shown, is left). A member larger than the free space of
// path's file system (with a margin) is refused before anything is
// written. The extracted file is not synced: it is a working copy, the
// packet is what must last.
bool ExtractMemberTo(zip_t* archive, zip_int64_t index, const std::string& path, std::string_view shown,
                     std::string_view packet);

// The way every extraction of a ZIP member goes: copy (which reports its
// own failures) writes the member into a temporary file beside path, open
// as fd; that file is renamed over path only when copy succeeded, and only
// as PlaceExtracted allows. A path that is there and not a regular file is
// refused first.
bool ExtractThroughTemporary(const std::string& path, std::string_view shown, std::string_view packet,
                             const std::function<bool(int fd)>& copy);

// Writes the changed packet: a new file beside path, with the permissions
// of the file at path, renamed over it. A packet left with no
// members stays as an empty ZIP archive. On failure the packet is as it was.
// The archive is freed either way.
bool CommitPacket(zip_t* archive, const std::string& path, std::string_view packet);

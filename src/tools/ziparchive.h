// Routines the two archivers share: the option and name rules of their
// command lines, opening a ZIP packet with a clear reason when it cannot be
// read, finding a member by name without regard to case, writing a member to
// a file by way of a temporary file, and writing a changed packet so that it
// is replaced whole or not at all. Every routine that fails writes its own
// one-line report and returns false (or null, or -1).
#pragma once

#include <zip.h>

#include <string>
#include <string_view>

// The program name that begins every report ("pkxarc", "pkarc").
void SetToolName(const char* name);

// Writes "TOOL: PACKET: REASON" and a CR LF line end to standard error.
void ReportFailure(std::string_view packet, std::string_view reason);

// Writes the usage line to standard error and returns the usage exit status.
int ReportUsage(std::string_view usage);

// Exit statuses of both archivers.
constexpr int ExitFailed = 1;  // the packet, a member or a file failed
constexpr int ExitUsage = 2;   // the command line was not understood

// Writes all of bytes to fd, riding out interruptions; false with errno set.
bool WriteAll(int fd, const char* bytes, std::size_t length);

// True when arg is "/" or "-" followed by letter, in either case.
bool IsOption(std::string_view arg, char letter);

// The part of name after its last "/" or "\".
std::string_view LastComponent(std::string_view name);

// The name resolved against existing file names, component by component,
// ignoring the case of a to z.
std::string ResolvePath(std::string_view name);

// How a packet is opened.
enum class PacketAccess {
  Read,            // existing packet, never changed
  Change,          // existing packet, changes written by CommitPacket
  ChangeOrCreate,  // as Change; a missing packet is created
};

// Opens the ZIP packet at path (shown as packet in reports). A missing
// packet, an ARC or other non-ZIP file and a damaged or truncated ZIP are
// reported; the result is then null.
zip_t* OpenPacket(const std::string& path, std::string_view packet, PacketAccess access);

// The index of the first live member from index from on whose whole name
// equals name, ignoring the case of a to z; -1 when there is none.
zip_int64_t FindMember(zip_t* archive, std::string_view name, zip_int64_t from = 0);

// Reads the member whole, checking its CRC and its length, into a temporary
// file beside path, and renames that over path only when all of it was read
// and written. A member larger than the free space of path's file system
// (with a margin) is refused before anything is written. The extracted
// file is not synced: it is a working copy, the packet is what must last.
bool ExtractMemberTo(zip_t* archive, zip_int64_t index, const std::string& path,
                     std::string_view packet);

// Writes the changed packet: a new file in the packet's directory, with the
// packet's permissions, renamed over the old one. A packet left with no
// members stays as an empty ZIP archive. On failure the packet is as it was.
// The archive is freed either way.
bool CommitPacket(zip_t* archive, const std::string& path, std::string_view packet);

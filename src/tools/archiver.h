// Routines every archiver backend shares: the one-line reports and the
// usage line, the option and name rules of the command lines, and the small
// file routines (whole writes, the creation mode, finishing a file) that the
// backends build their temporary files with. Every routine that fails
// writes its own one-line report and returns false, unless it says it only
// sets errno.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.h"  // SameIgnoringCase and UpperChar, used with these routines

// The program name that begins every report ("pkxarc", "pkarc").
void SetToolName(const char* name);
const char* ToolName();

// Writes "TOOL: PACKET: REASON" and a CR LF line end to standard error,
// its control characters shown as "?" (WithoutControls).
void ReportFailure(std::string_view packet, std::string_view reason);

// Writes the usage line to standard error and returns the usage exit status.
int ReportUsage(std::string_view usage);

// Exit statuses of both archivers.
constexpr int ExitFailed = 1;  // the packet, a member or a file failed
constexpr int ExitUsage = 2;   // the command line was not understood

// True when arg is "/" or "-" followed by letter, in either case.
bool IsOption(std::string_view arg, char letter);

// The part of name after its last "/" or "\".
std::string_view LastComponent(std::string_view name);

// The name resolved against existing file names, component by component,
// ignoring the case of a to z.
std::string ResolvePath(std::string_view name);

// strerror, with the case a user most needs to recognise said plainly.
std::string SystemReason(int error);

// Writes all of bytes through the platform's write loop; false with errno set.
bool WriteAll(int fd, const void* bytes, std::size_t length);

// Reads up to length bytes, riding out interruptions and short reads;
// the count read (less only at the end of the file), or -1 with errno set.
ssize_t ReadFull(int fd, void* bytes, std::size_t length);

// CRC-16 as ARC and LHA compute it (polynomial 0xA001, reflected, from 0),
// continued from crc over more bytes (arcformat.cpp).
std::uint32_t Crc16(std::uint32_t crc, const unsigned char* bytes, std::size_t length);

// The permission bits a newly created file gets: 0666 less the umask.
mode_t CreationMode();

// Makes sure the file's bytes are on the disk and closes it; false with
// errno set.
bool FinishFile(int fd);

// Refuses (with a report) a member of size bytes that would not fit on the
// file system that fd lies on, keeping a margin of 1 MiB and a thirty-second
// of the member for the rest of the run. A file system that does not say
// how much is free is let be.
bool CheckRoom(int fd, std::uint64_t size, std::string_view member, std::string_view packet);

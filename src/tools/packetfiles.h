// The files around a packet: its format told by its first bytes, the file
// that a change replaces (the end of a chain of symbolic links, so that the
// link stays), the private working directory made beside a target for the
// duration of one run, and the rename that puts a finished file in place.
// A working directory is named ".NAME.TOOL-XXXXXX" after the file it
// serves; ones of the same file that a killed run left behind and that have
// not changed for a minute are removed before a new one is made.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

enum class PacketFormat { Missing, Zip, Arc, Arj, Lha };

// The format's name as reports give it ("ZIP", "ARC", "ARJ", "LHA").
const char* FormatName(PacketFormat format);

// Tells the format of the packet at path from its first bytes; Missing
// when there is no such file. A directory, another non-regular file, an
// unreadable file and unknown contents are reported (false).
bool DetectFormat(const std::string& path, std::string_view packet, PacketFormat& format);

// The file a change of the packet at path writes: path itself, or, when
// path is a symbolic link, the file at the end of its chain. A link that
// leads nowhere is reported (false).
bool ChangeTarget(const std::string& path, std::string_view packet, std::string& target);

// Makes the working directory beside target, first clearing stale ones of
// the same target. work receives its path. A failure is reported as one to
// write what ("the changed packet", the output file).
bool MakeWorkDir(const std::string& target, std::string_view packet, std::string_view what, std::string& work);

// Removes the working directory and the files in it; work becomes empty.
void RemoveWorkDir(std::string& work);

// Copies what is left of file from into file to; false with errno set.
bool CopyRest(int from, int to);

// How PlaceFile treats the file's bytes before the rename.
enum class Durability {
  Synced,      // flushed to the disk first: a changed packet must last
  WorkingCopy, // left to the system: an extracted file is a working copy
};

// Gives the finished file at from the mode (flushing it to the disk when
// durability says so) and renames it over target; on failure reports
// "cannot write " + what.
bool PlaceFile(const std::string& from, const std::string& target, mode_t mode, Durability durability,
               std::string_view packet, std::string_view what);

// Puts an extracted member, whole and checked in the file at from, in place
// of the file at target (shown as shown in reports), with the mode a new
// file gets and at least owner read and write. A file already at target
// is replaced only when it holds the same bytes (size first, then the
// bytes): a different one may be the user's own, and is left as it is with
// a report that names it.
bool PlaceExtracted(const std::string& from, const std::string& target, std::string_view shown,
                    std::string_view packet);

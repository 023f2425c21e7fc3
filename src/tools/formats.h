// The format dispatch of the archivers: one backend per packet format, each
// with the same three operations and the same guarantees. An extraction
// writes the member to the output only once it is whole and checked; a
// change leaves the new packet at the request's Result path inside the
// working directory, and the caller renames it over the packet. Every
// backend routine that fails has written its one-line report.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "packetfiles.h"

struct ExtractRequest {
  std::string_view Packet;  // the packet as the command line names it, for reports
  std::string PacketPath;   // the packet's file, resolved
  std::string_view Wanted;  // the member's name, matched ignoring case
  std::string OutPath;      // the file the member is written to, resolved
  std::string_view Shown;   // that file as the command line names it, for reports
};

struct ChangeRequest {
  std::string_view Packet;  // the packet as the command line names it, for reports
  std::string Target;       // the packet's file (the end of a chain of links)
  bool Exists = false;      // false: an add creates the packet (as a ZIP)
  std::string Work;         // the private working directory beside Target
  std::string Result;       // where the backend leaves the changed packet
  std::string_view Wanted;  // delete: the member's name; add: the name it is stored under
  int AddFd = -1;           // add: the file to store, open for reading
  std::string_view AddName; // add: that file as the command line names it
};

struct Backend {
  PacketFormat Format;
  bool (*Extract)(const ExtractRequest& request);
  bool (*Delete)(const ChangeRequest& request);
  bool (*Add)(const ChangeRequest& request);
};

// The backend of a format other than Missing.
const Backend& BackendFor(PacketFormat format);

// The backends, one file each.
bool ZipExtract(const ExtractRequest& request);
bool ZipDelete(const ChangeRequest& request);
bool ZipAdd(const ChangeRequest& request);
bool ArcExtract(const ExtractRequest& request);
bool ArcDelete(const ChangeRequest& request);
bool ArcAdd(const ChangeRequest& request);
bool ArjExtract(const ExtractRequest& request);
bool ArjDelete(const ChangeRequest& request);
bool ArjAdd(const ChangeRequest& request);
bool LhaExtract(const ExtractRequest& request);
bool LhaChange(const ChangeRequest& request);  // refused: LHA packets are read only

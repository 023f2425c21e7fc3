// The engine shared by the formats whose work Debian's programs do (ARC
// through arc, ARJ through arj). Member names never reach the program: the
// engine reads the archive's headers itself, validates the whole archive,
// and hands the program a copy in the working directory in which the
// members it is to act on carry names of our own (MEMBER.DAT for an
// extraction, ZIBDEL.nnn for a delete, ZIBADD.nnn for an add), so that its
// argument lists are fixed and nothing in a name is read as a wildcard, a
// switch or a list file. After the program has run, the result is checked
// against the headers (sizes, CRCs, the members left), and an added member
// gets its real name back as the result is copied out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats.h"
#include "toolrun.h"

// Reads an archive file by position.
struct ArchiveReader {
  int Fd = -1;
  std::uint64_t Size = 0;  // the file's size
  std::uint64_t Pos = 0;   // where the next read starts
};

// Reads exactly length bytes at Pos and moves past them; false when the
// file ends first or the read fails.
bool ReadBytes(ArchiveReader& reader, void* bytes, std::size_t length);

// One member's header as the archive stores it.
struct MemberHeader {
  std::string Raw;              // the header's bytes, written again as they are
  std::string Name;             // the stored name, compared only
  std::uint64_t DataSize = 0;   // the packed bytes that follow the header
  std::uint64_t OriginalSize = 0;
  std::uint32_t Crc = 0;        // of the unpacked bytes
  const char* Unusable = nullptr;  // why the member cannot be unpacked ("encrypted"), or null
};

// What makes one format: its program, argument lists and header routines.
struct ExternalFormat {
  const char* Name;           // "ARC"
  const char* PacketFile;     // the name the copy gets in the working directory
  std::size_t MaxName;        // the longest name the program stores
  ToolArguments Extract;      // unpacks every member of PacketFile
  ToolArguments Delete;       // removes the member named by one more argument
  ToolArguments Add;          // adds the file named by one more argument
  // Reads what comes before the first member (ARJ's main header) into start.
  bool (*ReadStart)(ArchiveReader& reader, std::string& start, std::string& reason);
  // Reads the next header: 1 a member, 0 the end mark, -1 damaged (reason set).
  int (*ReadMember)(ArchiveReader& reader, MemberHeader& header, std::string& reason);
  // The header's bytes with the name replaced.
  std::string (*Renamed)(const MemberHeader& header, std::string_view name);
  std::string_view EndMark;   // what ends an archive
  // The CRC of the unpacked bytes, continued over more bytes.
  std::uint32_t (*Crc)(std::uint32_t crc, const unsigned char* bytes, std::size_t length);
  std::uint32_t CrcStart;
  // Why the program cannot be handed an archive holding a member of this
  // name (a change passes it every member), or null when it can.
  const char* (*RefusedName)(std::string_view name);
};

bool ExternalExtract(const ExternalFormat& format, const ExtractRequest& request);
bool ExternalDelete(const ExternalFormat& format, const ChangeRequest& request);
bool ExternalAdd(const ExternalFormat& format, const ChangeRequest& request);

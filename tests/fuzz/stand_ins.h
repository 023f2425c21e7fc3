// In-memory stand-ins for the system calls behind the platform's routines
// (platform/system_calls.h), linked into the fuzz targets and their
// regression replay in place of the system's own: a directory tree of files
// held in memory, a keyboard that plays a key script, a terminal that checks
// every draw and applies it to a screen of its own, a standard output that
// gathers its bytes, and a clock that moves only when something waits, so no
// input creates a file or sleeps. Each target starts every input with
// ResetStandIns and reads the findings from StandIns afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The descriptors of the keyboard and the terminal the console is started on.
constexpr int KeyboardStandIn = 900;
constexpr int TerminalStandIn = 901;

struct MemoryFile {
  std::string Name;   // the whole path, without a leading "./"
  std::string Bytes;  // the contents
  bool Directory = false;
  std::uint64_t Id = 0;  // the file's inode number
  std::int64_t FurthestRead = -1;  // the largest offset a read started at, -1 before any
};

// One cell of the screen the draws have built.
struct DrawnCell {
  char32_t Glyph = 0xFFFF;  // never drawn: no glyph a draw can leave
  int Attribute = -1;
};

struct StandInState {
  std::vector<MemoryFile> Files;
  std::string StandardOutput;  // bytes written to descriptor 1

  // The key script: Keys[KeyAt..Available) can be read now; at Available a
  // wait with a time-out passes before the bytes up to the next gap come.
  std::string Keys;
  std::vector<std::size_t> Gaps;  // ascending offsets into Keys
  std::size_t KeyAt = 0;
  std::size_t Available = 0;

  // The terminal the draws reach.
  bool Utf8 = true;
  DrawnCell Screen[25][80];
  int Row = 0, Column = 0, Pen = 0x07;
  bool Autowrap = true, WrapPending = false;
  std::size_t Draws = 0;    // frames applied
  std::string DrawFault;    // the first thing a draw did wrong, empty when none

  // Failure injection: the FailAt-th write (write, pwrite) to a memory file
  // fails with FailErrno; 0 injects nothing. Injected counts those that did.
  std::size_t FailAt = 0;
  int FailErrno = 5;
  std::size_t Writes = 0;
  std::size_t Injected = 0;

  // Called with the file, the offset and the bytes before a pwrite lands.
  void (*BeforePositionedWrite)(const MemoryFile& file, std::int64_t offset, std::string_view bytes) = nullptr;

  // Called after each draw has been applied to the screen.
  void (*AfterDraw)() = nullptr;

  std::int64_t ClockNanoseconds = 0;
};
extern StandInState StandIns;

// Empties the directory, the key script, the terminal and the standard
// output, and closes every descriptor the stand-ins handed out.
void ResetStandIns();
// Adds (or replaces) a file, or a directory when directory is true.
MemoryFile& PutFile(std::string_view name, std::string_view bytes, bool directory = false);
// The name under which the tree keeps a path ("./A", "/A" and "A/" are "A").
std::string StandInName(std::string_view path);
// The file of that exact name, null when there is none.
const MemoryFile* FindFile(std::string_view name);
// Sets the key script; the byte gap (when 0 to 255) marks the places where a
// time-out passes and is itself not a key.
void SetKeyScript(std::string_view keys, int gap);
// An empty text when the screen the draws built shows exactly the console
// model (cells, attributes and cursor), otherwise what differs first.
std::string DrawnScreenDiffers();
// An empty text when the draws held nothing but drawing sequences and the
// screen they built shows the model, otherwise what is wrong first.
std::string DrawFaults();
// An empty text when the model's cursor and window lie on the screen,
// otherwise which does not.
std::string ModelOffScreen();
// True while no memory file descriptor is open.
bool NoFileOpen();

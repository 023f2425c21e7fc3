// Running Debian's arc and arj for a backend: the program, found in the
// absolute directories of PATH only, started directly (never through a
// shell) with a fixed argument list, in the private
// working directory, in a session of its own (no terminal to ask on),
// with standard input from /dev/null, ARJ_SW left out of its environment
// and its temporary files (ARCTEMP, TMPDIR) kept in the working directory.
// Its output is collected, shown only when it fails, and then condensed
// into the one failure line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// A fixed argument list: the program first, then at most seven arguments,
// the unused ones null.
using ToolArguments = std::array<const char*, 8>;

// No bound on the size of the files the program writes.
constexpr std::uint64_t NoFileSizeLimit = UINT64_MAX;

// Runs the list in dir, with name (if not empty) as one more argument. True
// when the program ran and exited with status 0; otherwise reports
// "<program> failed <doing> (...)" with what it said, and returns false.
// doing says what the run was for ("unpacking MESSAGES.DAT"). A program
// that writes a file larger than fileSizeLimit is stopped there (SIGXFSZ).
// Every run has a time limit: 30 seconds and 2 more for every MiB of the
// files in dir and of fileSizeLimit; a program still running then is
// ended with its whole process group and the run reported as failed. No
// program outlives the archiver that started it.
bool RunTool(const ToolArguments& arguments, std::string_view name, const std::string& dir,
             std::string_view packet, std::string_view doing, std::uint64_t fileSizeLimit = NoFileSizeLimit);

// Running a command: a program started with one argument and waited for,
// on a normal terminal, its output shown through the standard output.
#pragma once

#include <string_view>

// Starts the program at path with one argument, the tail cut to 126
// characters, and waits for it. Its standard output and standard error go
// through StandardOutputWrite; its standard input is /dev/null; the terminal
// is in its normal mode meanwhile. Returns 0 when the program was started,
// whatever its exit status, otherwise the errno of the failed start.
// exitStatus (when not null) receives the program's exit status, or -1.
// With Dropped, what the program writes is read and not shown.
enum class CommandOutput { Shown, Dropped };
int RunCommand(std::string_view path, std::string_view tail, int* exitStatus = nullptr,
               CommandOutput output = CommandOutput::Shown);

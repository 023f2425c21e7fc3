// The three programs of the tools are one program file: zibcmd, with pkxarc
// and pkarc as other names of the same file (hard links where it is
// installed). main (programs.cpp) runs the one its name says, and zibcmd
// runs a command that is this very file in its own process instead of
// starting it again.
#pragma once

#include <string_view>

int ZibcmdMain(int argc, char** argv);
int PkxarcMain(int argc, char** argv);
int PkarcMain(int argc, char** argv);

// word without the DOS program extension (".EXE", ".COM" or ".BAT", in any
// case) a command word may carry ("PKXARC.EXE") although the Linux program
// has none; empty when it has none.
std::string_view WithoutProgramExtension(std::string_view word);

// Runs the program the last component of path names, ignoring case and a
// DOS program extension: pkxarc, pkarc, and zibcmd for every other name.
// argv is the program's whole command line, argv[0] included; returns its
// exit status.
int RunProgramNamed(std::string_view path, int argc, char** argv);

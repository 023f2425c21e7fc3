// The command line and the environment as the program reads them: the
// command tail, its blank-separated arguments, and the environment entries.
#pragma once

#include <string_view>

// Takes the process's arguments: joined with single blanks they form the
// command tail. Called once, first thing in main.
void InitArguments(int argc, char** argv);
// The number of runs of characters above code 32 in the command tail.
int ArgumentCount();
// The n-th such run, from 1; empty beyond the count.
std::string_view Argument(int n);
// The n-th environment entry, from 0, in the environment's order. Returns
// false past the last entry. Entries are not cut here.
bool EnvironmentEntry(int n, std::string_view& entry);

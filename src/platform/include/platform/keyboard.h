// The keyboard: one key at a time, a line read with echo, what a lost
// keyboard gives, and the hold on the keyboard break (and SIGTERM) while a
// step that must not be cut in two runs.
#pragma once

#include <cstddef>
#include <string_view>

// Waits for one key without echo; an extended key gives 0, and the next call
// its scan code. With no keyboard left it gives what leads to the normal end.
char GetKey();
// Reads a line with echo through the console device until Enter: Backspace
// erases the last character, Esc the whole line, extended keys are dropped,
// and characters beyond maximum are not taken. The typed characters replace
// the leading characters of chars and set length; later positions keep their
// contents.
void InputLine(char* chars, std::size_t& length, std::size_t maximum);

// What GetKey returns at a paging prompt when the keyboard is gone.
enum class KeyContext { Paging, AnyKey };
// Tells GetKey what the next key read is for, so that a lost keyboard gives
// N at a paging prompt and any key at "Press any key to continue".
void SetKeyContext(KeyContext context);

// Holds the keyboard break and SIGTERM while a step that must not be cut in
// two runs (putting a reply packet back): both are noted, commands started
// meanwhile get a process group of their own so that Ctrl-C on the terminal
// does not reach them, and whatever was noted is acted on when the hold ends.
void HoldInterruptions(bool hold);
// True when a break or SIGTERM has been noted and is waiting for the hold to end.
bool InterruptionPending();

// A line written after "^C" when a keyboard break ends the run while the
// message file is open and has been written to, so that the user learns
// where the changes are; empty (the start) for none.
void SetChangesNote(std::string_view line);

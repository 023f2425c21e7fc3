// The keyboard: one key at a time, a line read with echo, and what a lost
// keyboard gives.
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
// contents. False, with chars and length untouched, when the keyboard is
// lost (a hang-up, the end of input) before Enter: the line was never ended.
[[nodiscard]] bool InputLine(char* chars, std::size_t& length, std::size_t maximum);

// What GetKey returns at a paging prompt when the keyboard is gone.
enum class KeyContext { Paging, AnyKey };
// Tells GetKey what the next key read is for, so that a lost keyboard gives
// N at a paging prompt and any key at "Press any key to continue".
void SetKeyContext(KeyContext context);


// The interruptions of a run: the keyboard break (Ctrl-C, as a key or as
// SIGINT) and SIGTERM, the hold on both while a step that must not be cut in
// two runs, and the line that tells the user where unsent changes are kept
// when a break ends the run.
#pragma once

#include <string_view>

// Holds the keyboard break and SIGTERM while a step that must not be cut in
// two runs (putting a reply packet back): both are noted, commands started
// meanwhile get a process group of their own so that Ctrl-C on the terminal
// does not reach them, and whatever was noted is acted on when the hold ends.
enum class InterruptionHold {
  Start,  // from here on both are only noted
  End,    // what was noted is acted on now
};
void HoldInterruptions(InterruptionHold hold);
// True when a break or SIGTERM has been noted and is waiting for the hold to end.
bool InterruptionPending();

// A line written after "^C" when a keyboard break ends the run while the
// message file holds changes, so that the user learns where they are; empty
// (the start) for none.
void SetChangesNote(std::string_view line);

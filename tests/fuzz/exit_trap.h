// The fuzz targets' hold on the program's end. A run-time error report or a
// keyboard break ends the program through _exit (linked with --wrap=_exit);
// inside RunGuarded that end comes back to the target as the exit code, so
// that the target can judge whether the input should have ended the run
// there. Outside it the end is a finding: the process aborts and the input is
// kept.
#pragma once

// The exit code the guarded step ended the program with, -1 when it returned.
// The step must not hold anything that needs a destructor across an end.
int RunGuarded(void (*step)(void* context), void* context);

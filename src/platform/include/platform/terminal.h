// The controlling terminal the console is drawn on: taking it over at the
// start (raw mode, and the handlers that put it back on every way out),
// whether there is one, the tone and the pause.
#pragma once

// Sets up the screen model (blank, attribute 0x07, window the whole screen)
// and, when there is a controlling terminal, puts it in raw mode and installs
// the handlers that put it back on every way out.
void InitConsole();
// True when a controlling terminal is drawn on.
bool HaveTerminal();
// The screen part of the run is over. A run that waited for keys on a
// terminal with an alternate screen was drawn there: the terminal goes back
// to its normal screen, which shows again what it showed before the run,
// and whatever is written to the console from here on appears there below
// the command line, as the terminal's own lines, and stays. Anywhere else
// (no such screen, a run to a file, no terminal) nothing changes.
void ReturnToNormalScreen();

// The tone is the terminal's bell, rung with the next draw; stopping it does
// nothing. A pause draws the screen first and notes a keyboard break.
void StartTone(int hertz);
void StopTone();
void Pause(int milliseconds);

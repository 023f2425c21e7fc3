// The opt-in ANSI interpreter of standard-output text on the screen
// (QMAIL.CFG ANSI=ON), off at start. While on, that text is read for ANSI
// sequences before it reaches the cells: colours (SGR), cursor moves held to
// the screen, save and restore, J 2 clears the window, K erases to the line
// end; every other sequence is dropped whole; characters are stored in
// TextAttribute. Nothing of a sequence ever reaches the terminal.
#pragma once

void SetAnsiInterpretation(bool on);
// True while the interpreter is on.
bool AnsiInterpretationOn();
// Forgets a sequence that standard-output text left unfinished (the end of a
// message body, a page).
void DropUnfinishedSequence();

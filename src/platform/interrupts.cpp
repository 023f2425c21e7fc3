// The interruptions of a run: Ctrl-C (the key byte, or SIGINT) is noted and
// acted on at the next key read, line input, pause or console write, where
// the terminal goes back, "^C" and a line end are written (and the note on
// pending changes when the message file holds any) and the run ends with
// exit code 255; SIGTERM ends the run at once with the terminal put back.
// While a step that must not be cut in two runs, both are held and acted on
// when it ends. The message file tells this file when it holds changes.
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "console_model.h"
#include "platform/descriptors.h"
#include "platform/interrupts.h"
#include "platform_internal.h"

namespace {

// The line written after "^C" while the message file holds changes.
struct BreakNote {
  char Bytes[258];  // the line and its line end
  std::size_t Length = 0;
};
BreakNote ChangesNote;

// Set from signal handlers.
volatile sig_atomic_t Break = 0;          // Ctrl-C or SIGINT seen
volatile sig_atomic_t Holding = 0;        // a step that must not be cut in two runs
volatile sig_atomic_t TerminateHeld = 0;  // SIGTERM came while Holding
// Set by the message file's writes, cleared when it is opened or closed.
bool ChangesPending = false;

void OnInterrupt(int) { Break = 1; }

void OnTerminate(int) {
  if (Holding) {
    TerminateHeld = 1;
    return;
  }
  EmptyUnwrittenOutput();
  RestoreTerminalFromHandler();
  _exit(ExitTerminated);
}

void WriteAll(int fd, std::string_view bytes) { WriteWhole(fd, bytes.data(), bytes.size()); }

}  // namespace

void InstallHandler(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

void CatchKeyboardBreak() { InstallHandler(SIGINT, OnInterrupt); }

void CatchTerminate() { InstallHandler(SIGTERM, OnTerminate); }

void ResetInterruptions() {
  Break = 0;
  Holding = 0;
  TerminateHeld = 0;
  ChangesPending = false;
}

bool BreakNoted() { return Break != 0; }
void NoteBreak() { Break = 1; }

void NoteChangesPending(bool pending) { ChangesPending = pending; }

void SetChangesNote(std::string_view line) {
  ChangesNote.Length = line.size() < sizeof ChangesNote.Bytes - 2 ? line.size() : sizeof ChangesNote.Bytes - 2;
  std::memcpy(ChangesNote.Bytes, line.data(), ChangesNote.Length);
  std::memcpy(ChangesNote.Bytes + ChangesNote.Length, "\r\n", 2);
  ChangesNote.Length += 2;
}

void CheckKeyboardBreak() {
  if (!Break || Holding || !ConsoleInCharge()) return;
  Break = 0;
  std::string_view note(ChangesNote.Bytes, ChangesPending ? ChangesNote.Length : 0);
  if (ConsoleIsModel()) {
    PutScreenBack(false);
    TeletypeWrite("^C\r\n");
    TeletypeWrite(note);
  } else {
    FlushStandardOutput();
    WriteAll(STDOUT_FILENO, "^C\r\n");
    WriteAll(STDOUT_FILENO, note);
  }
  EmptyUnwrittenOutput();
  ShutdownConsole();
  _exit(ExitKeyboardBreak);
}

void HoldInterruptions(InterruptionHold hold) {
  if (hold == InterruptionHold::Start) {
    Holding = 1;
    return;
  }
  Holding = 0;
  if (TerminateHeld) {
    EmptyUnwrittenOutput();
    ShutdownConsole();
    _exit(ExitTerminated);
  }
  CheckKeyboardBreak();
}

bool InterruptionsHeld() { return Holding != 0; }

bool InterruptionPending() { return TerminateHeld != 0 || Break != 0; }

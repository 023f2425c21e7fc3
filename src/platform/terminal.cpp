// The controlling terminal: raw mode while the program runs and the saved
// state put back on every way out (normal end, run-time error, keyboard
// break, SIGTERM, SIGHUP, a crash-type signal, a command) and while the
// program is suspended (Ctrl-Z), the signals that lead there, the
// terminal's size, and sending each draw (built by draw.cpp) in one write
// per wait; the tone and the pause (the keyboard break and SIGTERM are
// interrupts.cpp's). A run that waits for keys is drawn on the terminal's
// alternate screen where it has one, and goes back to the normal screen
// for its last lines and on every way out. This file alone touches termios.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "console_model.h"
#include "platform/terminal.h"
#include "draw.h"
#include "platform/descriptors.h"
#include "platform_internal.h"
#include "system_calls.h"

#ifdef ZIB_SANITIZED_BUILD
// In the sanitizer build the terminal's own handlers of the crash-type
// signals must still run, so that a crash there puts the terminal back too:
// AddressSanitizer leaves SIGSEGV, SIGBUS and SIGFPE to them. (A memory
// fault it instruments is still reported by it.)
extern "C" const char* __asan_default_options() { return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0"; }
#endif

namespace {

struct TerminalState {
  bool Started = false;     // InitConsole (or the test hook) has run
  bool Model = false;       // the console is a drawn model
  int Descriptor = -1;      // /dev/tty, -1 when none
  int KeyDescriptor = -1;   // where keys are read
  int DrawDescriptor = -1;  // where draws go, -1 when not drawn
  bool StdoutIsScreen = false;
  bool Utf8 = true;
  bool Suspended = false;   // a command runs on the normal terminal
  bool ShutDown = false;
  termios Saved{};          // the state the terminal was found in
  termios Raw{};
  ShownScreen Shown;        // what the terminal shows
  TerminalSize Size;        // as last asked, at every full draw
  // The alternate screen: a run that waits for keys is drawn there, once
  // the terminal's entry has been read (at the first wait) and names one.
  bool AlternateLookedUp = false;
  AlternateScreen Alternate;  // empty: the terminal has none
  bool ScreenTaken = false;   // the run is drawn on the alternate screen
  bool PutBack = false;       // the normal screen is back for the run's last lines
};
TerminalState Terminal;

// Until the program first clears, moves, colours or waits, the terminal is
// not taken over: what the console device writes is also kept here, and a
// run that ends before then (no COMSPEC, say) writes it as plain lines where
// the terminal's cursor stands, leaving the user's screen as it was.
struct PristineText {
  bool Active = false;  // nothing but plain console text so far
  char Bytes[1024];     // that text
  std::size_t Used = 0;
};
PristineText Pristine;

// Set from signal handlers.
volatile sig_atomic_t RawInForce = 0;  // the terminal is in raw mode now
volatile sig_atomic_t Redraw = 0;      // resize or resume: draw everything
volatile sig_atomic_t Gone = 0;        // hang-up: the terminal is no more
volatile sig_atomic_t StopWanted = 0;  // Ctrl-Z: suspend at the next wait
volatile sig_atomic_t CommandRuns = 0;  // on the normal terminal: Terminal.Suspended
volatile sig_atomic_t AlternateInForce = 0;  // the terminal shows its alternate screen

DrawBytes Frame;  // the draw being built

// Writes it all; false when the terminal failed.
bool WriteAll(int fd, const char* bytes, std::size_t n) { return WriteWhole(fd, bytes, n) == n; }

// Signal-safe: the terminal's normal screen back, showing what it showed
// before the run, the cursor where it stood then.
void LeaveAlternateScreen() {
  if (!AlternateInForce) return;
  AlternateInForce = 0;
  if (Gone || Terminal.Descriptor < 0) return;
  WriteAll(Terminal.Descriptor, Terminal.Alternate.Leave, std::strlen(Terminal.Alternate.Leave));
  WriteAll(Terminal.Descriptor, LeaveScreen, sizeof LeaveScreen - 1);
}

// Signal-safe: the terminal's modes as they were found (while a command
// runs the alternate screen stays).
void RestoreModes() {
  if (!RawInForce || Terminal.Descriptor < 0) return;
  if (!Gone) WriteAll(Terminal.Descriptor, LeaveScreen, sizeof LeaveScreen - 1);
  tcsetattr(Terminal.Descriptor, TCSADRAIN, &Terminal.Saved);
  RawInForce = 0;
}

// Signal-safe: the terminal as it was found.
void RestoreFromHandler() {
  LeaveAlternateScreen();
  RestoreModes();
}

void EnterRaw() {
  if (Terminal.Descriptor < 0 || Gone) return;
  if (tcsetattr(Terminal.Descriptor, TCSADRAIN, &Terminal.Raw) == 0) RawInForce = 1;
}

void OnResize(int) { Redraw = 1; }
void OnPipe(int) {}  // a closed pipe is a write error, not the end

void OnHangUp(int) {
  int saved = errno;
  RestoreFromHandler();
  Gone = 1;
  errno = saved;
}

// The signals that end the program as a crash does, each with the action it
// had before ours (the default, or a sanitizer's report).
struct CrashSignal {
  int Number;
  struct sigaction Before;
};
CrashSignal CrashSignals[] = {{SIGSEGV, {}}, {SIGABRT, {}}, {SIGQUIT, {}},
                              {SIGBUS, {}},  {SIGFPE, {}},  {SIGILL, {}}};

// A crash-type signal: the terminal goes back, then the signal takes its
// course under the action it had before, so a core dump and the exit status
// stay what they would have been. Signal-safe calls only.
void OnCrash(int signal) {
  EmptyUnwrittenOutput();
  RestoreFromHandler();
  for (CrashSignal& crash : CrashSignals) {
    if (crash.Number != signal) continue;
    sigaction(signal, &crash.Before, nullptr);
    raise(signal);  // not blocked here (SA_NODEFER): acted on at once
    return;
  }
}

// Signals that arrive ignored stay ignored.
void InstallCrashHandlers() {
  for (CrashSignal& crash : CrashSignals) {
    if (sigaction(crash.Number, nullptr, &crash.Before) != 0 || crash.Before.sa_handler == SIG_IGN)
      continue;
    struct sigaction action {};
    action.sa_handler = OnCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NODEFER;
    sigaction(crash.Number, &action, nullptr);
  }
}

// SIGTSTP while a command runs on the normal terminal (Ctrl-Z there) is
// noted, and the program suspends at its next wait. Any other time it is a
// stop asked from outside (in raw mode Ctrl-Z is a key byte): the terminal
// goes back first, and comes back raw and fully redrawn when the program is
// continued.
void OnStop(int) {
  if (CommandRuns) {
    StopWanted = 1;
    return;
  }
  int saved = errno;
  bool wasRaw = RawInForce;
  RestoreFromHandler();
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  InstallHandler(SIGTSTP, OnStop);
  if (wasRaw) EnterRaw();
  Redraw = 1;
  errno = saved;
}

void OnContinue(int) {
  int saved = errno;
  if (RawInForce) EnterRaw();  // the shell may have set its own modes meanwhile
  Redraw = 1;
  errno = saved;
}

bool LocaleIsUtf8() {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    for (const char* p = value; *p != '\0'; ++p) {
      if ((p[0] == 'U' || p[0] == 'u') && (p[1] == 'T' || p[1] == 't') && (p[2] == 'F' || p[2] == 'f')) {
        const char* q = p + 3;
        if (*q == '-') ++q;
        if (q[0] == '8') return true;
      }
    }
    return false;
  }
  return false;
}

// A descriptor opened on /dev/tty reports the device /dev/tty itself, not the
// terminal behind it, so comparing devices misses a standard output that is
// that very terminal. The terminal's session tells it: only our controlling
// terminal belongs to our session.
bool IsControllingTerminal(int fd) {
  if (!isatty(fd)) return false;
  pid_t session = tcgetsid(fd);
  return session != -1 && session == getsid(0);
}

void SleepMilliseconds(int milliseconds) {
  timespec end{};
  SystemClock(&end);
  end.tv_sec += milliseconds / 1000;
  end.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (end.tv_nsec >= 1000000000L) {
    end.tv_sec += 1;
    end.tv_nsec -= 1000000000L;
  }
  while (SystemSleepUntil(&end) == EINTR) {
    ActOnStopRequest();
    if (RedrawWanted()) DrawScreen();
  }
}

// The terminal's size; the screen's own when the terminal does not say
// (a test's pipe, a serial line that reports 0x0).
TerminalSize AskSize() {
  winsize size{};
  int fd = Terminal.Descriptor >= 0 ? Terminal.Descriptor : Terminal.DrawDescriptor;
  TerminalSize asked;
  if (fd < 0 || ioctl(fd, TIOCGWINSZ, &size) != 0) return asked;
  if (size.ws_col > 0) asked.Columns = size.ws_col;
  if (size.ws_row > 0) asked.Rows = size.ws_row;
  return asked;
}

// Suspends the program as a shell's job: the terminal as it was found, the
// stop, and on continuing raw mode again and everything drawn anew. A
// process whose group has no job control (its shell started it without)
// is not stopped by the system; it then simply draws again.
void StopHere() {
  RestoreFromHandler();
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  InstallHandler(SIGTSTP, OnStop);
  EnterRaw();
  Redraw = 1;
}

// The kept console text as the terminal's own lines (see BuildPlainText).
void WritePristineText() {
  Pristine.Active = false;
  if (Terminal.DrawDescriptor < 0 || Gone) return;
  BuildPlainText(std::string_view(Pristine.Bytes, Pristine.Used), Terminal.Utf8, Frame);
  WriteAll(Terminal.DrawDescriptor, Frame.Bytes, Frame.Used);
}

}  // namespace

void KeepPristineText(std::string_view bytes) {
  if (!Pristine.Active) return;
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool plain = c == 13 || c == 10 || (c >= 32 && c != 127);
    if (!plain || Pristine.Used == sizeof Pristine.Bytes) {
      Pristine.Active = false;  // from here on the model is drawn
      return;
    }
    Pristine.Bytes[Pristine.Used++] = ch;
  }
}

void LeavePristine() { Pristine.Active = false; }

void InitConsole() {
  if (Terminal.Started) return;
  Terminal.Started = true;
  ResetScreenModel();
  CatchKeyboardBreak();
  InstallHandler(SIGPIPE, OnPipe);
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0 && tcgetattr(fd, &Terminal.Saved) != 0) {
    close(fd);
    fd = -1;
  }
  if (fd < 0) return;  // no terminal: console text goes to standard output
  Terminal.Descriptor = Terminal.KeyDescriptor = Terminal.DrawDescriptor = fd;
  Terminal.Model = true;
  Terminal.Utf8 = LocaleIsUtf8();
  Terminal.StdoutIsScreen = IsControllingTerminal(STDOUT_FILENO);
  Terminal.Raw = Terminal.Saved;
  termios& raw = Terminal.Raw;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  CatchTerminate();
  InstallHandler(SIGHUP, OnHangUp);
  InstallHandler(SIGWINCH, OnResize);
  InstallHandler(SIGCONT, OnContinue);
  InstallHandler(SIGTSTP, OnStop);
  InstallCrashHandlers();
  EnterRaw();
  Pristine.Active = true;
  std::atexit(ShutdownConsole);  // a plain exit anywhere still puts the terminal back
}

void StartConsoleForTest(int keyboardFd, int drawFd, bool utf8) {
  ResetScreenModel();
  ResetKeyboard();
  Terminal = TerminalState{};
  Terminal.Started = true;
  Terminal.Model = true;
  Terminal.KeyDescriptor = keyboardFd;
  Terminal.DrawDescriptor = drawFd;
  Terminal.StdoutIsScreen = true;
  Terminal.Utf8 = utf8;
  ResetInterruptions();
  Gone = 0;
  Redraw = 0;
  StopWanted = 0;
}

bool HaveTerminal() { return Terminal.Descriptor >= 0; }
bool ConsoleIsModel() { return Terminal.Model; }
bool StandardOutputIsScreen() { return Terminal.Model && Terminal.StdoutIsScreen; }
int KeyboardDescriptor() { return Gone ? -1 : Terminal.KeyDescriptor; }
bool KeyboardIsUtf8() { return Terminal.Utf8; }
bool RedrawWanted() { return Redraw != 0; }
bool TerminalGone() { return Gone != 0; }
bool ConsoleInCharge() { return Terminal.Started && !Terminal.Suspended; }
void RestoreTerminalFromHandler() { RestoreFromHandler(); }

namespace {

// The first wait for a key on a terminal with an alternate screen takes it
// for the rest of the run (a run that never waits, such as a conversion to
// a file, stays on the normal screen as it always has).
void TakeAlternateScreen() {
  if (Terminal.ScreenTaken || Terminal.PutBack || Terminal.ShutDown || Terminal.Descriptor < 0 || Gone) return;
  if (!Terminal.AlternateLookedUp) {
    Terminal.AlternateLookedUp = true;
    LookUpAlternateScreen(Terminal.Descriptor, Terminal.Alternate);
  }
  Terminal.ScreenTaken = Terminal.Alternate.Enter[0] != '\0';
}

// The draw itself: the cells that changed, on the alternate screen once the
// run has taken it (entered again after a suspension), nothing once the
// normal screen is back.
void DrawModel() {
  if (!Terminal.Model) {
    FlushStandardOutput();
    return;
  }
  Pristine.Active = false;
  if (Redraw) {
    Redraw = 0;
    Terminal.Shown.Valid = false;
  }
  if (Terminal.DrawDescriptor < 0 || Gone || Terminal.Suspended || Terminal.PutBack) return;
  if (Terminal.ScreenTaken && !AlternateInForce) {
    AlternateInForce = 1;
    WriteAll(Terminal.Descriptor, Terminal.Alternate.Enter, std::strlen(Terminal.Alternate.Enter));
    Terminal.Shown.Valid = false;
  }
  if (!Terminal.Shown.Valid) Terminal.Size = AskSize();
  // The last draw says nothing of the size: the notice would outlive the run.
  if (Terminal.ShutDown && SmallerThanScreen(Terminal.Size)) Terminal.Shown.Told = Terminal.Size;
  BuildFrame(ScreenModel, Terminal.Utf8, Terminal.Size, Terminal.Shown, Frame);
  BellSent();
  if (Frame.Used > 0 && !WriteAll(Terminal.DrawDescriptor, Frame.Bytes, Frame.Used) && errno != EAGAIN)
    Gone = 1;  // the terminal is no longer there to draw on
}

}  // namespace

void DrawScreen() {
  if (Terminal.Model) TakeAlternateScreen();
  DrawModel();
}

void PutScreenBack(bool withLastRows) {
  if (!Terminal.ScreenTaken || Terminal.PutBack) return;
  Terminal.PutBack = true;
  LeaveAlternateScreen();
  if (!withLastRows || Gone || Terminal.DrawDescriptor < 0) return;
  BuildPlainRows(ScreenModel, Terminal.Utf8, Frame);
  WriteAll(Terminal.DrawDescriptor, Frame.Bytes, Frame.Used);
}

void ReturnToNormalScreen() { PutScreenBack(false); }

bool WriteOnNormalScreen(std::string_view bytes, bool teletype) {
  if (!Terminal.PutBack) return false;
  // A piece at a time: three bytes of UTF-8 at most for each byte.
  constexpr std::size_t Piece = sizeof Frame.Bytes / 4;
  while (!bytes.empty() && !Gone && Terminal.DrawDescriptor >= 0) {
    std::string_view piece = bytes.substr(0, Piece);
    bytes.remove_prefix(piece.size());
    BuildPlainText(piece, Terminal.Utf8, Frame, teletype);
    if (!WriteAll(Terminal.DrawDescriptor, Frame.Bytes, Frame.Used) && errno != EAGAIN) Gone = 1;
  }
  return true;
}

void SuspendTerminal() {
  if (!Terminal.Model) {
    FlushStandardOutput();
    return;
  }
  DrawModel();
  Terminal.Suspended = true;
  CommandRuns = 1;
  RestoreModes();  // the command runs on the screen the run has
}

void ResumeTerminal() {
  if (!Terminal.Model || !Terminal.Suspended) return;
  Terminal.Suspended = false;
  CommandRuns = 0;
  EnterRaw();
  Terminal.Shown.Valid = false;
  // What was typed meanwhile is waiting now, as the normal mode took it in.
  int waiting = 0;
  if (Terminal.Descriptor < 0 || ioctl(Terminal.Descriptor, FIONREAD, &waiting) != 0 || waiting <= 0) return;
  NormalMode mode;
  mode.EnterAsLineFeed = (Terminal.Saved.c_iflag & (ICRNL | IGNCR)) == ICRNL;
  if (Terminal.Saved.c_lflag & ICANON) mode.EndOfInput = Terminal.Saved.c_cc[VEOF];
  TypedInNormalMode(static_cast<std::size_t>(waiting), mode);
}

void ShutdownConsole() {
  if (!Terminal.Started || Terminal.ShutDown) return;
  Terminal.ShutDown = true;
  if (!Terminal.Model) {
    FlushStandardOutput();
    return;
  }
  if (Pristine.Active) {
    WritePristineText();
    if (RawInForce) RestoreFromHandler();
    return;
  }
  Terminal.Suspended = false;
  CommandRuns = 0;
  // A run on the alternate screen ends on the normal one, with the lines
  // its last screen holds down to the cursor (why it ended, when nothing
  // had gone back before).
  if (Terminal.ScreenTaken)
    PutScreenBack(true);
  else
    DrawModel();
  if (Terminal.Descriptor < 0) return;
  if (RawInForce) {
    RestoreFromHandler();
  } else if (!Gone) {
    WriteAll(Terminal.Descriptor, LeaveScreen, sizeof LeaveScreen - 1);
  }
}

void NoteStopRequest() { StopWanted = 1; }

void ActOnStopRequest() {
  if (!StopWanted || InterruptionsHeld() || Terminal.Suspended || !Terminal.Started) return;
  StopWanted = 0;
  if (Terminal.Model && Terminal.Descriptor >= 0 && !Gone) StopHere();
}

void StartTone(int) {
  if (Terminal.Model) RingBell();
}

void StopTone() {}

void Pause(int milliseconds) {
  DrawScreen();
  if (milliseconds > 0) SleepMilliseconds(milliseconds);
  PollTypeAhead();
  CheckKeyboardBreak();
}

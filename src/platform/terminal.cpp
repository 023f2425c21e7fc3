// The controlling terminal: raw mode while the program runs and the saved
// state put back on every way out (normal end, run-time error, keyboard
// break, SIGTERM, SIGHUP, suspension, a command); drawing the screen model
// by sending only the cells that changed, in one write per wait; the tone,
// the pause and the keyboard break. This file alone touches termios.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/console_model.h"
#include "platform/platform_internal.h"

namespace {

// Code page 437 as drawn: the PC glyphs for 0x01-0x1F and 0x7F, 0x00 blank.
constexpr char32_t Cp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// PC colour order to SGR colour order: PC 1 blue is SGR 4, PC 4 red is SGR 1.
constexpr int PcToSgr[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr char AutowrapOff[] = "\x1b[?7l";
constexpr char LeaveScreen[] = "\x1b[0m\x1b[?7h";  // default colours, autowrap on

// The terminal's cursor and colours as the draws left them.
struct Pen {
  int Column = -1;  // -1 when not known
  int Row = -1;
  int Attribute = -1;
};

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
  ScreenCell Shown[ScreenRows][ScreenColumns];  // what the terminal shows
  bool ShownValid = false;  // false: clear and draw everything next time
  Pen Last;                 // where the last draw left the terminal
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
volatile sig_atomic_t Break = 0;       // Ctrl-C or SIGINT seen
volatile sig_atomic_t Gone = 0;        // hang-up: the terminal is no more
volatile sig_atomic_t Holding = 0;     // a step that must not be cut in two runs
volatile sig_atomic_t TerminateHeld = 0;  // SIGTERM came while Holding

// One draw, built whole and sent in one write. Worst case per cell: a
// cursor move, a full SGR and three bytes of UTF-8.
struct DrawBuffer {
  std::size_t Used = 0;
  char Bytes[ScreenRows * ScreenColumns * 28 + 64];
  void Add(const char* text, std::size_t n) {
    std::memcpy(Bytes + Used, text, n);
    Used += n;
  }
  void Add(const char* text) { Add(text, std::strlen(text)); }
};
DrawBuffer Frame;

// Writes it all, looping on short writes; false when the terminal failed.
bool WriteAll(int fd, const char* bytes, std::size_t n) {
  while (n > 0) {
    ssize_t done = write(fd, bytes, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

// Signal-safe: the terminal as it was found.
void RestoreFromHandler() {
  if (!RawInForce || Terminal.Descriptor < 0) return;
  if (!Gone) WriteAll(Terminal.Descriptor, LeaveScreen, sizeof LeaveScreen - 1);
  tcsetattr(Terminal.Descriptor, TCSADRAIN, &Terminal.Saved);
  RawInForce = 0;
}

void EnterRaw() {
  if (Terminal.Descriptor < 0 || Gone) return;
  if (tcsetattr(Terminal.Descriptor, TCSADRAIN, &Terminal.Raw) == 0) RawInForce = 1;
}

void OnInterrupt(int) { Break = 1; }
void OnResize(int) { Redraw = 1; }
void OnPipe(int) {}  // a closed pipe is a write error, not the end

void OnTerminate(int) {
  if (Holding) {
    TerminateHeld = 1;
    return;
  }
  RestoreFromHandler();
  _exit(143);
}

void OnHangUp(int) {
  int saved = errno;
  RestoreFromHandler();
  Gone = 1;
  errno = saved;
}

void Install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

// Ctrl-Z from outside: the terminal goes back first, and comes back raw and
// fully redrawn when the program is continued.
void OnStop(int) {
  int saved = errno;
  bool wasRaw = RawInForce;
  RestoreFromHandler();
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  Install(SIGTSTP, OnStop);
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

// --- drawing ---

void AddNumber(int value) {
  char digits[12];
  int n = std::snprintf(digits, sizeof digits, "%d", value);
  Frame.Add(digits, static_cast<std::size_t>(n));
}

void AddMove(int column, int row) {
  Frame.Add("\x1b[");
  AddNumber(row + 1);
  Frame.Add(";");
  AddNumber(column + 1);
  Frame.Add("H");
}

void AddAttribute(unsigned char attr) {
  if (attr == 0x07) {
    Frame.Add("\x1b[0m");
    return;
  }
  int fg = attr & 15, bg = (attr >> 4) & 7;
  Frame.Add("\x1b[0;");
  AddNumber(fg < 8 ? 30 + PcToSgr[fg] : 90 + PcToSgr[fg - 8]);
  Frame.Add(";");
  AddNumber(40 + PcToSgr[bg]);
  Frame.Add((attr & 0x80) ? ";5m" : "m");
}

void AddCharacter(unsigned char c) {
  char32_t code = Cp437[c];
  char bytes[3];
  if (!Terminal.Utf8) {
    bytes[0] = (code >= 0x20 && code < 0x7F) ? static_cast<char>(code) : '?';
    Frame.Add(bytes, 1);
  } else if (code < 0x80) {
    bytes[0] = static_cast<char>(code);
    Frame.Add(bytes, 1);
  } else if (code < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (code >> 6));
    bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
    Frame.Add(bytes, 2);
  } else {
    bytes[0] = static_cast<char>(0xE0 | (code >> 12));
    bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
    Frame.Add(bytes, 3);
  }
}

bool IsBlank(const ScreenCell& cell) { return cell.Char == ' ' || cell.Char == 0; }

// Where the trailing run of blanks in one attribute starts on a row, so
// that it can be erased with one EL instead of cell by cell.
int BlankTailStart(int row) {
  const ScreenCell* cells = Console.Cells[row];
  unsigned char attr = cells[ScreenColumns - 1].Attribute;
  int c = ScreenColumns;
  while (c > 0 && IsBlank(cells[c - 1]) && cells[c - 1].Attribute == attr) --c;
  return c;
}

void DrawRow(int row, Pen& pen) {
  ScreenCell* shown = Terminal.Shown[row];
  const ScreenCell* model = Console.Cells[row];
  int tail = BlankTailStart(row);
  for (int c = 0; c < ScreenColumns; ++c) {
    if (shown[c] == model[c]) continue;
    if (c >= tail) {
      int differing = 0;
      for (int k = c; k < ScreenColumns; ++k) differing += !(shown[k] == model[k]);
      if (differing >= 4) {
        if (pen.Row != row || pen.Column != c) AddMove(c, row);
        if (pen.Attribute != model[c].Attribute) AddAttribute(model[c].Attribute);
        Frame.Add("\x1b[K");
        for (int k = c; k < ScreenColumns; ++k) shown[k] = model[k];
        pen = Pen{c, row, model[c].Attribute};
        return;
      }
    }
    if (pen.Row == row && pen.Column >= 0 && pen.Column < c && c - pen.Column <= 4) {
      // A short gap of unchanged cells in the pen's colours is cheaper sent
      // again than jumped over.
      bool same = true;
      for (int k = pen.Column; k < c; ++k) same = same && model[k].Attribute == pen.Attribute;
      if (same)
        for (int k = pen.Column; k < c; ++k) AddCharacter(model[k].Char);
      else
        AddMove(c, row);
    } else if (pen.Row != row || pen.Column != c) {
      AddMove(c, row);
    }
    if (pen.Attribute != model[c].Attribute) AddAttribute(model[c].Attribute);
    AddCharacter(model[c].Char);
    shown[c] = model[c];
    pen = Pen{c + 1 < ScreenColumns ? c + 1 : -1, row, model[c].Attribute};
  }
}

void BuildFrame() {
  Frame.Used = 0;
  Pen pen = Terminal.Last;
  if (!Terminal.ShownValid) {
    Frame.Add(AutowrapOff);
    Frame.Add("\x1b[0m\x1b[H\x1b[2J");
    for (auto& row : Terminal.Shown)
      for (ScreenCell& cell : row) cell = ScreenCell{' ', 0x07};
    Terminal.ShownValid = true;
    pen = Pen{0, 0, 0x07};
  }
  for (int r = 0; r < ScreenRows; ++r) DrawRow(r, pen);
  if (pen.Row != Console.Row || pen.Column != Console.Column) AddMove(Console.Column, Console.Row);
  if (Console.BellPending) Frame.Add("\x07");
  Console.BellPending = false;
  Terminal.Last = Pen{Console.Column, Console.Row, pen.Attribute};
}

void SleepMilliseconds(int milliseconds) {
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  end.tv_sec += milliseconds / 1000;
  end.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (end.tv_nsec >= 1000000000L) {
    end.tv_sec += 1;
    end.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) {
    if (RedrawWanted()) DrawScreen();
  }
}

// The kept console text as the terminal's own lines: CR and LF as they are,
// every other byte as its glyph, so nothing in it can act on the terminal.
void WritePristineText() {
  Pristine.Active = false;
  if (Terminal.DrawDescriptor < 0 || Gone) return;
  Frame.Used = 0;
  for (std::size_t i = 0; i < Pristine.Used; ++i) {
    unsigned char c = static_cast<unsigned char>(Pristine.Bytes[i]);
    if (c == 13 || c == 10) {
      char control = static_cast<char>(c);
      Frame.Add(&control, 1);
    } else {
      AddCharacter(c);
    }
  }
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
  Install(SIGINT, OnInterrupt);
  Install(SIGPIPE, OnPipe);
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
  Install(SIGTERM, OnTerminate);
  Install(SIGHUP, OnHangUp);
  Install(SIGWINCH, OnResize);
  Install(SIGCONT, OnContinue);
  Install(SIGTSTP, OnStop);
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
  Break = 0;
  Gone = 0;
  Redraw = 0;
}

bool HaveTerminal() { return Terminal.Descriptor >= 0; }
bool ConsoleIsModel() { return Terminal.Model; }
bool StandardOutputIsScreen() { return Terminal.Model && Terminal.StdoutIsScreen; }
int KeyboardDescriptor() { return Gone ? -1 : Terminal.KeyDescriptor; }
bool KeyboardIsUtf8() { return Terminal.Utf8; }
bool RedrawWanted() { return Redraw != 0; }
bool BreakNoted() { return Break != 0; }
void NoteBreak() { Break = 1; }
bool TerminalGone() { return Gone != 0; }
char32_t GlyphOf(unsigned char c) { return Cp437[c]; }

void DrawScreen() {
  if (!Terminal.Model) {
    FlushStandardOutput();
    return;
  }
  Pristine.Active = false;
  if (Redraw) {
    Redraw = 0;
    Terminal.ShownValid = false;
  }
  if (Terminal.DrawDescriptor < 0 || Gone || Terminal.Suspended) return;
  BuildFrame();
  if (Frame.Used > 0 && !WriteAll(Terminal.DrawDescriptor, Frame.Bytes, Frame.Used) && errno != EAGAIN)
    Gone = 1;  // the terminal is no longer there to draw on
}

void SuspendTerminal() {
  if (!Terminal.Model) {
    FlushStandardOutput();
    return;
  }
  DrawScreen();
  Terminal.Suspended = true;
  RestoreFromHandler();
}

void ResumeTerminal() {
  if (!Terminal.Model || !Terminal.Suspended) return;
  Terminal.Suspended = false;
  EnterRaw();
  Terminal.ShownValid = false;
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
  DrawScreen();
  if (Terminal.Descriptor < 0) return;
  if (RawInForce) {
    RestoreFromHandler();
  } else if (!Gone) {
    WriteAll(Terminal.Descriptor, LeaveScreen, sizeof LeaveScreen - 1);
  }
}

void CheckKeyboardBreak() {
  if (!Break || Holding || Terminal.Suspended || !Terminal.Started) return;
  Break = 0;
  if (Terminal.Model) {
    TeletypeWrite("^C\r\n");
  } else {
    FlushStandardOutput();
    WriteAll(STDOUT_FILENO, "^C\r\n", 4);
  }
  ShutdownConsole();
  _exit(255);
}

void HoldInterruptions(bool hold) {
  if (hold) {
    Holding = 1;
    return;
  }
  Holding = 0;
  if (TerminateHeld) {
    ShutdownConsole();
    _exit(143);
  }
  CheckKeyboardBreak();
}

bool InterruptionsHeld() { return Holding != 0; }

bool InterruptionPending() { return TerminateHeld != 0 || Break != 0; }

void StartTone(int) {
  if (Terminal.Model) Console.BellPending = true;
}

void StopTone() {}

void Pause(int milliseconds) {
  DrawScreen();
  if (milliseconds > 0) SleepMilliseconds(milliseconds);
  PollTypeAhead();
  CheckKeyboardBreak();
}

// The keyboard: key bytes from the terminal turned into the PC's keys (a
// character, or 0 and then a scan code for keys that send escape sequences),
// line input with echo through the console device, and the answers that lead
// the run to its normal end when the keyboard is gone.
#include <cerrno>
#include <cstring>
#include <ctime>

#include "console_model.h"
#include "platform/keyboard.h"
#include "platform/text.h"
#include "platform_internal.h"
#include "system_calls.h"

namespace {

constexpr int EscapeWait = 30;     // ms: a lone Esc against the start of a sequence
constexpr int SequenceWait = 100;  // ms: the rest of a sequence already begun
constexpr int TypeAheadEvery = 40;  // ms between looks for a Ctrl-C during output
constexpr std::size_t LongestSequence = 32;
constexpr unsigned char CtrlC = 3;
constexpr unsigned char CtrlZ = 26;
// A sequence's number is kept only up to this: beyond it no key has that
// number, so the sequence is swallowed whole and nothing can overflow.
constexpr int LargestNumber = 9999;

struct KeyboardState {
  unsigned char Bytes[256];  // key bytes read ahead, from Start for Count
  std::size_t Start = 0;
  std::size_t Count = 0;
  int Queued = -1;           // a scan code for the next GetKey, -1 when none
  bool Ended = false;        // end of input: no keyboard from now on
  KeyContext Context = KeyContext::Paging;
  std::size_t Cooked = 0;    // bytes still to read that the normal mode took in
  NormalMode Typed;          // how it took them in
  timespec LastLook{};       // when PollTypeAhead last asked the terminal
};
KeyboardState Keys;

// Bytes already read ahead are still keys after this turns true.
bool NoKeyboard() { return Keys.Ended || KeyboardDescriptor() < 0 || TerminalGone(); }

long MillisecondsSince(const timespec& then) {
  timespec now{};
  SystemClock(&now);
  return (now.tv_sec - then.tv_sec) * 1000L + (now.tv_nsec - then.tv_nsec) / 1000000L;
}

// Reads what the terminal has into the read-ahead. A Ctrl-C is noted as the
// keyboard break and a Ctrl-Z as a request to suspend; neither is kept as a
// key.
void ReadAvailable() {
  if (Keys.Start > 0) {
    std::memmove(Keys.Bytes, Keys.Bytes + Keys.Start, Keys.Count);
    Keys.Start = 0;
  }
  std::size_t room = sizeof Keys.Bytes - Keys.Count;
  if (room == 0) return;
  ssize_t n = SystemRead(KeyboardDescriptor(), Keys.Bytes + Keys.Count, room);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {  // end of input, or EIO once the terminal is gone
    Keys.Ended = true;
    return;
  }
  std::size_t from = Keys.Count;
  for (std::size_t i = from; i < from + static_cast<std::size_t>(n); ++i) {
    unsigned char b = Keys.Bytes[i];
    if (Keys.Cooked > 0) {  // back to the key the normal mode took in
      --Keys.Cooked;
      if (b == '\n' && Keys.Typed.EnterAsLineFeed) b = '\r';
      if (b == 0 && Keys.Typed.EndOfInput != 0) b = Keys.Typed.EndOfInput;
    }
    if (b == CtrlC)
      NoteBreak();
    else if (b == CtrlZ)
      NoteStopRequest();
    else
      Keys.Bytes[Keys.Count++] = b;
  }
}

// Waits up to timeout ms (-1: no limit) for more key bytes; false on a
// time-out or when the keyboard is gone. Signals that arrive meanwhile get
// their due: a resize redraws, a keyboard break ends the program, Ctrl-Z
// suspends it.
bool WaitForBytes(int timeout) {
  timespec start{};
  SystemClock(&start);
  std::size_t had = Keys.Count;
  while (!NoKeyboard()) {
    int left = timeout;
    if (timeout >= 0) {
      left = timeout - static_cast<int>(MillisecondsSince(start));
      if (left < 0) left = 0;
    }
    pollfd wanted{KeyboardDescriptor(), POLLIN, 0};
    int ready = SystemPoll(&wanted, 1, left);
    if (ready < 0 && errno != EINTR) {
      Keys.Ended = true;
      break;
    }
    if (ready > 0) ReadAvailable();
    CheckKeyboardBreak();
    ActOnStopRequest();
    if (RedrawWanted()) DrawScreen();
    if (Keys.Count > had) return true;
    if (ready == 0) return false;
  }
  return Keys.Count > had;
}

// The key byte at offset i of the read-ahead, waiting for it up to timeout
// ms; -1 when it does not come.
int PeekByte(std::size_t i, int timeout) {
  while (Keys.Count <= i) {
    if (!WaitForBytes(timeout)) return -1;
  }
  return Keys.Bytes[Keys.Start + i];
}

void Consume(std::size_t n) {
  Keys.Start += n;
  Keys.Count -= n;
}

// PC scan codes of the letters, a to z.
constexpr unsigned char LetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// The scan code for a sequence's final byte (CSI or SS3), 0 when unknown.
int FinalScan(unsigned char final) {
  switch (final) {
    case 'A': return 72;
    case 'B': return 80;
    case 'C': return 77;
    case 'D': return 75;
    case 'H': return 71;
    case 'F': return 79;
    case 'Z': return 15;
    case 'P': return 59;
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;
    default: return 0;
  }
}

// The scan code for CSI number ~ (xterm, tmux, the Linux console, rxvt).
int TildeScan(int number) {
  switch (number) {
    case 1: case 7: return 71;
    case 2: return 82;
    case 3: return 83;
    case 4: case 8: return 79;
    case 5: return 73;
    case 6: return 81;
    case 11: case 12: case 13: case 14: case 15: return 59 + (number - 11);
    case 17: case 18: case 19: case 20: case 21: return 64 + (number - 17);
    case 23: return 133;
    case 24: return 134;
    default: return 0;
  }
}

// Outcome of reading a sequence: its scan code (0: unknown, swallowed), or
// -1 when it did not complete (the bytes are then delivered as they are).
struct Sequence {
  int Scan = -1;
  std::size_t Length = 0;
  bool Enter = false;  // keypad Enter in application mode: a plain 13
};

// The parameters of a CSI sequence as they are read: the first number, and
// whether the sequence is still one of the plain forms a key sends.
struct CsiParameters {
  int Number = 0;
  bool NumberDone = false;
  bool Plain = true;
};

// One parameter byte (0x30-0x3F): the digits of the first number, ";"
// ending it, anything else a private marker of no key we know.
void TakeParameterByte(CsiParameters& parameters, int b) {
  if (b >= '0' && b <= '9') {
    if (!parameters.NumberDone && parameters.Number <= LargestNumber)
      parameters.Number = parameters.Number * 10 + (b - '0');
  } else if (b == ';') {
    parameters.NumberDone = true;
  } else {
    parameters.Plain = false;
  }
}

// ESC [ [ A to E: the Linux console's F1 to F5 (scan codes 59 to 63).
Sequence ReadLinuxFunctionKey() {
  int final = PeekByte(3, SequenceWait);
  if (final < 0x40 || final > 0x7E) return {};
  return {final >= 'A' && final <= 'E' ? 59 + (final - 'A') : 0, 4};
}

// After ESC [ (at offsets 0 and 1): parameters, intermediates, final byte.
Sequence ReadCsi() {
  if (PeekByte(2, SequenceWait) == '[') return ReadLinuxFunctionKey();
  CsiParameters parameters;
  for (std::size_t i = 2; i < LongestSequence; ++i) {
    int b = PeekByte(i, SequenceWait);
    if (b < 0) return {};
    if (b >= 0x30 && b <= 0x3F) {
      TakeParameterByte(parameters, b);
      continue;
    }
    if (b >= 0x20 && b <= 0x2F) {  // intermediate bytes: no key we know
      parameters.Plain = false;
      continue;
    }
    if (b < 0x40 || b > 0x7E) return {};  // not a sequence after all
    int scan = 0;
    if (parameters.Plain) scan = b == '~' ? TildeScan(parameters.Number) : FinalScan(static_cast<unsigned char>(b));
    return {scan, i + 1};
  }
  return {};
}

// After ESC O: optional parameters (old modifier forms), one final byte.
Sequence ReadSs3() {
  for (std::size_t i = 2; i < LongestSequence; ++i) {
    int b = PeekByte(i, SequenceWait);
    if (b < 0) return {};
    if (b >= 0x30 && b <= 0x3F) continue;
    if (b < 0x40 || b > 0x7E) return {};
    if (b == 'M') return {0, i + 1, true};
    return {FinalScan(static_cast<unsigned char>(b)), i + 1};
  }
  return {};
}

// The byte at the front is ESC: a lone Esc, Alt with a letter, or a sequence.
int DecodeEscape() {
  int next = PeekByte(1, EscapeWait);
  if (next < 0) {
    Consume(1);
    return 27;
  }
  unsigned char lower = static_cast<unsigned char>(next | 0x20);
  if (next == '[' || next == 'O') {
    Sequence seq = next == '[' ? ReadCsi() : ReadSs3();
    if (seq.Scan < 0) {  // incomplete: ESC now, the rest as typed
      Consume(1);
      return 27;
    }
    Consume(seq.Length);
    if (seq.Enter) return 13;
    if (seq.Scan == 0) return -1;  // swallowed whole
    Keys.Queued = seq.Scan;
    return 0;
  }
  if (lower >= 'a' && lower <= 'z') {
    Consume(2);
    Keys.Queued = LetterScan[lower - 'a'];
    return 0;
  }
  Consume(1);
  return 27;
}

// A UTF-8 sequence at the front, as the code page 437 byte that draws as
// the same character; '?' for one the code page does not have.
int DecodeUtf8(unsigned char lead) {
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t code = lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    int b = PeekByte(i, SequenceWait);
    if (b < 0 || (b & 0xC0) != 0x80) {
      Consume(1);
      return lead;
    }
    code = (code << 6) | static_cast<char32_t>(b & 0x3F);
  }
  Consume(length);
  for (int c = 0x80; c < 0x100; ++c)
    if (GlyphOf(static_cast<unsigned char>(c)) == code) return c;
  return '?';
}

// One key from the read-ahead, waiting for it; -1 when the keyboard is gone.
int DecodeKey() {
  for (;;) {
    if (Keys.Count == 0 && !WaitForBytes(-1)) return -1;
    unsigned char b = Keys.Bytes[Keys.Start];
    if (b == 0x1B) {
      int key = DecodeEscape();
      if (key >= 0) return key;
      continue;
    }
    if (b >= 0xC2 && b <= 0xF4 && KeyboardIsUtf8()) return DecodeUtf8(b);
    Consume(1);
    if (b == 0x7F || b == 0x08) return 8;
    return b;
  }
}

// A key for GetKey or line input; -1 once the keyboard is gone.
int NextKey() {
  CheckKeyboardBreak();
  if (Keys.Queued >= 0) {
    int scan = Keys.Queued;
    Keys.Queued = -1;
    return scan;
  }
  ActOnStopRequest();
  DrawScreen();
  int key = Keys.Count == 0 && NoKeyboard() ? -1 : DecodeKey();
  CheckKeyboardBreak();
  return key;
}

}  // namespace

void ResetKeyboard() { Keys = KeyboardState{}; }

void SetKeyContext(KeyContext context) { Keys.Context = context; }

void TypedInNormalMode(std::size_t bytes, const NormalMode& mode) {
  Keys.Cooked = bytes;
  Keys.Typed = mode;
}

char GetKey() {
  char answer = Keys.Context == KeyContext::AnyKey ? '\r' : 'N';
  int key = NextKey();
  Keys.Context = KeyContext::Paging;
  return key < 0 ? answer : static_cast<char>(key);
}

void PollTypeAhead() {
  // While a command runs the keys stay with the terminal: the normal mode
  // has them, and they are read as typed once the command has ended.
  if (NoKeyboard() || !ConsoleInCharge() || MillisecondsSince(Keys.LastLook) < TypeAheadEvery) return;
  SystemClock(&Keys.LastLook);
  pollfd wanted{KeyboardDescriptor(), POLLIN, 0};
  if (SystemPoll(&wanted, 1, 0) > 0) ReadAvailable();
}

bool InputLine(char* chars, std::size_t& length, std::size_t maximum) {
  char typed[MaxTextLength];
  if (maximum > sizeof typed) maximum = sizeof typed;
  std::size_t n = 0;
  for (;;) {
    int key = NextKey();
    if (key < 0) return false;  // no Enter will come: nothing typed is taken
    if (key == 0) {  // an extended key: its scan code is dropped too
      NextKey();
      continue;
    }
    if (key == '\r') break;
    if (key == 8 || key == 27) {
      std::size_t keep = key == 8 && n > 0 ? n - 1 : 0;
      for (; n > keep; --n) EraseBackOneCell();
      continue;
    }
    if (n == maximum) continue;
    typed[n++] = static_cast<char>(key);
    if (ConsoleIsModel()) PutConsoleCharacter(static_cast<unsigned char>(key));
  }
  ConsoleWrite("\r\n");
  std::memcpy(chars, typed, n);
  length = n;
  return true;
}

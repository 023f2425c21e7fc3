// The ANSI interpreter of standard-output text on the screen, switched on by
// ANSI=ON in QMAIL.CFG: board messages carry colour and cursor sequences
// that a PC's ANSI console driver acted on. Colours (SGR), cursor moves,
// save and restore, clearing the window (J 2) and erasing to the line end
// (K) act on the screen model; every other sequence, CSI, string (OSC, DCS,
// SOS, PM, APC) or plain escape, is read to its end and dropped. No byte of
// any sequence reaches a cell, so none reaches the terminal either.
//
// Sequences may be split across writes: the reader keeps its place. A
// control byte or a byte above 0x7E inside a CSI or an escape ends it
// unfinished and is then text; CAN and SUB cancel any sequence; a string
// ends at BEL or ST (ESC \).
#include <array>
#include <cstdint>
#include <cstring>

#include "console_model.h"

namespace {

constexpr unsigned char Esc = 0x1B;
constexpr unsigned char Bel = 0x07;
constexpr unsigned char Can = 0x18;
constexpr unsigned char Sub = 0x1A;
constexpr std::size_t MaxParameters = 16;    // further ones are read and ignored
constexpr std::uint16_t MaxParameter = 9999;  // larger values are held at this

enum class Reading : std::uint8_t {
  Text,          // plain text
  Escape,        // after ESC
  Intermediate,  // ESC, then bytes 0x20-0x2F, waiting for the final byte
  Csi,           // ESC [ and its parameters, waiting for the final byte
  String,        // OSC, DCS, SOS, PM or APC, up to BEL or ST
  StringEscape,  // ESC inside a string: ST if a "\" follows
};

struct Interpreter {
  bool On = false;
  Reading Mode = Reading::Text;
  std::array<std::uint16_t, MaxParameters> Parameters{};
  std::size_t Index = 0;  // the parameter being read
  bool Seen = false;      // a digit or ";" came: there is at least one parameter
  bool Foreign = false;   // private marker, sub-parameter or intermediate: not ours
  int SavedColumn = 0;    // cursor kept by "s", 0-based screen position
  int SavedRow = 0;
};
Interpreter Ansi;

// PC colour of each ANSI colour 0-7 (black, red, green, yellow, blue,
// magenta, cyan, white).
constexpr std::array<std::uint8_t, 8> PcColour = {0, 4, 2, 6, 1, 5, 3, 7};

std::size_t ParameterCount() {
  if (!Ansi.Seen) return 0;
  return Ansi.Index < MaxParameters ? Ansi.Index + 1 : MaxParameters;
}

// The i-th parameter, or fallback when it is absent or 0.
int ParameterOr(std::size_t i, int fallback) {
  int value = i < ParameterCount() ? Ansi.Parameters[i] : 0;
  return value == 0 ? fallback : value;
}

void SetForegroundBits(ConsoleColours& colours, int pc) {
  colours.Attribute = static_cast<std::uint8_t>((colours.Attribute & 0xF8) | pc);
}

void SetBackgroundBits(ConsoleColours& colours, int pc) {
  colours.Attribute = static_cast<std::uint8_t>((colours.Attribute & 0x8F) | (pc << 4));
}

// One SGR parameter; returns how many parameters it used (38 and 48 carry
// their colour in the ones after them, which must not be read as modes).
std::size_t ApplySgr(ConsoleColours& colours, std::size_t i, std::size_t count) {
  int code = i < count ? Ansi.Parameters[i] : 0;
  switch (code) {
    case 0: colours = ConsoleColours{}; break;
    case 1: colours.Attribute |= 0x08; break;
    case 5: colours.Attribute |= 0x80; break;
    case 7: colours.Reverse = true; break;
    case 8: colours.Concealed = true; break;
    case 22: colours.Attribute &= 0xF7; break;
    case 25: colours.Attribute &= 0x7F; break;
    case 27: colours.Reverse = false; break;
    case 39: SetForegroundBits(colours, 7); break;
    case 49: SetBackgroundBits(colours, 0); break;
    case 38:
    case 48: {
      int form = i + 1 < count ? Ansi.Parameters[i + 1] : 0;
      return form == 5 ? 3 : form == 2 ? 5 : 1;
    }
    default:
      if (code >= 30 && code <= 37) SetForegroundBits(colours, PcColour[static_cast<std::size_t>(code - 30)]);
      if (code >= 40 && code <= 47) SetBackgroundBits(colours, PcColour[static_cast<std::size_t>(code - 40)]);
      break;  // anything else changes nothing
  }
  return 1;
}

void SelectGraphicRendition() {
  ConsoleColours colours = TextColours();
  std::size_t count = ParameterCount();
  if (count == 0) count = 1;  // no parameter means 0
  for (std::size_t i = 0; i < count;) i += ApplySgr(colours, i, count);
  SetTextColours(colours);
}

// A complete CSI sequence with final byte f. Cursor moves stay on the screen.
void ExecuteCsi(unsigned char f) {
  if (Ansi.Foreign) return;
  int n = ParameterOr(0, 1);
  switch (f) {
    case 'm': SelectGraphicRendition(); break;
    case 'A': PlaceCursorOnScreen(ScreenModel.Column, ScreenModel.Row - n); break;
    case 'B': PlaceCursorOnScreen(ScreenModel.Column, ScreenModel.Row + n); break;
    case 'C': PlaceCursorOnScreen(ScreenModel.Column + n, ScreenModel.Row); break;
    case 'D': PlaceCursorOnScreen(ScreenModel.Column - n, ScreenModel.Row); break;
    case 'H':
    case 'f': PlaceCursorOnScreen(ParameterOr(1, 1) - 1, n - 1); break;
    case 's':
      Ansi.SavedColumn = ScreenModel.Column;
      Ansi.SavedRow = ScreenModel.Row;
      break;
    case 'u': PlaceCursorOnScreen(Ansi.SavedColumn, Ansi.SavedRow); break;
    case 'J':
      if (ParameterCount() >= 1 && Ansi.Parameters[0] == 2) ClearWindow();
      break;
    case 'K':
      if (ParameterOr(0, 0) == 0) EraseToLineEnd();
      break;
    default: break;  // read and dropped
  }
}

void StartCsi() {
  Ansi.Mode = Reading::Csi;
  Ansi.Parameters.fill(0);
  Ansi.Index = 0;
  Ansi.Seen = false;
  Ansi.Foreign = false;
}

// Bytes that end any sequence: true when c was one of them and is used up.
bool Cancels(unsigned char c) {
  if (c != Can && c != Sub) return false;
  Ansi.Mode = Reading::Text;
  return true;
}

// The byte after ESC.
void ReadEscape(unsigned char c) {
  if (c == '[') {
    StartCsi();
  } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
    Ansi.Mode = Reading::String;
  } else if (c >= 0x20 && c <= 0x2F) {
    Ansi.Mode = Reading::Intermediate;
  } else {
    Ansi.Mode = Reading::Text;  // a two-byte sequence, dropped
  }
}

void ReadCsi(unsigned char c) {
  if (c >= '0' && c <= '9') {
    Ansi.Seen = true;
    if (Ansi.Index < MaxParameters) {
      unsigned value = Ansi.Parameters[Ansi.Index] * 10u + (c - '0');
      Ansi.Parameters[Ansi.Index] = static_cast<std::uint16_t>(value < MaxParameter ? value : MaxParameter);
    }
  } else if (c == ';') {
    Ansi.Seen = true;
    if (Ansi.Index < MaxParameters) ++Ansi.Index;
  } else if (c >= 0x40) {
    Ansi.Mode = Reading::Text;
    ExecuteCsi(c);
  } else {
    Ansi.Foreign = true;  // ":" "<" "=" ">" "?" or an intermediate byte
  }
}

// One byte inside a sequence. Returns false when the byte is not part of
// it: the sequence is dropped unfinished and the byte is text.
bool ReadSequenceByte(unsigned char c) {
  if (Cancels(c)) return true;
  switch (Ansi.Mode) {
    case Reading::String:
      if (c == Bel) Ansi.Mode = Reading::Text;
      if (c == Esc) Ansi.Mode = Reading::StringEscape;
      return true;
    case Reading::StringEscape:
      if (c == '\\') {
        Ansi.Mode = Reading::Text;
        return true;
      }
      Ansi.Mode = Reading::Escape;  // the string ended at this ESC, which starts a sequence
      return ReadSequenceByte(c);
    default: break;
  }
  if (c == Esc) {
    Ansi.Mode = Reading::Escape;
    return true;
  }
  if (c < 0x20 || c > 0x7E) {
    Ansi.Mode = Reading::Text;
    return false;
  }
  if (Ansi.Mode == Reading::Escape) ReadEscape(c);
  else if (Ansi.Mode == Reading::Csi) ReadCsi(c);
  else if (c >= 0x30) Ansi.Mode = Reading::Text;  // the final byte after intermediates
  return true;
}

}  // namespace

void SetAnsiInterpretation(bool on) {
  Ansi.On = on;
  Ansi.Mode = Reading::Text;
}

bool AnsiInterpretationOn() { return Ansi.On; }

void DropUnfinishedSequence() { Ansi.Mode = Reading::Text; }

void ResetAnsi() { Ansi = Interpreter{}; }

void InterpretAnsi(std::string_view bytes) {
  while (!bytes.empty()) {
    if (Ansi.Mode == Reading::Text) {
      const void* esc = std::memchr(bytes.data(), Esc, bytes.size());
      std::size_t run = esc == nullptr ? bytes.size() : static_cast<std::size_t>(static_cast<const char*>(esc) - bytes.data());
      TeletypeWrite(bytes.substr(0, run));
      bytes.remove_prefix(run);
      if (bytes.empty()) return;
      Ansi.Mode = Reading::Escape;
      bytes.remove_prefix(1);
      continue;
    }
    unsigned char c = static_cast<unsigned char>(bytes.front());
    if (ReadSequenceByte(c)) bytes.remove_prefix(1);  // else the byte is text, taken above
  }
}

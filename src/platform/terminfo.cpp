// The terminal's alternate screen, as the terminfo entry of $TERM names it
// (smcup and rmcup), read through ncurses' terminfo library. Kept in a file
// of its own: <term.h> defines a macro for every capability name, so it
// comes after the program's own headers and nothing follows it.
#include "console_model.h"

#include <curses.h>
#include <term.h>

namespace {

// tputs hands the bytes of a capability over one at a time.
struct Collected {
  char* Bytes;
  std::size_t Room;
  std::size_t Used;
  bool Overflow;
};
Collected Collecting{};

int Collect(int byte) {
  if (Collecting.Used + 1 >= Collecting.Room) {
    Collecting.Overflow = true;
    return byte;
  }
  Collecting.Bytes[Collecting.Used++] = static_cast<char>(byte);
  return byte;
}

// The capability's bytes with any padding taken out, NUL-ended; false when
// the entry lacks it, it is empty, or it does not fit.
bool StringCapability(const char* name, char* bytes, std::size_t room) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1) || *value == '\0') return false;
  Collecting = Collected{bytes, room, 0, false};
  tputs(value, 1, Collect);
  bytes[Collecting.Used] = '\0';
  return !Collecting.Overflow && Collecting.Used > 0;
}

}  // namespace

bool LookUpAlternateScreen(int descriptor, AlternateScreen& screen) {
  screen = AlternateScreen{};
  int status = 0;
  if (setupterm(nullptr, descriptor, &status) != OK) return false;
  bool found = StringCapability("smcup", screen.Enter, sizeof screen.Enter) &&
               StringCapability("rmcup", screen.Leave, sizeof screen.Leave);
  TERMINAL* entry = set_curterm(nullptr);
  if (entry != nullptr) del_curterm(entry);
  if (!found) screen = AlternateScreen{};
  return found;
}

// The paging prompt: asks on the last row of the body region how to go on,
// in mid-body when a page is full and at the end of every message, and
// carries out the screen and file side of the answer: a fresh page, a skip
// to the next message's header, or the file set back to the message shown
// before. In file mode it answers for the reader at once.
#include <string_view>

#include "walk_state.h"

char (*PromptKeySource)() = GetKey;

namespace {

constexpr int PromptRow = 18;  // of the body region: screen row 24
// Covers the longest prompt text (26 characters) with room to spare.
constexpr std::string_view Blanking = "                                    ";
static_assert(Blanking.size() == 36);

// One situation of the prompt: its text, the keys that act as CR there, and
// the keys it accepts once those are turned ("\r" is CR).
struct PromptForm {
  std::string_view Text;
  std::string_view TurnedIntoCR;
  std::string_view Accepted;
};

constexpr PromptForm MidBody{"More [Y,N,S]? ", "Y", "\rNS"};
constexpr PromptForm QwkEnd{"More [Y,N,B,S]? ", "YS", "\rBN"};
constexpr PromptForm RepEnd{"More [Y,N,A,B,C,K,P,S,T]? ", "YS", "\rABCKNPT"};

const PromptForm& CurrentForm() {
  if (!State.AtMessageEnd) return MidBody;
  return State.Settings.QwkMode ? QwkEnd : RepEnd;
}

bool Holds(std::string_view keys, char key) { return key != 0 && keys.find(key) != std::string_view::npos; }

// Reads keys until one is accepted; each refused key gives the tone and
// leaves the prompt as it stands. An extended key is judged one character
// at a time, its 0 first.
char ReadAcceptedKey(const PromptForm& form) {
  for (;;) {
    SetKeyContext(KeyContext::Paging);
    char key = UpperChar(PromptKeySource());
    if (Holds(form.TurnedIntoCR, key)) key = CR;
    if (Holds(form.Accepted, key)) return key;
    StartTone(200);
    Pause(100);
    StopTone();
  }
}

// Reads past the rest of the current message, from its header block, and
// takes the next message's header as the current position. A read that
// fails does not stop the skip; it, or reaching the end of the file, leaves
// no further message.
void SkipMessage() {
  SeekBlock(State.CurrentPosition);
  CheckIo();
  for (std::int32_t i = 0; i < State.Header.BlockCount; ++i) ReadBlock(State.Block);
  State.CurrentPosition = static_cast<std::int32_t>(BlockPosition());
  AdvanceHistory();
  if (TakeIoError() != 0 || AtEndOfFile()) State.CurrentPosition = EndMarker;
  CheckIo();
}

// Sets the file back to the message shown before; at the first remembered
// message, to that message itself.
void GoBack() {
  if (State.HistoryIndex <= 1) {
    SeekBlock(HistoryEntry(State, 1));
  } else {
    --State.HistoryIndex;
    SeekBlock(HistoryEntry(State, State.HistoryIndex));
  }
  CheckIo();
}

}  // namespace

char MorePrompt() {
  if (State.Settings.ToFile) return CR;
  const PromptForm& form = CurrentForm();
  MoveCursor(1, PromptRow);
  WriteByte(CR);
  WriteText(form.Text);
  EndWrite();
  CheckIo();

  char key = ReadAcceptedKey(form);
  if (key == CR) {
    WriteByte(CR);
    WriteText(Blanking);
    WriteByte(CR);
    EndWrite();
    CheckIo();
  }
  if (!State.AtMessageEnd) {
    MoveCursor(1, 1);
    ClearWindow();
    MoveCursor(1, 1);
    State.LineCount = 0;
    if (key == 'S') SkipMessage();
  }
  if (key == 'B') GoBack();
  return key;
}

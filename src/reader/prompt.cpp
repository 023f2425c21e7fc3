// The paging prompt: asks on the last row of the body region how to go on,
// in mid-body when a page is full and at the end of every message, and
// carries out the screen and file side of the answer: a fresh page, a skip
// to the next message's header, or the file set back to the message shown
// before. In file mode it answers for the reader at once.
#include <string_view>

#include "walk_state.h"

char (*PromptKeySource)() = GetKey;

namespace {

// One situation of the prompt: its text, the keys that act as CR there, the
// keys it accepts once those are turned ("\r" is CR), and whether it also
// accepts the editing keys (EditKeys).
struct PromptForm {
  std::string_view Text;
  std::string_view TurnedIntoCR;
  std::string_view Accepted;
  bool Edits = false;
};

constexpr PromptForm MidBody{"More [Y,N,S]? ", "Y", "\rNS"};
constexpr PromptForm QwkEnd{"More [Y,N,B,S]? ", "YS", "\rBN"};
constexpr PromptForm RepEnd{"More [Y,N,A,B,C,K,P,S,T]? ", "YS", "\rBN", true};

// The tone of a refused key.
constexpr int RefusedToneHertz = 200;
constexpr int RefusedToneMilliseconds = 100;

const PromptForm& CurrentForm() {
  if (!Walk.AtMessageEnd) return MidBody;
  return Walk.Settings.QwkMode ? QwkEnd : RepEnd;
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
    if (Holds(form.Accepted, key) || (form.Edits && FindEditKey(key) != nullptr)) return key;
    StartTone(RefusedToneHertz);
    Pause(RefusedToneMilliseconds);
    StopTone();
  }
}

// The prompt on the screen (out of line: see MorePrompt).
__attribute__((noinline)) char AskAtPrompt() {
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
  if (!Walk.AtMessageEnd) {
    MoveCursor(1, 1);
    ClearWindow();
    MoveCursor(1, 1);
    NewPage();
    if (key == 'S') SkipMessage();
  }
  if (key == 'B') GoBack();
  return key;
}

}  // namespace

// In a file the prompt answers Enter itself; kept apart from the screen's
// prompt so that this costs the walk no more than a test.
char MorePrompt() {
  if (Walk.Settings.ToFile) return CR;
  return AskAtPrompt();
}

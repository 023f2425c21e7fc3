// The paging prompt: asks on the last row of the body region how to go on,
// in mid-body when a page is full and at the end of every message, and
// carries out the screen and file side of the answer: a fresh page, a skip
// to the next message's header, or the file set back to the message shown
// before. What each key does is its row in the form's table (walk_state.h);
// a key in no row is refused. In file mode it answers for the reader at once.
#include <string_view>

#include "walk_state.h"

char (*PromptKeySource)() = GetKey;

namespace {

// The tone of a refused key.
constexpr int RefusedToneHertz = 200;
constexpr int RefusedToneMilliseconds = 100;

const PromptForm& CurrentForm() {
  if (!Walk.AtMessageEnd) return MidBodyForm;
  return Walk.Settings.QwkMode ? QwkEndForm : RepEndForm;
}

// One key as the reader pressed it: an extended key (0, then its scan code)
// is read whole and given as 0, which no form accepts.
char ReadWholeKey() {
  SetKeyContext(KeyContext::Paging);
  char key = PromptKeySource();
  if (key == 0) PromptKeySource();  // its scan code belongs to it
  return UpperChar(key);
}

// Reads keys until one is in the form's table; each refused key gives the
// tone once and leaves the prompt as it stands.
const PromptKey& ReadAcceptedKey(const PromptForm& form) {
  for (;;) {
    char key = ReadWholeKey();
    if (const PromptKey* row = key != 0 ? form.Find(key) : nullptr) return *row;
    StartTone(RefusedToneHertz);
    Pause(RefusedToneMilliseconds);
    StopTone();
  }
}

void BlankPrompt() {
  WriteByte(CR);
  WriteText(Blanking);
  WriteByte(CR);
  EndWrite();
  CheckIo();
}

// The prompt on the screen (out of line: see AnswerPrompt).
__attribute__((noinline)) PromptAnswer AskAtPrompt() {
  const PromptForm& form = CurrentForm();
  MoveCursor(1, PromptRow);
  WriteByte(CR);
  WriteText(form.Text);
  EndWrite();
  CheckIo();

  const PromptKey& row = ReadAcceptedKey(form);
  if (row.Answer == CR) BlankPrompt();
  if (!Walk.AtMessageEnd) {
    MoveCursor(1, 1);
    ClearWindow();
    MoveCursor(1, 1);
    NewPage();
  }
  switch (row.Action) {
    case KeyAction::SkipMessage: SkipMessage(); break;
    case KeyAction::GoBack: GoBack(); break;
    default: break;
  }
  return {row.Answer, row.Action};
}

}  // namespace

// In a file the prompt answers Enter itself; kept apart from the screen's
// prompt so that this costs the walk no more than a test.
PromptAnswer AnswerPrompt() {
  if (Walk.Settings.ToFile) return {CR, KeyAction::NextMessage};
  return AskAtPrompt();
}

char MorePrompt() { return AnswerPrompt().Key; }

PageAnswer MidBodyPrompt() {
  switch (AnswerPrompt().Action) {
    case KeyAction::EndWalk: return PageAnswer::Quit;
    case KeyAction::SkipMessage: return PageAnswer::Skip;
    default: return PageAnswer::NextPage;
  }
}

// What the reader's own files share and nobody else may see: the routines
// through which walk.cpp, the one writer of the walk's state, changes it for
// the prompt, the editor and the renderer (all of which read it through
// Walk); each prompt form's table of keys and what each does, read by the
// prompt, the walk and (through the mid-body answer) the renderer alike; the
// editing keys with what each changes; the blanking of the prompt row (the
// row itself is the page's, message.h); and where the paging
// prompt takes its keys from.
#pragma once

#include <array>
#include <iterator>
#include <string_view>

#include "reader/reader.h"

// --- walk.cpp: the only changes of the walk's state ---
// The walk stands at the header block at position (or EndMarker).
void SetCurrentPosition(std::int32_t position);
// Moves HistoryIndex on by one entry. With all 1000 entries in use the oldest
// is dropped instead, and HistoryIndex stays at 1000.
void AdvanceHistory();
// Reads past the rest of the current message, from its header block, and
// takes the next message's header as the current position (a new history
// entry). A read that fails does not stop the skip; it, or reaching the end
// of the file, leaves no further message.
void SkipMessage();
// Sets the file back to the message shown before (one history entry back);
// at the first remembered message, to that message itself.
void GoBack();
// A new page: no body line written on it yet.
void NewPage();
// Counts rows filled on the page (the count wraps as a 16-bit number).
void CountLines(std::int64_t lines);

// --- the paging prompt, the walk and the editor: what each key does ---
// Covers the longest prompt text with room to spare.
constexpr std::string_view Blanking = "                                    ";
static_assert(Blanking.size() == 36);

// What an editing key changes in the header block.
enum class HeaderEdit { Deleted, Conference, Addressee, Subject, Private };
struct EditKey {
  char Key;
  HeaderEdit Edit;
};
// The editing keys of a reply packet's end-of-message prompt and what
// EditHeader changes for each. A key EditHeader is given that is not here
// is taken as P.
constexpr EditKey EditKeys[] = {
    {'A', HeaderEdit::Addressee}, {'C', HeaderEdit::Conference}, {'K', HeaderEdit::Deleted},
    {'P', HeaderEdit::Private},   {'T', HeaderEdit::Subject},
};
constexpr HeaderEdit OtherKeyEdit = HeaderEdit::Private;
// The entry for key, or nullptr when it is no editing key.
constexpr const EditKey* FindEditKey(char key) {
  for (const EditKey& entry : EditKeys)
    if (entry.Key == key) return &entry;
  return nullptr;
}

// What an accepted key at a paging prompt does. The prompt carries out the
// screen and file side, the walk and the renderer act on the rest; a key
// that is in no row of the prompt's form is refused with the tone.
enum class KeyAction {
  NextPage,     // mid-body: the body goes on on a fresh page
  SkipMessage,  // mid-body: the rest of the message is passed over
  NextMessage,  // at a message end: on to the next message
  GoBack,       // at a message end: the message shown before
  EndWalk,      // the reader stops reading
  EditHeader,   // at a reply's end: EditHeader changes the header, then it is shown again
};
struct PromptKey {
  char Key;       // as typed, a letter upper-cased; CR for Enter
  char Answer;    // what the prompt returns and NavKey holds
  KeyAction Action;
};

// One situation of the prompt: its text and its keys.
struct PromptForm {
  std::string_view Text;
  const PromptKey* Keys;
  std::size_t KeyCount;
  // The row of key, or nullptr when the form refuses it.
  constexpr const PromptKey* Find(char key) const {
    for (std::size_t i = 0; i < KeyCount; ++i)
      if (Keys[i].Key == key) return &Keys[i];
    return nullptr;
  }
};

constexpr PromptKey MidBodyKeys[] = {
    {CR, CR, KeyAction::NextPage},
    {'Y', CR, KeyAction::NextPage},
    {'N', 'N', KeyAction::EndWalk},
    {'S', 'S', KeyAction::SkipMessage},
};
constexpr PromptKey QwkEndKeys[] = {
    {CR, CR, KeyAction::NextMessage}, {'Y', CR, KeyAction::NextMessage}, {'S', CR, KeyAction::NextMessage},
    {'B', 'B', KeyAction::GoBack},    {'N', 'N', KeyAction::EndWalk},
};
// A reply's end: the keys of a QWK message's end, and each editing key.
constexpr std::size_t RepEndKeyCount = std::size(QwkEndKeys) + std::size(EditKeys);
constexpr std::array<PromptKey, RepEndKeyCount> RepEndKeys = [] {
  std::array<PromptKey, RepEndKeyCount> keys{};
  std::size_t n = 0;
  for (const PromptKey& key : QwkEndKeys) keys[n++] = key;
  for (const EditKey& edit : EditKeys) keys[n++] = {edit.Key, edit.Key, KeyAction::EditHeader};
  return keys;
}();

constexpr PromptForm MidBodyForm{"More [Y,N,S]? ", MidBodyKeys, std::size(MidBodyKeys)};
constexpr PromptForm QwkEndForm{"More [Y,N,B,S]? ", QwkEndKeys, std::size(QwkEndKeys)};
constexpr PromptForm RepEndForm{"More [Y,N,A,B,C,K,P,S,T]? ", RepEndKeys.data(), RepEndKeys.size()};
static_assert(Blanking.size() >= RepEndForm.Text.size() && RepEndForm.Text.size() >= QwkEndForm.Text.size() &&
                  QwkEndForm.Text.size() >= MidBodyForm.Text.size(),
              "the blanking covers every prompt text");

// The prompt's answer: the key as the prompt returns it, and its action.
struct PromptAnswer {
  char Key;
  KeyAction Action;
};
// MorePrompt with the action of the key it accepted (NextMessage with CR in
// file mode).
PromptAnswer AnswerPrompt();
// The mid-body prompt as rendering borrows it: the answer's action.
PageAnswer MidBodyPrompt();

// The key reader of the paging prompt: GetKey, unless a test scripts the keys.
extern char (*PromptKeySource)();

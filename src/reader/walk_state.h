// What the reader's own files share and nobody else may see: the routines
// through which walk.cpp, the one writer of the walk's state, changes it for
// the prompt, the editor and the renderer (all of which read it through
// Walk); the editing keys of the end-of-message prompt with what each
// changes; the prompt row; and where the paging prompt takes its keys from.
#pragma once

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
// Counts lines written on the page (the count wraps as a 16-bit number).
void CountLines(std::int64_t lines);

// --- the end-of-message prompt and the editor ---
// The prompt's row of the body region: screen row 24.
constexpr int PromptRow = 18;
// Covers the longest prompt text (26 characters) with room to spare.
constexpr std::string_view Blanking = "                                    ";
static_assert(Blanking.size() == 36);

// What an editing key changes in the header block.
enum class HeaderEdit { Deleted, Conference, Addressee, Subject, Private };
struct EditKey {
  char Key;
  HeaderEdit Edit;
};
// The editing keys of a reply packet's end-of-message prompt: the prompt
// accepts exactly these besides Enter, B and N, and EditHeader carries them
// out. A key EditHeader is given that is not here is taken as P.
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

// The key reader of the paging prompt: GetKey, unless a test scripts the keys.
extern char (*PromptKeySource)();

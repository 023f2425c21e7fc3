// What the reader's own files share and nobody else may change: the walk's
// writable state, the growth of the position history, and where the paging
// prompt takes its keys from.
#pragma once

#include "reader/reader.h"

// The one walk state of the run (Walk is this, read-only).
extern WalkState State;

// Moves HistoryIndex on by one entry. With all 1000 entries in use the oldest
// is dropped instead, and HistoryIndex stays at 1000.
void AdvanceHistory();

// Stores position as history entry index (1 to 1000).
void SetHistoryEntry(int index, std::int32_t position);

// The key reader of the paging prompt: GetKey, unless a test scripts the keys.
extern char (*PromptKeySource)();

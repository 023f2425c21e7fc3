// The reader: the walk over the messages with its history of positions, the
// paging prompt, the reply header editor, and the count of messages in both
// header layouts from the header blocks alone.
#pragma once

#include <cstdint>

#include "message/message.h"

constexpr std::int32_t EndMarker = 2147483647;  // no further message follows
constexpr int HistorySize = 1000;
constexpr char CR = 13;

// What the walk needs to know of the run, handed to it by program control:
// the packet kind, whether the text goes to a file, and the header layout.
struct WalkSettings {
  bool QwkMode = false;  // true for a .QWK packet, false for a .REP packet
  bool ToFile = false;   // not interactive: no paging, prompts or editing
  HeaderLayout Layout = HeaderLayout::Default;  // how header blocks are read and edited
};

// The walk's state, one for the run; written only by src/reader/walk.cpp.
//
// The history keeps the last 1000 arrivals. Once all 1000 entries are in use
// each new one drops the oldest, so the walk never stops and going back
// reaches the last 999 messages. To make that drop cost nothing the entries
// form a ring: entry i (1 to 1000, oldest first) lives in
// PositionHistory[HistorySlot(walk, i)]. Until the first drop HistoryOrigin
// is 0 and entry i is simply PositionHistory[i].
struct WalkState {
  WalkSettings Settings;        // as handed to WalkMessages
  HeaderOptions Extras;         // what the header lines show beyond the block, likewise
  std::int32_t PositionHistory[HistorySize + 1];  // header block numbers; slots 1 to 1000
  std::int16_t HistoryOrigin;   // entries dropped so far, modulo 1000
  std::int16_t HistoryIndex;    // entry of the message shown; 0 before the first
  std::int32_t CurrentPosition; // header block of the current message, or EndMarker
  char NavKey;                  // last paging key, a space when none
  bool AtMessageEnd;            // the end-of-message prompt (or its edit) is in progress
  std::int16_t LineCount;       // body rows filled on the current page (in a file: line ends)
  MessageHeader Header;         // the current message's decoded header
  bool ShownAny;                // a message has been rendered
  bool PassedOverAny;           // a block has been passed over with a count of 0
  MessageBlock Block;           // where a skipped message's blocks are read
};
extern const WalkState& Walk;

// The slot of PositionHistory that holds history entry index (1 to 1000).
inline int HistorySlot(const WalkState& walk, int index) {
  int slot = walk.HistoryOrigin + index;  // 1 to 1999: at most one turn of the ring
  return slot > HistorySize ? slot - HistorySize : slot;
}
// History entry index (1 to 1000): the header block of the index-th message
// of the walk's remembered past. Entry HistoryIndex is CurrentPosition while
// a message is shown.
inline std::int32_t HistoryEntry(const WalkState& walk, int index) {
  return walk.PositionHistory[HistorySlot(walk, index)];
}

// Walks the messages from block 1 to the end of the file or until the user
// quits. Expects the message file open at block 1 and the output bound.
void WalkMessages(const WalkSettings& settings, const HeaderOptions& header = {});

// The walk ended without showing a message although it passed over blocks:
// every block count it read was 0.
inline bool WalkFoundNoMessage(const WalkState& walk) { return !walk.ShownAny && walk.PassedOverAny; }

// How many messages a walk over the whole message file would show in each
// layout: the header blocks alone are read from block 1 on, each header's
// count passing over its body (a count of 0 over the one block), and nothing
// is written. A header block that cannot be read, or a part block at the
// end, ends that layout's count, with no error left pending. The file's
// position is put back as it was.
struct LayoutCounts {
  std::int64_t Usual = 0;     // HeaderLayout::Default
  std::int64_t Standard = 0;  // HeaderLayout::Standard
};
LayoutCounts CountMessages(bool qwkMode);
// The same in two steps around the walk, so that the headers among the
// blocks the walk reads are counted from its reads, at no cost of their
// own: Start before the walk (the message file open), Finish after it,
// which reads what the walk did not.
void StartCountingMessages(bool qwkMode);
LayoutCounts FinishCountingMessages();

// Asks how to go on (mid-body or at a message end, by Walk.AtMessageEnd) and
// carries out the screen and file side of the answer. Returns CR, N or S in
// mid-body; CR, B, N or (REP only) A, C, K, P, T at a message end; CR at once
// in file mode.
char MorePrompt();

// Changes one field of the current message's header block in the file:
// K status, C conference, A addressee, T subject, P (and any other key)
// private. A question that the lost keyboard cut off before Enter leaves the
// block as it was.
void EditHeader(char key);

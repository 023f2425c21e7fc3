// Counting the messages of the whole message file in each layout, as the
// walk would find them, from the header blocks alone: each header's count
// passes over its body without reading it. Both layouts are counted at once,
// each on its own way through the file. While the walk runs, the count
// watches the read-ahead and takes every header the walk's own reads bring,
// so that a walk over the whole file leaves nothing to read; what is left
// (the reader quit early, or went back) is read at the end, forward only:
// the header read next is always the nearer of the two ways, and each
// stretch the read-ahead holds is taken in one piece. The end-of-run hint
// and LAYOUT=AUTO compare the layouts by these counts.
#include <initializer_list>

#include "reader/reader.h"

namespace {

// One layout's way through the file: where its next candidate header lies,
// and the messages found so far.
struct Cursor {
  HeaderLayout Layout;
  std::int64_t Position;
  std::int64_t Messages;
};

struct Counting {
  bool QwkMode = false;
  std::int64_t Blocks = 0;  // whole blocks of the message file
  Cursor Usual{HeaderLayout::Default, 1, 0};
  Cursor Standard{HeaderLayout::Standard, 1, 0};
};
Counting Count;

// Where the walk takes its next candidate header after the message at
// position with count blocks: past its body. A body that runs past the
// file's end ends at the end, as the walk's body reads do. (A block with a
// count of 0 is passed over by itself, to the block after it.)
std::int64_t NextCandidate(std::int64_t position, std::int32_t count, std::int64_t blocks) {
  std::int64_t next = position + count;
  return next < blocks ? next : blocks;
}

// Takes each header of both ways that lies in the blocks from first on. A
// way whose next header lies before them waits for the blocks it needs.
void TakeHeaders(std::int64_t first, const unsigned char* bytes, std::int64_t blocks) {
  const std::int64_t end = first + blocks;
  const std::int64_t fileBlocks = Count.Blocks;
  const bool qwkMode = Count.QwkMode;
  for (Cursor* cursor : {&Count.Usual, &Count.Standard}) {
    // Kept in locals while the stretch is walked: a layout whose counts
    // read as 0 takes every block of it.
    std::int64_t position = cursor->Position;
    std::int64_t messages = cursor->Messages;
    while (position >= first && position < end) {
      std::int32_t count = 0;
      position += CountlessBlocks(bytes + (position - first) * BlockSize, end - position, qwkMode, cursor->Layout,
                                  count);  // each passed over
      if (position == end) break;
      ++messages;
      position = NextCandidate(position, count, fileBlocks);
    }
    cursor->Position = position;
    cursor->Messages = messages;
  }
}

}  // namespace

void StartCountingMessages(bool qwkMode) {
  std::int64_t size = BlockFileSize();
  TakeIoError();
  Count = Counting{};
  Count.QwkMode = qwkMode;
  // A part block at the end is where the walk's header read fails: no
  // message starts there, so it is not counted as a block.
  Count.Blocks = size / BlockSize;
  WatchReadAhead(TakeHeaders);
}

LayoutCounts FinishCountingMessages() {
  WatchReadAhead(nullptr);
  std::int64_t start = BlockPosition();
  if (TakeIoError() != 0) return {};
  for (;;) {
    std::int64_t at = Count.Usual.Position < Count.Standard.Position ? Count.Usual.Position : Count.Standard.Position;
    if (at >= Count.Blocks) break;
    SeekBlock(at);
    const unsigned char* bytes = nullptr;
    std::int64_t held = static_cast<std::int64_t>(ReadBlocks(Count.Blocks - at, bytes));
    if (held == 0) {  // the walk would end here: so does the nearer way
      TakeIoError();
      for (Cursor* cursor : {&Count.Usual, &Count.Standard})
        if (cursor->Position == at) cursor->Position = Count.Blocks;
      continue;
    }
    TakeHeaders(at, bytes, held);
  }
  SeekBlock(start);
  TakeIoError();
  return {Count.Usual.Messages, Count.Standard.Messages};
}

LayoutCounts CountMessages(bool qwkMode) {
  StartCountingMessages(qwkMode);
  return FinishCountingMessages();
}

// The message loop: walks the message file from block 1 to its end, or until
// the reader quits, recording where each message starts so that the paging
// prompt can go back. Each message is decoded, rendered, and followed by the
// end-of-message prompt, whose answer moves the walk on, back, ends it, or
// hands the header to the editor and shows the same message again. This file
// alone writes the walk's state; the prompt changes it through the routines
// of walk_state.h.
#include "walk_state.h"

namespace {

WalkState State;

// Stores position as history entry index (1 to 1000).
void SetHistoryEntry(int index, std::int32_t position) {
  State.PositionHistory[HistorySlot(State, index)] = position;
}

}  // namespace

const WalkState& Walk = State;

void SetCurrentPosition(std::int32_t position) { State.CurrentPosition = position; }

void AdvanceHistory() {
  if (State.HistoryIndex < HistorySize) {
    ++State.HistoryIndex;
    return;
  }
  // All entries in use: the oldest goes, and its slot becomes the newest.
  int origin = State.HistoryOrigin + 1;
  State.HistoryOrigin = static_cast<std::int16_t>(origin == HistorySize ? 0 : origin);
}

void SkipMessage() {
  SeekBlock(State.CurrentPosition);
  CheckIo();
  for (std::int32_t i = 0; i < State.Header.BlockCount; ++i) ReadBlock(State.Block);
  State.CurrentPosition = static_cast<std::int32_t>(BlockPosition());
  AdvanceHistory();
  if (TakeIoError() != 0 || AtEndOfFile()) State.CurrentPosition = EndMarker;
  CheckIo();
}

void GoBack() {
  if (State.HistoryIndex <= 1) {
    SeekBlock(HistoryEntry(State, 1));
  } else {
    --State.HistoryIndex;
    SeekBlock(HistoryEntry(State, State.HistoryIndex));
  }
  CheckIo();
}

void NewPage() { State.LineCount = 0; }

void CountLines(std::int64_t lines) { State.LineCount = static_cast<std::int16_t>(State.LineCount + lines); }

namespace {

enum class Next {
  LoopHead,  // take the file's position as the next candidate header
  EndWalk,   // the reader quit
};

// What the candidate header at CurrentPosition turned out to be.
enum class Candidate {
  Message,     // a message: its header is decoded, to be rendered
  PassedOver,  // a count of 0: no message, the file stands at the next block
  NoneLeft,    // CurrentPosition is EndMarker: nothing was recorded
};

// The one rule for the next candidate header, for the screen's walk and the
// file's alike: a new history entry unless B or S has already placed one,
// CurrentPosition recorded there, the block read from there and decoded
// straight from the read-ahead (no copy is kept, since the editor reads the
// block afresh from the file before it changes it), and a count of 0 passed
// over. Inlined into both loops, so that the file's walk pays no call for it.
[[gnu::always_inline]] inline Candidate TakeCandidateHeader() {
  if (State.NavKey != 'B' && State.NavKey != 'S') AdvanceHistory();
  if (State.CurrentPosition == EndMarker) return Candidate::NoneLeft;
  SetHistoryEntry(State.HistoryIndex, State.CurrentPosition);
  SeekBlock(State.CurrentPosition);
  CheckIo();
  const unsigned char* bytes = nullptr;
  ReadBlocks(1, bytes);
  CheckIo();  // a block that cannot be read ends the run here
  DecodeHeaderInto(bytes, State.Settings.QwkMode, State.Settings.Layout, State.Header);
  if (State.Header.BlockCount == 0) {  // no message: try the next block
    State.PassedOverAny = true;
    return Candidate::PassedOver;
  }
  State.ShownAny = true;
  return Candidate::Message;
}

// The screen's walk from the restart point: records CurrentPosition, shows
// that message and acts on the answers, until the walk must go back to its
// loop head or end. A skip and an edit come back here without the
// end-of-file test. (A file is walked by WalkToFile below.)
Next ShowFromRestart() {
  for (;;) {
    State.AtMessageEnd = false;
    if (TakeCandidateHeader() != Candidate::Message) return Next::LoopHead;
    RenderPlace place{State.LineCount, CountLines, NewPage, MidBodyPrompt};
    RenderOutcome outcome =
        RenderMessage(State.Header, place, State.Settings.QwkMode, RenderTarget::Screen, State.Extras);
    if (outcome == RenderOutcome::Quit) return Next::EndWalk;
    if (outcome == RenderOutcome::Abandoned) {  // S: the prompt has moved on
      State.NavKey = 'S';
      continue;
    }

    State.AtMessageEnd = true;
    PromptAnswer answer = AnswerPrompt();
    State.NavKey = answer.Key;
    if (answer.Action == KeyAction::EditHeader) {
      EditHeader(answer.Key);  // then the same message again, with a new entry
      continue;
    }
    State.AtMessageEnd = false;
    if (answer.Action == KeyAction::EndWalk) return Next::EndWalk;
    WriteLineEnd();  // NextMessage, or GoBack (the prompt has set the file back)
    EndWrite();
    CheckIo();
    return Next::LoopHead;
  }
}

// The loop head: false at the end of the file; otherwise the file's
// position is taken as the next candidate header.
bool AtNextCandidate() {
  bool atEnd = AtEndOfFile();
  CheckIo();
  if (atEnd) return false;
  std::int64_t position = BlockPosition();
  CheckIo();
  State.CurrentPosition = static_cast<std::int32_t>(position);
  return true;
}

// In a file the prompt answers Enter by itself after every message and no
// body stops for a page, so each candidate header follows the last without a
// restart point (its seek is to where the file already stands), and every
// message ends Finished.
void WalkToFile() {
  const RenderPlace place{State.LineCount, CountLines, NewPage, MidBodyPrompt};
  while (AtNextCandidate()) {
    if (TakeCandidateHeader() != Candidate::Message) continue;
    RenderMessage(State.Header, place, State.Settings.QwkMode, RenderTarget::File, State.Extras);
    State.NavKey = CR;
  }
}

}  // namespace

void WalkMessages(const WalkSettings& settings, const HeaderOptions& header) {
  State.Settings = settings;
  State.Extras = header;
  State.NavKey = ' ';
  State.LineCount = 0;
  State.HistoryIndex = 0;
  State.HistoryOrigin = 0;
  State.ShownAny = false;
  State.PassedOverAny = false;
  if (settings.ToFile) {
    WalkToFile();
    return;
  }
  while (AtNextCandidate()) {
    if (ShowFromRestart() == Next::EndWalk) return;
  }
}

// Fuzzes the reader on the screen: a message file and a key script, in QWK
// and REP mode. The walk runs as the program runs it on a terminal: paging
// prompts mid-body and at each message end, skips, going back through the
// history (one block may be repeated many times, so that a small input
// walks past the history's 1000 entries, and the last key too, so that it
// goes back through them all), and in REP mode every editing question with
// line input, in both header layouts. Everything is in memory: the message file, the
// terminal (which checks every draw against the model) and the keys, which
// end with the script, so every prompt is answered and the walk ends. After
// every draw the cursor and the window lie on the screen and the terminal
// shows the model; every header block written back is the current message's
// and differs from the block in the file only in the one field the editor
// may write, with that field's own rules; a QWK packet is never written; no
// read starts past the end of the file; nothing ends the run but a Ctrl-C.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console_model.h"
#include "platform/platform.h"
#include "platform_internal.h"
#include "reader/reader.h"
#include "exit_trap.h"
#include "fuzz_input.h"
#include "stand_ins.h"

namespace {

constexpr const char* MessagesName = "MESSAGES.DAT";
// How many times the chosen block (or the last key) is repeated: mostly a few, in one reading
// of sixteen eight to 128 times, and in one of sixteen a hundred to sixteen
// hundred times, past the history's 1000 entries, so that long walks stay a
// small share of the runs.
std::int64_t Repeats(FuzzInput& in) {
  std::int64_t choice = in.Number(0, 255);
  if (choice < 224) return choice % 8;
  return choice < 240 ? (choice - 223) * 8 : (choice - 239) * 100;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_reader: %s\n", what.c_str());
  std::abort();
}

// The fields the editor may change: where they lie in a header block (one
// or two ranges of bytes), for each header layout.
enum class FieldRule { Conference, StandardConference, Text, DefaultPrivate, StandardPrivate, Deleted };

struct EditableField {
  const char* Name;
  FieldRule Rule;
  int Offset, Width;             // the field's bytes
  int MoreOffset = 0, MoreWidth = 0;  // more bytes of the same field
  bool Holds(int i) const {
    return (i >= Offset && i < Offset + Width) || (i >= MoreOffset && i < MoreOffset + MoreWidth);
  }
};

constexpr EditableField DefaultFields[] = {
    {"conference", FieldRule::Conference, ConferenceTextOffset, 2},
    {"addressee", FieldRule::Text, ToOffset, 25},
    {"subject", FieldRule::Text, SubjectOffset, 25},
    {"private marker", FieldRule::DefaultPrivate, PrivateOffset, 1},
    {"status", FieldRule::Deleted, StatusOffset, 1},
};
constexpr EditableField StandardFields[] = {
    {"conference", FieldRule::StandardConference, StandardConferenceTextOffset,
     static_cast<int>(StandardConferenceTextWidth), StandardConferenceWordOffset, 2},
    {"addressee", FieldRule::Text, ToOffset, 25},
    {"subject", FieldRule::Text, SubjectOffset, 25},
    {"private status", FieldRule::StandardPrivate, StandardStatusOffset, 1},
    {"status", FieldRule::Deleted, StatusOffset, 1},
};

unsigned char At(std::string_view block, int offset) { return static_cast<unsigned char>(block[static_cast<std::size_t>(offset)]); }

// The standard conference: its number as text from the left, blanks after,
// and the same number in the 16-bit word.
void CheckStandardConference(std::string_view written) {
  int number = 0, digits = 0;
  for (int i = 0; i < static_cast<int>(StandardConferenceTextWidth); ++i) {
    unsigned char c = At(written, StandardConferenceTextOffset + i);
    if (c >= '0' && c <= '9' && digits == i) {
      number = number * 10 + (c - '0');
      ++digits;
    } else if (c != ' ' || digits == 0) {
      Fail("the edited conference text is not a number followed by blanks");
    }
  }
  int word = At(written, StandardConferenceWordOffset) | (At(written, StandardConferenceWordOffset + 1) << 8);
  if (number > 65535 || word != number) Fail("the edited conference's number and its text disagree");
}

// Checks one changed field of a written header block against its rule.
void CheckField(const EditableField& field, std::string_view written) {
  unsigned char first = At(written, field.Offset);
  switch (field.Rule) {
    case FieldRule::Conference: break;
    case FieldRule::StandardConference: CheckStandardConference(written); break;
    case FieldRule::Text:
      for (int i = 0; i < field.Width; ++i)
        if (At(written, field.Offset + i) >= 'a' && At(written, field.Offset + i) <= 'z')
          Fail(std::string("the edited ") + field.Name + " holds a lower-case letter");
      break;
    case FieldRule::DefaultPrivate:
      if (first != 0 && first != '^') Fail("the private marker became neither 0 nor ^");
      break;
    case FieldRule::StandardPrivate:
      if (first != ' ' && first != '*') Fail("the private status became neither blank nor *");
      break;
    case FieldRule::Deleted:
      if (first != 0 && first != DeletedStatus) Fail("the status became neither 0 nor deleted");
      break;
  }
}

void CheckHeaderWrite(const MemoryFile& file, std::int64_t offset, std::string_view written) {
  if (Walk.Settings.QwkMode) Fail("a QWK packet's message file was written");
  if (offset % BlockSize != 0 || written.size() != BlockSize) Fail("a write that is not one whole block");
  if (offset + BlockSize > static_cast<std::int64_t>(file.Bytes.size())) Fail("a write past the end of the file");
  if (offset / BlockSize != Walk.CurrentPosition) Fail("a block other than the current message's header was written");
  std::string_view old = std::string_view(file.Bytes).substr(static_cast<std::size_t>(offset), BlockSize);
  bool standard = Walk.Settings.Layout == HeaderLayout::Standard;
  const EditableField* fields = standard ? StandardFields : DefaultFields;
  const EditableField* changed = nullptr;
  for (int i = 0; i < BlockSize; ++i) {
    if (At(old, i) == At(written, i)) continue;
    const EditableField* field = nullptr;
    for (int f = 0; f < 5; ++f)
      if (fields[f].Holds(i)) field = &fields[f];
    if (field == nullptr) Fail("byte " + std::to_string(i) + " of a header block changed outside every editable field");
    if (changed != nullptr && changed != field) Fail("one edit changed two fields of the header");
    changed = field;
  }
  if (changed != nullptr) CheckField(*changed, written);
}

void CheckScreen() {
  for (const std::string& fault : {ModelOffScreen(), DrawFaults()})
    if (!fault.empty()) Fail(fault);
}

// The screen run from the opened message file to the last clear, as the
// program runs it.
void ReadOnScreen(void* context) {
  const WalkSettings& settings = *static_cast<const WalkSettings*>(context);
  BindOutputToConsole();
  SetWindow(1, 1, ScreenColumns, ScreenRows);
  ClearWindow();
  OpenBlockFile(MessagesName);
  CheckIo();
  MessageBlock leading;
  ReadBlock(leading);
  CheckIo();
  BindOutputToStandardOutput();
  WalkMessages(settings);
  if (Walk.HistoryIndex < 0 || Walk.HistoryIndex > HistorySize) Fail("the history index left its range");
  SetWindow(1, 1, ScreenColumns, ScreenRows);
  ClearWindow();
  CloseBlockFile();
  CheckIo();
  CloseOutput();
  CheckIo();
  DrawScreen();
}

// Block 0 (never shown), then the fuzzed blocks with one of them repeated.
void MessageFile(std::string_view blocks, std::size_t repeated, std::int64_t repeats, std::string& file) {
  file.assign(BlockSize, ' ');
  std::size_t count = blocks.size() / BlockSize;
  file.reserve(BlockSize * (1 + count + static_cast<std::size_t>(repeats)));
  for (std::size_t b = 0; b < count; ++b) {
    std::string_view block = blocks.substr(b * BlockSize, BlockSize);
    for (std::int64_t r = 0; r < (b == repeated ? 1 + repeats : 1); ++r) file.append(block);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  bool qwk = in.Flag();
  bool utf8 = in.Flag();
  bool standard = in.Flag();
  int gap = static_cast<int>(in.Number(0, 255));
  std::string keys(in.Bytes(128));
  if (!keys.empty()) keys.append(static_cast<std::size_t>(Repeats(in)), keys.back());
  std::int64_t repeats = Repeats(in);
  std::size_t repeated = static_cast<std::size_t>(in.Number(0, 15));
  static std::string messages;  // its storage kept from input to input
  MessageFile(in.Rest(), repeated, repeats, messages);

  ResetStandIns();
  StandIns.Utf8 = utf8;
  SetKeyScript(keys, gap);
  PutFile(MessagesName, messages);
  StandIns.BeforePositionedWrite = CheckHeaderWrite;
  StandIns.AfterDraw = CheckScreen;
  StartConsoleForTest(KeyboardStandIn, TerminalStandIn, utf8);

  WalkSettings settings{qwk, false, standard ? HeaderLayout::Standard : HeaderLayout::Default};
  int exitCode = RunGuarded(ReadOnScreen, &settings);
  bool ctrlC = StandIns.Keys.find('\x03') != std::string::npos;
  if (exitCode != -1 && !(exitCode == 255 && ctrlC)) Fail("the run ended with exit code " + std::to_string(exitCode));
  if (BlockFileIsOpen()) CloseBlockFile();
  TakeIoError();
  CheckScreen();
  const MemoryFile* file = FindFile(MessagesName);
  if (file == nullptr || file->Bytes.size() != messages.size()) Fail("the message file changed its size");
  if (file->FurthestRead > static_cast<std::int64_t>(messages.size())) Fail("a read started past the message file");
  if (!NoFileOpen()) Fail("a file was left open");
  return 0;
}

// The reply header editor: changes one field of the current message's header
// block in the message file (deleted status, conference, addressee, subject
// or private marker) by reading the block afresh, changing it and writing it
// back in place. The prompted fields are typed over their old value on the
// prompt row, so what is stored is the typed characters followed by the rest
// of the old value. In the standard header layout the private marker is the
// status byte at offset 0, and the conference is a number of up to five
// digits kept both as text at 1-7 and as a 16-bit number at 123-124.
#include <array>
#include <charconv>
#include <string_view>

#include "walk_state.h"

namespace {

constexpr int YellowForeground = 14;
constexpr int BlackBackground = 0;

// A prompted field: where it stands in the block and on the prompt row.
struct FieldForm {
  std::string_view Label;
  int ValueColumn;  // one blank column after the label
  std::size_t Offset;  // in the header block
  std::size_t Width;
};

constexpr FieldForm ConferenceField{"Conference number?", 20, ConferenceTextOffset, 2};
constexpr FieldForm StandardConferenceField{"Conference number?", 20, StandardConferenceTextOffset, 5};
constexpr std::int32_t LargestConference = 65535;
constexpr FieldForm ToField{"To?", 5, ToOffset, NameFieldWidth};
constexpr FieldForm SubjectField{"Subject?", 10, SubjectOffset, NameFieldWidth};

// The prompt row is blanked before each field's label: the blanking covers
// the longest field line too, so no field leaves characters behind.
constexpr std::size_t FieldLineEnd(const FieldForm& form) {
  return static_cast<std::size_t>(form.ValueColumn) - 1 + form.Width;
}
static_assert(FieldLineEnd(ConferenceField) <= Blanking.size() &&
                  FieldLineEnd(StandardConferenceField) <= Blanking.size() &&
                  FieldLineEnd(ToField) <= Blanking.size() && FieldLineEnd(SubjectField) <= Blanking.size(),
              "the blanking covers every field line");

// The field's characters while the reader types over them; all Width of them
// go back to the block whatever Length is afterwards.
struct FieldBuffer {
  std::array<char, NameFieldWidth> Chars{};
  std::size_t Length = 0;
};

// The field's old value: its bytes in the block.
FieldBuffer FieldFromBlock(const FieldForm& form, const MessageBlock& block) {
  FieldBuffer field;
  for (std::size_t i = 0; i < form.Width; ++i) {
    field.Chars[i] = static_cast<char>(block[form.Offset + i]);
  }
  field.Length = form.Width;
  return field;
}

// Shows the label and the old value on the prompt row and reads a line typed
// over that value into the buffer. False when the keyboard was lost before
// Enter (a hang-up, the terminal closed): the answer was never given, so
// nothing of it may reach the block.
bool PromptField(const FieldForm& form, FieldBuffer& field) {
  MoveCursor(1, PromptRow);
  WriteByte(CR);
  WriteText(Blanking);
  WriteByte(CR);
  WriteText(form.Label);
  EndWrite();
  CheckIo();
  MoveCursor(form.ValueColumn, CursorRow());
  WriteText(std::string_view(field.Chars.data(), form.Width));
  EndWrite();
  CheckIo();
  MoveCursor(form.ValueColumn, CursorRow());
  bool ended = InputLine(field.Chars.data(), field.Length, form.Width);
  CheckIo();
  return ended;
}

// How a field's characters go back into the block.
enum class FieldCase {
  AsTyped,
  Upper,
};

void StoreField(const FieldForm& form, const FieldBuffer& field, FieldCase fieldCase, MessageBlock& block) {
  for (std::size_t i = 0; i < form.Width; ++i) {
    char c = fieldCase == FieldCase::Upper ? UpperChar(field.Chars[i]) : field.Chars[i];
    block[form.Offset + i] = static_cast<unsigned char>(c);
  }
}

// The edits below return false when the question was cut off: the block
// is then not to be written.
bool EditConference(MessageBlock& block) {
  FieldBuffer field = FieldFromBlock(ConferenceField, block);
  if (!PromptField(ConferenceField, field)) return false;
  // From here on, for the rest of the run, the screen clears in yellow on black.
  SetForeground(YellowForeground);
  SetBackground(BlackBackground);
  if (field.Chars[0] == ' ' || field.Chars[0] == '0') {
    field.Chars[0] = field.Chars[1];
    field.Chars[1] = ' ';
  }
  StoreField(ConferenceField, field, FieldCase::AsTyped, block);
  return true;
}

// The number shown as "Conf:", left-justified in the five places of the
// prompt: the old value that the reader types over.
FieldBuffer StandardConferenceValue(const MessageBlock& block) {
  FieldBuffer field;
  field.Chars.fill(' ');
  std::int32_t shown = DecodeHeader(block, RepPacket, HeaderLayout::Standard).Conference;
  std::array<char, 16> digits{};
  auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), shown);
  std::size_t length = error == std::errc() ? static_cast<std::size_t>(end - digits.data()) : 0;
  for (std::size_t i = 0; i < length && i < StandardConferenceField.Width; ++i) field.Chars[i] = digits[i];
  field.Length = StandardConferenceField.Width;
  return field;
}

// What is typed is kept as a number: left-justified text at 1-7 and the
// 16-bit number at 123-124, low byte first. A text that is no number, or a
// number beyond 65535, stores conference 0.
bool EditStandardConference(MessageBlock& block) {
  FieldBuffer field = StandardConferenceValue(block);
  if (!PromptField(StandardConferenceField, field)) return false;
  SetForeground(YellowForeground);
  SetBackground(BlackBackground);
  bool ok = false;
  std::int32_t number =
      ParseNumericField(std::string_view(field.Chars.data(), StandardConferenceField.Width), ok);
  if (!ok || number > LargestConference) number = 0;
  std::array<char, StandardConferenceTextWidth> text{};
  text.fill(' ');
  std::to_chars(text.data(), text.data() + text.size(), number);
  for (std::size_t i = 0; i < text.size(); ++i) {
    block[StandardConferenceTextOffset + i] = static_cast<unsigned char>(text[i]);
  }
  block[StandardConferenceWordOffset] = static_cast<unsigned char>(number & 0xFF);
  block[StandardConferenceWordOffset + 1] = static_cast<unsigned char>(number >> 8);
  return true;
}

// A text field typed over and stored upper-cased.
bool EditText(const FieldForm& form, MessageBlock& block) {
  FieldBuffer field = FieldFromBlock(form, block);
  if (!PromptField(form, field)) return false;
  StoreField(form, field, FieldCase::Upper, block);
  return true;
}

void Toggle(MessageBlock& block, std::size_t offset, unsigned char on) {
  block[offset] = block[offset] == on ? 0 : on;
}

// The standard status byte: a private message ("*" or "+") becomes public
// (" "), any other becomes private ("*").
void ToggleStandardPrivate(MessageBlock& block) {
  unsigned char& status = block[StandardStatusOffset];
  status = (status == '*' || status == '+') ? ' ' : '*';
}

// Carries out one edit on the block as the file holds it, in the run's
// header layout; false when a question was cut off and the block stays.
bool Apply(HeaderEdit edit, MessageBlock& block) {
  bool standard = Walk.Settings.Layout == HeaderLayout::Standard;
  switch (edit) {
    case HeaderEdit::Deleted:
      Toggle(block, StatusOffset, DeletedStatus);
      return true;
    case HeaderEdit::Conference:
      return standard ? EditStandardConference(block) : EditConference(block);
    case HeaderEdit::Addressee:
      return EditText(ToField, block);
    case HeaderEdit::Subject:
      return EditText(SubjectField, block);
    case HeaderEdit::Private:
      if (standard) {
        ToggleStandardPrivate(block);
      } else {
        Toggle(block, PrivateOffset, PrivateMarker);
      }
      return true;
  }
  return true;
}

}  // namespace

void EditHeader(char key) {
  // Always the block as the file holds it now, not the header shown.
  MessageBlock block;
  SeekBlock(Walk.CurrentPosition);
  CheckIo();
  ReadBlock(block);
  CheckIo();
  const EditKey* entry = FindEditKey(key);
  if (!Apply(entry != nullptr ? entry->Edit : OtherKeyEdit, block)) return;  // the block as it was
  SeekBlock(Walk.CurrentPosition);
  CheckIo();
  WriteBlock(block);
  CheckIo();
}

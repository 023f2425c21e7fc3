// The reply header editor: changes one field of the current message's header
// block in the message file (deleted status, conference, addressee, subject
// or private marker) by reading the block afresh, changing it and writing it
// back in place. The prompted fields are typed over their old value on the
// prompt row, so what is stored is the typed characters followed by the rest
// of the old value.
#include <array>
#include <string_view>

#include "walk_state.h"

namespace {

constexpr int PromptRow = 18;  // of the body region: the end-of-message prompt's row
constexpr std::string_view Blanking = "                                    ";  // 36 spaces
constexpr unsigned char PrivateMarker = '^';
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
constexpr FieldForm ToField{"To?", 5, ToOffset, 25};
constexpr FieldForm SubjectField{"Subject?", 10, SubjectOffset, 25};

// The field's characters while the reader types over them; all Width of them
// go back to the block whatever Length is afterwards.
struct FieldBuffer {
  std::array<char, 25> Chars{};
  std::size_t Length = 0;
};

// Shows the label and the old value on the prompt row and reads a line typed
// over that value into the buffer.
FieldBuffer PromptField(const FieldForm& form) {
  FieldBuffer field;
  for (std::size_t i = 0; i < form.Width; ++i) {
    field.Chars[i] = static_cast<char>(State.Block[form.Offset + i]);
  }
  field.Length = form.Width;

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
  InputLine(field.Chars.data(), field.Length, form.Width);
  CheckIo();
  return field;
}

void StoreField(const FieldForm& form, const FieldBuffer& field, bool upperCase) {
  for (std::size_t i = 0; i < form.Width; ++i) {
    char c = upperCase ? UpperChar(field.Chars[i]) : field.Chars[i];
    State.Block[form.Offset + i] = static_cast<unsigned char>(c);
  }
}

void EditConference() {
  FieldBuffer field = PromptField(ConferenceField);
  // From here on, for the rest of the run, the screen clears in yellow on black.
  SetForeground(YellowForeground);
  SetBackground(BlackBackground);
  if (field.Chars[0] == ' ' || field.Chars[0] == '0') {
    field.Chars[0] = field.Chars[1];
    field.Chars[1] = ' ';
  }
  StoreField(ConferenceField, field, false);
}

void Toggle(std::size_t offset, unsigned char on) {
  State.Block[offset] = State.Block[offset] == on ? 0 : on;
}

}  // namespace

void EditHeader(char key) {
  // Always the block as the file holds it now, not the header shown.
  SeekBlock(State.CurrentPosition);
  CheckIo();
  ReadBlock(State.Block);
  CheckIo();
  switch (key) {
    case 'K':
      Toggle(StatusOffset, DeletedStatus);
      break;
    case 'C':
      EditConference();
      break;
    case 'A':
      StoreField(ToField, PromptField(ToField), true);
      break;
    case 'T':
      StoreField(SubjectField, PromptField(SubjectField), true);
      break;
    default:
      Toggle(PrivateOffset, PrivateMarker);
      break;
  }
  SeekBlock(State.CurrentPosition);
  CheckIo();
  WriteBlock(State.Block);
  CheckIo();
}

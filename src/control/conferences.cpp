// Conference names (QMAIL.CFG NAMES=ON): the packet's CONTROL.DAT is taken
// out by the extract command, like the message file, its conference numbers
// and names read, and the file deleted at the end. The file: ten lines
// about the board and the user, then the number of conferences less one,
// then a number line and a name line for each. A packet without one, or
// with one that is damaged, shows numbers alone, and nothing is said. A
// CONTROL.DAT that was here before the run is never deleted.
#include <array>
#include <cstdint>

#include "control/control.h"
#include "lines.h"

namespace {

constexpr std::string_view ControlName = "CONTROL.DAT";
constexpr int LinesBeforeCount = 10;
constexpr std::int32_t ConferenceNumbers = 65536;  // 0 to 65535, as the standard header holds them
constexpr std::size_t NameBytes = 1 << 20;         // all names together; later ones beyond are not kept

// The names, each stored once in Chars: Start[n] is 1 more than where the
// name of conference n starts (0: none), Length[n] its length.
struct ConferenceNameTable {
  std::array<std::uint32_t, ConferenceNumbers> Start;
  std::array<std::uint8_t, ConferenceNumbers> Length;
  std::array<char, NameBytes> Chars;
  std::size_t Used;
  bool Any;           // a name was kept
  bool ExtractedHere; // the run made CONTROL.DAT, so it deletes it
};
ConferenceNameTable Names;  // zero until a CONTROL.DAT is read
TextInput ControlFile;

// A name goes to the screen as text: a control byte (below 32, or 127)
// would act on the console instead of showing, so it shows as "?".
void KeepName(std::int32_t number, std::string_view name) {
  std::size_t n = static_cast<std::size_t>(number);
  if (Names.Start[n] != 0 || name.empty() || name.size() > NameBytes - Names.Used) return;
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    Names.Chars[Names.Used + i] = c < 32 || c == 127 ? '?' : static_cast<char>(c);
  }
  Names.Start[n] = static_cast<std::uint32_t>(Names.Used + 1);
  Names.Length[n] = static_cast<std::uint8_t>(name.size());
  Names.Used += name.size();
  Names.Any = true;
}

void ForgetNames() {
  Names.Start.fill(0);
  Names.Used = 0;
  Names.Any = false;
}

// The next line; false at the end of the file or on a failed read.
bool NextLine(Text<MaxTextLength>& line) {
  bool ended = TextInputEnded(ControlFile);
  if (TakeIoError() != 0 || ended) return false;
  ReadTextLine(ControlFile, line);
  return TakeIoError() == 0;
}

// A number line: digits with blanks around them, 0 to the largest given.
bool NumberLine(const Text<MaxTextLength>& line, std::int32_t largest, std::int32_t& number) {
  bool ok = false;
  number = ParseNumericField(line.View(), ok);
  return ok && number <= largest;
}

// Reads the names; false when the file is damaged (a count or a number
// that is none), in which case none is kept. A file that ends before the
// conferences it counts keeps the ones it names whole.
bool ReadNames() {
  Text<MaxTextLength> line;
  for (int i = 0; i < LinesBeforeCount; ++i)
    if (!NextLine(line)) return false;
  std::int32_t lessOne = 0;
  if (!NextLine(line) || !NumberLine(line, ConferenceNumbers - 1, lessOne)) return false;
  for (std::int32_t k = 0; k <= lessOne; ++k) {
    std::int32_t number = 0;
    if (!NextLine(line)) return true;
    if (!NumberLine(line, ConferenceNumbers - 1, number)) return false;
    if (!NextLine(line)) return true;
    KeepName(number, line.View());
  }
  return true;
}

Text<MaxTextLength> ExtractLine() {
  Text<MaxTextLength> line = Run.Config.ExtractCommand;
  Append(line, " ");
  Append(line, Run.Arguments.InputName.View());
  Append(line, " ");
  Append(line, ControlName);
  return line;
}

std::string_view NameOf(std::int32_t conference) {
  if (conference < 0 || conference >= ConferenceNumbers) return {};
  std::size_t n = static_cast<std::size_t>(conference);
  if (Names.Start[n] == 0) return {};
  return std::string_view(Names.Chars.data() + Names.Start[n] - 1, Names.Length[n]);
}

}  // namespace

void LoadConferenceNames() {
  if (!Run.Config.Names || !Run.Arguments.QwkMode) return;
  // An output file named CONTROL.DAT is open already: nothing may go over it.
  if (Run.Arguments.ToFile && SameFile(Run.Arguments.OutputName.View(), ControlName)) return;
  bool here = NameIsTaken(ControlName);
  int status = -1;
  int error = RunCommand(Run.InterpreterPath.View(), ExtractLine().View(), &status, CommandOutput::Dropped);
  if (error != 0 || status != 0) return;  // no CONTROL.DAT of this packet: numbers alone
  Names.ExtractedHere = !here;
  OpenTextInput(ControlFile, ControlName);
  if (TakeIoError() != 0) return;
  if (!ReadNames()) ForgetNames();
  CloseTextInput(ControlFile);
  TakeIoError();
}

HeaderOptions RunHeaderOptions() {
  HeaderOptions options;
  options.LeadingFields = Run.Config.Qwke;
  if (Names.Any) options.ConferenceName = NameOf;
  return options;
}

void DeleteConferenceNames() {
  if (!Names.ExtractedHere) return;
  DeleteFile(ControlName);
  TakeIoError();
}

// Where the archivers come from: the environment's COMSPEC names the command
// interpreter, and the mail door's QMAIL.CFG may name other archiver command
// lines than the defaults. Every command line begins with "/C " so that the
// interpreter runs it and ends.
#include "control/control.h"
#include "settings_owner.h"

namespace {

TextInput ConfigFile;  // QMAIL.CFG in the current directory
constexpr std::string_view ConfigName = "QMAIL.CFG";

}  // namespace

Text<MaxTextLength> GetEnvValue(std::string_view name) {
  Text<MaxTextLength> value;
  std::string_view entry;
  for (int i = 0; EnvironmentEntry(i, entry); ++i) {
    Text<MaxTextLength> cut;
    Assign(cut, entry);
    std::string_view taken = cut.View();
    if (taken.substr(0, name.size()) == name) {
      Assign(value, taken.substr(name.size()));
      return value;
    }
  }
  return value;
}

Text<MaxTextLength> LookupCommand(std::string_view key, std::string_view fallback) {
  Text<MaxTextLength> result;
  Assign(result, "/C ");
  OpenTextInput(ConfigFile, ConfigName);
  if (TakeIoError() != 0) {
    Append(result, fallback);
    return result;
  }
  Text<MaxTextLength> line;
  bool found = false;
  while (!found) {
    bool ended = TextInputEnded(ConfigFile);
    CheckIo();
    if (ended) break;
    ReadTextLine(ConfigFile, line);
    CheckIo();
    UpperCase(line);
    found = line.View().find(key) != std::string_view::npos;
  }
  if (!found) {
    Append(result, fallback);
    return result;
  }
  std::string_view text = line.View();
  Append(result, text.substr(text.find('=') + 1));
  return result;
}

void LoadArchiverCommands() {
  OpenTextInput(ConfigFile, ConfigName);
  TakeIoError();  // a missing QMAIL.CFG just means the defaults
  RunState.AddCommand = LookupCommand("PKARC=", "PKARC /A");
  RunState.DeleteCommand = LookupCommand("PKDEL=", "PKARC /D");
  RunState.ExtractCommand = LookupCommand("PKXARC=", "PKXARC /R");
  if (ConfigFile.Descriptor >= 0) CloseTextInput(ConfigFile);
  TakeIoError();
}

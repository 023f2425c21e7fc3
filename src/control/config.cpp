// Where the archivers come from: the environment's COMSPEC names the command
// interpreter, and the mail door's QMAIL.CFG may name other archiver command
// lines than the defaults. Every command line begins with "/C " so that the
// interpreter runs it and ends. QMAIL.CFG may also choose the header layout,
// switch on the ANSI interpreter for message text on the screen, the whole
// fields of leading body lines, conference names, and an output file for
// Linux tools. All of QMAIL.CFG's settings are read in one place,
// ReadConfigSettings.
#include "control/control.h"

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

namespace {

// Reads QMAIL.CFG from its first line for the first line that holds key once
// upper-cased, and gives what follows that line's first "=" (upper-cased).
// False when there is no such line or no QMAIL.CFG.
bool FindConfigValue(std::string_view key, Text<MaxTextLength>& value) {
  OpenTextInput(ConfigFile, ConfigName);
  if (TakeIoError() != 0) return false;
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
  if (!found) return false;
  std::string_view text = line.View();
  Assign(value, text.substr(text.find('=') + 1));
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

Text<MaxTextLength> LookupCommand(std::string_view key, std::string_view fallback) {
  Text<MaxTextLength> result;
  Assign(result, "/C ");
  Text<MaxTextLength> command;
  Append(result, FindConfigValue(key, command) ? command.View() : fallback);
  return result;
}

Text<MaxTextLength> LookupSetting(std::string_view key) {
  Text<MaxTextLength> found;
  Text<MaxTextLength> value;
  if (!FindConfigValue(key, found)) return value;
  std::string_view text = found.View();
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  Assign(value, text);
  return value;
}

ConfigSettings ReadConfigSettings() {
  OpenTextInput(ConfigFile, ConfigName);
  TakeIoError();  // a missing QMAIL.CFG just means the defaults
  ConfigSettings config;
  config.AddCommand = LookupCommand("PKARC=", "PKARC /A");
  config.DeleteCommand = LookupCommand("PKDEL=", "PKARC /D");
  config.ExtractCommand = LookupCommand("PKXARC=", "PKXARC /R");
  Text<MaxTextLength> layout = LookupSetting("LAYOUT=");
  config.Layout = layout.View() == "STANDARD" ? HeaderLayout::Standard : HeaderLayout::Default;
  config.LayoutAuto = layout.View() == "AUTO";
  config.Ansi = LookupSetting("ANSI=").View() == "ON";
  config.Qwke = LookupSetting("QWKE=").View() == "ON";
  config.Names = LookupSetting("NAMES=").View() == "ON";
  bool utf8 = LookupSetting("TEXT=").View() == "UTF-8";
  config.OutputText = utf8 ? FileText::Utf8 : FileText::Pc;
  if (ConfigFile.Descriptor >= 0) CloseTextInput(ConfigFile);
  TakeIoError();
  return config;
}

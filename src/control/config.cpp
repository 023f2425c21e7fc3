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

// The keys of QMAIL.CFG's settings, in ReadConfigSettings' order.
enum ConfigKey { AddKey, DeleteKey, ExtractKey, LayoutKey, AnsiKey, QwkeKey, NamesKey, TextKey, KeyCount };
constexpr std::string_view ConfigKeys[KeyCount] = {"PKARC=", "PKDEL=", "PKXARC=", "LAYOUT=",
                                                   "ANSI=",  "QWKE=",  "NAMES=",  "TEXT="};

// What QMAIL.CFG says for each of ConfigKeys: whether a line holds it and
// what follows the first "=" of the first such line (upper-cased).
struct ConfigValues {
  bool Found[KeyCount] = {};
  Text<MaxTextLength> Value[KeyCount];
};

// Reads QMAIL.CFG once from its first line, for the first line that holds
// each of the count keys once upper-cased (found and value receive what it
// says for each). Nothing is found when there is no QMAIL.CFG. The file is
// found, opened and read once for all the keys: on a virtual machine each
// look-up by name (a directory read where the case differs) is a good part
// of a small packet's start.
void FindConfigValues(const std::string_view* keys, std::size_t count, bool* found, Text<MaxTextLength>* value) {
  OpenTextInput(ConfigFile, ConfigName);
  if (TakeIoError() != 0) return;
  std::size_t left = count;
  Text<MaxTextLength> line;
  while (left > 0) {
    bool ended = TextInputEnded(ConfigFile);
    CheckIo();
    if (ended) break;
    ReadTextLine(ConfigFile, line);
    CheckIo();
    UpperCase(line);
    std::string_view text = line.View();
    for (std::size_t k = 0; k < count; ++k) {
      if (found[k] || text.find(keys[k]) == std::string_view::npos) continue;
      found[k] = true;
      Assign(value[k], text.substr(text.find('=') + 1));
      --left;
    }
  }
  CloseTextInput(ConfigFile);
  TakeIoError();
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// "/C " and the command found, or "/C " and fallback.
Text<MaxTextLength> CommandOf(bool found, const Text<MaxTextLength>& command, std::string_view fallback) {
  Text<MaxTextLength> result;
  Assign(result, "/C ");
  Append(result, found ? command.View() : fallback);
  return result;
}

// The setting found without the blanks around it; empty when not found.
Text<MaxTextLength> SettingOf(bool found, const Text<MaxTextLength>& setting) {
  Text<MaxTextLength> value;
  if (!found) return value;
  std::string_view text = setting.View();
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  Assign(value, text);
  return value;
}

}  // namespace

Text<MaxTextLength> LookupCommand(std::string_view key, std::string_view fallback) {
  bool found = false;
  Text<MaxTextLength> command;
  FindConfigValues(&key, 1, &found, &command);
  return CommandOf(found, command, fallback);
}

Text<MaxTextLength> LookupSetting(std::string_view key) {
  bool found = false;
  Text<MaxTextLength> setting;
  FindConfigValues(&key, 1, &found, &setting);
  return SettingOf(found, setting);
}

ConfigSettings ReadConfigSettings() {
  ConfigValues c;
  FindConfigValues(ConfigKeys, KeyCount, c.Found, c.Value);
  ConfigSettings config;
  config.AddCommand = CommandOf(c.Found[AddKey], c.Value[AddKey], "PKARC /A");
  config.DeleteCommand = CommandOf(c.Found[DeleteKey], c.Value[DeleteKey], "PKARC /D");
  config.ExtractCommand = CommandOf(c.Found[ExtractKey], c.Value[ExtractKey], "PKXARC /R");
  Text<MaxTextLength> layout = SettingOf(c.Found[LayoutKey], c.Value[LayoutKey]);
  config.Layout = layout.View() == "STANDARD" ? HeaderLayout::Standard : HeaderLayout::Default;
  config.LayoutAuto = layout.View() == "AUTO";
  config.Ansi = SettingOf(c.Found[AnsiKey], c.Value[AnsiKey]).View() == "ON";
  config.Qwke = SettingOf(c.Found[QwkeKey], c.Value[QwkeKey]).View() == "ON";
  config.Names = SettingOf(c.Found[NamesKey], c.Value[NamesKey]).View() == "ON";
  bool utf8 = SettingOf(c.Found[TextKey], c.Value[TextKey]).View() == "UTF-8";
  config.OutputText = utf8 ? FileText::Utf8 : FileText::Pc;
  return config;
}

// The three QMAIL.CFG settings of today's packets as a user meets them
// through the real zib30 and its shipped archivers, in file mode: QWKE=ON
// (the whole To, From and Subject of leading body lines, taken out of the
// body), NAMES=ON (conference names from the packet's CONTROL.DAT, which is
// taken out and deleted again, never one of the user's own) and TEXT=UTF-8
// (the output file for Linux tools). Each on generated packets that show
// its edge cases and on the real sample packets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testsupport.h"

using zibtest::HeaderFields;
using zibtest::MakeBlockZero;
using zibtest::MakeBody;
using zibtest::MakeMessage;
using zibtest::Program;
using zibtest::ReadFile;
using zibtest::RunProgram;
using zibtest::ShippedEnv;
using zibtest::TempDir;
using zibtest::WriteFile;

namespace {

const std::string Separator = std::string(75, '-');
const std::string MessageEnd = "\r\n" + Separator + "\r\n\r\n";

std::string Pad(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// Body bytes as the file shows them: 0xE3 as CR LF.
std::string AsText(const std::string& body) {
  std::string out;
  for (char c : body) out += static_cast<unsigned char>(c) == 0xE3 ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The five header lines of a QWK message of the default layout, message
// number 1, with the To, From, Subject and Conf texts as given (To and From
// with the blanks up to "Ref:" and "Conf:").
std::string HeaderText(const std::string& to, const std::string& from, const std::string& conf,
                       const std::string& subject) {
  return "Date: 01-02-93   (12:34)                  Message: 1      \r\n"
         "To:   " + to + "Ref:       \r\n"
         "From: " + from + "Conf: " + conf + "\r\n"
         "Subj: " + subject + "\r\n"
         " \r\n";
}

struct Member {
  std::string Name;
  std::string Bytes;
};

// Runs zib30 X.QWK OUT.TXT with the members and QMAIL.CFG, and gives the
// output file.
struct FileRun {
  zibtest::RunResult Result;
  std::string Out;
  bool ControlDatLeft = false;  // CONTROL.DAT in the directory afterwards
};
FileRun RunToFile(const std::vector<Member>& members, const std::string& config,
                  const std::string& packet = "X.QWK", const std::string& before = "") {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> zipped;
  for (const Member& m : members) zipped.emplace_back(m.Name, m.Bytes);
  FileRun run;
  if (!zibtest::MakeZip(dir.File(packet), zipped)) return run;
  if (!config.empty()) WriteFile(dir.File("QMAIL.CFG"), config);
  if (!before.empty()) WriteFile(dir.File("CONTROL.DAT"), before);
  run.Result = RunProgram({Program("zib30"), packet, "OUT.TXT"}, dir.Path(), ShippedEnv());
  run.Out = ReadFile(dir.File("OUT.TXT"));
  run.ControlDatLeft = zibtest::FileExists(dir.File("CONTROL.DAT"));
  return run;
}

// --- QWKE=ON ----------------------------------------------------------------

TEST(QwkeToFile, LeadingLinesGiveTheWholeFieldsAndLeaveTheBody) {
  const std::string longSubject = "Re: Favorite fast food items, and why the fries matter most";
  const std::string over255(300, 'S');
  const std::string longFrom = "A VERY LONG SENDER NAME THAT GOES ON AND ON";  // 42 characters
  const std::string longTo(120, 'T');
  struct Case {
    const char* name;
    std::string leading;  // the body's leading lines, taken out
    std::string rest;     // the body the file shows
    bool privateMark;
    std::string to, from, subject;  // as the header lines show them (To and From up to Ref: and Conf:)
  };
  const Case cases[] = {
      {"the subject whole", "Subject: " + longSubject + "\n", "Hello\n", false, Pad("ALL", 36), Pad("SYSOP", 36),
       longSubject},
      {"all three, any order", "From: " + longFrom + "\nSubject: S\nTo: BOB\n", "Text\n", false, Pad("BOB", 36),
       longFrom.substr(0, 36), Pad("S", 25)},
      {"a Subject: line that is not first", "", "Hello\nSubject: not a field\n", false, Pad("ALL", 36),
       Pad("SYSOP", 36), Pad("TEST", 25)},
      {"a repeated one: the second stays in the body", "Subject: first\n", "Subject: second\nText\n", false,
       Pad("ALL", 36), Pad("SYSOP", 36), Pad("first", 25)},
      {"an empty value", "Subject: \n", "Text\n", false, Pad("ALL", 36), Pad("SYSOP", 36), Pad("", 25)},
      {"a value over 255 characters, across blocks", "Subject: " + over255 + "\n", "Text\n", false, Pad("ALL", 36),
       Pad("SYSOP", 36), over255},
      {"a label across a block's end, To cut before Ref:", "To: " + longTo + "\nSubject: crossing\n", "Text\n",
       false, longTo.substr(0, 36), Pad("SYSOP", 36), Pad("crossing", 25)},
      {"a private one: the marker after a cut To", "To: " + longTo + "\n", "Text\n", true,
       longTo.substr(0, 29) + "  (PVT)", Pad("SYSOP", 36), Pad("TEST", 25)},
      {"no blank after the colon: no field", "", "Subject:x\nText\n", false, Pad("ALL", 36), Pad("SYSOP", 36),
       Pad("TEST", 25)},
      {"the leading lines are the whole body", "Subject: only\n", "", false, Pad("ALL", 36), Pad("SYSOP", 36),
       Pad("only", 25)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderFields f;
    f.PrivateByte = c.privateMark ? '^' : ' ';
    std::string body = MakeBody(c.leading + c.rest);
    f.Count = std::to_string(1 + body.size() / 128);
    HeaderFields next;
    next.Number = "2";
    std::string file = MakeBlockZero() + zibtest::MakeHeaderBlock(f) + body + MakeMessage(next, "Next\n");
    FileRun run = RunToFile({{"MESSAGES.DAT", file}}, "QWKE=ON\r\n");
    ASSERT_EQ(run.Result.ExitCode, 0) << run.Result.Output << run.Result.Errors;
    std::string expected = HeaderText(c.to, c.from, "0", c.subject) + AsText(body.substr(c.leading.size())) + MessageEnd;
    ASSERT_GE(run.Out.size(), expected.size());
    EXPECT_EQ(run.Out.substr(0, expected.size()), expected);
    // The next message is found where it starts, and shown as its block has it.
    EXPECT_EQ(run.Out.substr(expected.size(), 60), "Date: 01-02-93   (12:34)                  Message: 2      \r\n");
  }
}

// With no leading line the setting changes nothing, byte for byte (also on
// the real samples); with no setting a leading line stays in the body; the
// value is found in any case.
TEST(QwkeToFile, NoLeadingLineNoChange) {
  std::string file = MakeBlockZero() + MakeMessage(HeaderFields{}, "Hello\nworld\n");
  std::string withLine = MakeBlockZero() + MakeMessage(HeaderFields{}, "Subject: whole\nHello\n");
  FileRun plain = RunToFile({{"MESSAGES.DAT", file}}, "");
  FileRun on = RunToFile({{"MESSAGES.DAT", file}}, "qwke = On \r\n");
  ASSERT_FALSE(plain.Out.empty());
  EXPECT_EQ(on.Out, plain.Out);
  FileRun off = RunToFile({{"MESSAGES.DAT", withLine}}, "QWKE=OFF\r\n");
  EXPECT_NE(off.Out.find("Subj: TEST"), std::string::npos) << off.Out;
  EXPECT_NE(off.Out.find(" \r\nSubject: whole\r\nHello"), std::string::npos) << off.Out;
  FileRun lower = RunToFile({{"MESSAGES.DAT", withLine}}, "qwke=on\r\n");
  EXPECT_NE(lower.Out.find("Subj: whole"), std::string::npos) << lower.Out;
  // None of the bodies of the real samples and of DEMO.QWK and DEMO.REP (private,
  // deleted, many conferences, a reply packet) begins with a field line.
  std::vector<std::pair<std::string, std::string>> packets = {
      {std::string(ZIB_SOURCE_DIR) + "/demo/DEMO.QWK", ""}, {std::string(ZIB_SOURCE_DIR) + "/demo/DEMO.REP", ""}};
  if (!zibtest::SamplesDir().empty()) {
    for (const char* name : {"ANSI_DEMO.QWK", "DEMO1.QWK", "MULTICNF.QWK", "TESTBBS.QWK", "VISION3.QWK", "VISION3.REP"})
      packets.emplace_back(zibtest::SamplesDir() + "/" + name, "LAYOUT=STANDARD\r\n");
  }
  for (const auto& [path, layout] : packets) {
    SCOPED_TRACE(path);
    std::string name = path.substr(path.rfind('/') + 1);
    TempDir dir;
    WriteFile(dir.File(name), ReadFile(path));
    WriteFile(dir.File("QMAIL.CFG"), layout);
    auto before = RunProgram({Program("zib30"), name, "PLAIN.TXT"}, dir.Path(), ShippedEnv());
    WriteFile(dir.File("QMAIL.CFG"), layout + "QWKE=ON\r\n");
    auto with = RunProgram({Program("zib30"), name, "ON.TXT"}, dir.Path(), ShippedEnv());
    ASSERT_EQ(before.ExitCode, 0);
    ASSERT_EQ(with.ExitCode, 0);
    EXPECT_FALSE(ReadFile(dir.File("PLAIN.TXT")).empty());
    EXPECT_EQ(ReadFile(dir.File("ON.TXT")), ReadFile(dir.File("PLAIN.TXT")));
  }
}

// demo/STDDEMO.QWK shows both settings: two bodies begin with a field line,
// and its CONTROL.DAT names the conferences.
TEST(QwkeToFile, TheStandardDemoPacketWithNames) {
  TempDir dir;
  WriteFile(dir.File("STDDEMO.QWK"), ReadFile(std::string(ZIB_SOURCE_DIR) + "/demo/STDDEMO.QWK"));
  WriteFile(dir.File("QMAIL.CFG"), "LAYOUT=STANDARD\r\nQWKE=ON\r\nNAMES=ON\r\n");
  auto r = RunProgram({Program("zib30"), "STDDEMO.QWK", "OUT.TXT"}, dir.Path(), ShippedEnv());
  ASSERT_EQ(r.ExitCode, 0) << r.Output << r.Errors;
  std::string out = ReadFile(dir.File("OUT.TXT"));
  for (const std::string& line :
       {std::string("From: SYSOP                               Conf: 2001 Offline Readers\r\n"),
        std::string("Subj: Just for you, and a subject longer than the header holds\r\n \r\nA private message"),
        std::string("From: ELLEN OKAFOR-LINDQVIST, RETRO CLUB  Conf: 300 Retro Computing\r\n"),
        std::string("From: RAY DUBOIS                          Conf: 0 Main\r\n")}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  EXPECT_EQ(out.find("Subject: "), std::string::npos);
  EXPECT_FALSE(zibtest::FileExists(dir.File("CONTROL.DAT")));
}

// --- NAMES=ON ---------------------------------------------------------------

std::string ControlDat(const std::string& lessOne, const std::vector<std::string>& pairs) {
  std::string text = "My BBS\r\nCity\r\n000-000-0000\r\nSysop\r\n00000,MYBBS\r\n01-11-2026,12:00:00\r\nUSER\r\n\r\n0\r\n1\r\n";
  text += lessOne + "\r\n";
  for (const std::string& line : pairs) text += line + "\r\n";
  return text;
}

std::string ConfLine(const std::string& out) {
  std::size_t at = out.find("Conf: ");
  if (at == std::string::npos) return "";
  return out.substr(at, out.find("\r\n", at) - at);
}

TEST(NamesToFile, TheConfLineShowsTheName) {
  const std::string longName(200, 'N');
  struct Case {
    const char* name;
    std::string control;  // CONTROL.DAT in the packet, none when empty
    int conference;
    std::string conf;  // the Conf line's text
  };
  const Case cases[] = {
      {"a name", ControlDat("1", {"0", "Main Board", "7", "Mailing [ES] HispaMSX mail-list"}), 7,
       "Conf: 7 Mailing [ES] HispaMSX mail-list"},
      {"a conference absent from CONTROL.DAT", ControlDat("1", {"0", "Main Board", "7", "Seven"}), 9, "Conf: 9"},
      {"fewer conferences than it says", ControlDat("4", {"0", "Main Board", "7", "Seven", "8"}), 7,
       "Conf: 7 Seven"},
      {"control bytes in a name", ControlDat("0", {"7", "Bell\x07 Esc\x1b[2J Tab\tEnd"}), 7,
       "Conf: 7 Bell? Esc?[2J Tab?End"},
      {"a long name, whole in a file", ControlDat("0", {"7", longName}), 7, "Conf: 7 " + longName},
      {"blanks around the numbers", ControlDat(" 1 ", {" 0", "Main", "7  ", "Seven"}), 7, "Conf: 7 Seven"},
      {"damaged: no number lines", ControlDat("1", {"Main Board", "Seven"}), 7, "Conf: 7"},
      {"damaged: the count is no number", ControlDat("x", {"7", "Seven"}), 7, "Conf: 7"},
      {"damaged: it ends before the count", "My BBS\r\nCity\r\n", 7, "Conf: 7"},
      {"no CONTROL.DAT", "", 7, "Conf: 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderFields f;
    f.Conference = static_cast<std::uint16_t>(c.conference);
    std::vector<Member> members = {{"MESSAGES.DAT", MakeBlockZero() + MakeMessage(f, "Hello\n")}};
    if (!c.control.empty()) members.push_back({"CONTROL.DAT", c.control});
    FileRun plain = RunToFile(members, "");
    FileRun run = RunToFile(members, "NAMES=ON\r\n");
    ASSERT_EQ(run.Result.ExitCode, 0) << run.Result.Output << run.Result.Errors;
    EXPECT_EQ(ConfLine(run.Out), c.conf);
    EXPECT_FALSE(run.ControlDatLeft) << "the extracted CONTROL.DAT is deleted at the end";
    // Nothing is said about the names, whatever became of them.
    EXPECT_EQ(run.Result.Output, plain.Result.Output);
    std::string rest = plain.Out;
    rest.replace(rest.find("Conf: "), ConfLine(plain.Out).size(), c.conf);
    EXPECT_EQ(run.Out, rest) << "only the Conf line differs";
  }
  // NAMES=ON concerns QWK packets only: a REP packet is read as without it.
  std::string reply = MakeBlockZero() + MakeMessage(zibtest::ReplyFields("7", "BOB", "HI"), "Hello\n");
  std::vector<Member> members = {{"X.MSG", reply}, {"CONTROL.DAT", ControlDat("0", {"7", "Seven"})}};
  FileRun plain = RunToFile(members, "", "X.REP");
  FileRun run = RunToFile(members, "NAMES=ON\r\n", "X.REP");
  ASSERT_FALSE(plain.Out.empty());
  EXPECT_EQ(run.Out, plain.Out);
  EXPECT_EQ(ConfLine(run.Out), "Conf: 7");
}

// The example: a current board's conference 2001 in the standard layout.
TEST(NamesToFile, StandardLayoutConferenceNumbers) {
  HeaderFields f;
  f.Standard = true;
  f.Conference = 2001;
  std::vector<Member> members = {
      {"MESSAGES.DAT", MakeBlockZero() + MakeMessage(f, "Hola\n")},
      {"CONTROL.DAT", ControlDat("1", {"2001", "Mailing [ES] HispaMSX mail-list", "3003", "Fidonet [**U] ESP.AMIGA"})}};
  FileRun run = RunToFile(members, "LAYOUT=STANDARD\r\nNAMES=ON\r\n");
  EXPECT_EQ(ConfLine(run.Out), "Conf: 2001 Mailing [ES] HispaMSX mail-list");
}

// A CONTROL.DAT that was in the directory before the run is the user's: it
// is never deleted. When it is the packet's own, its names are shown.
TEST(NamesToFile, TheUsersOwnControlDatStays) {
  HeaderFields f;
  f.Conference = 7;
  std::string control = ControlDat("0", {"7", "Seven"});
  std::vector<Member> members = {{"MESSAGES.DAT", MakeBlockZero() + MakeMessage(f, "Hello\n")},
                                 {"CONTROL.DAT", control}};
  FileRun run = RunToFile(members, "NAMES=ON\r\n", "X.QWK", control);
  EXPECT_TRUE(run.ControlDatLeft);
  EXPECT_EQ(ConfLine(run.Out), "Conf: 7 Seven");
  // An output file of that name is the run's own text: nothing goes over it.
  TempDir dir;
  ASSERT_TRUE(zibtest::MakeZip(dir.File("X.QWK"), {{members[0].Name, members[0].Bytes}, {"CONTROL.DAT", control}}));
  WriteFile(dir.File("QMAIL.CFG"), "NAMES=ON\r\n");
  auto r = RunProgram({Program("zib30"), "X.QWK", "./control.dat"}, dir.Path(), ShippedEnv());
  EXPECT_EQ(r.ExitCode, 0) << r.Output << r.Errors;
  std::string out = ReadFile(dir.File("CONTROL.DAT"));
  EXPECT_EQ(ConfLine(out), "Conf: 7");
  EXPECT_NE(out.find("Hello"), std::string::npos) << out;
}

// --- TEXT=UTF-8 -------------------------------------------------------------

TEST(Utf8ToFile, HighBytesAsUtf8AndLfLineEnds) {
  HeaderFields f;
  f.From = "M\x81LLER";  // ü
  std::string body = "Box \xb0\xb1\xb2\xdb \x80\xe1\x9b\xff.\nCtl \x01\x1b" "A and CR LF \r\n kept\n";
  std::string file = MakeBlockZero() + MakeMessage(f, body);
  FileRun run = RunToFile({{"MESSAGES.DAT", file}}, "TEXT=utf-8\r\n");
  ASSERT_EQ(run.Result.ExitCode, 0) << run.Result.Output << run.Result.Errors;
  std::string expected =
      "Date: 01-02-93   (12:34)                  Message: 1      \n"
      "To:   ALL                                 Ref:       \n"
      "From: M\xc3\xbcLLER                              Conf: 0\n"
      "Subj: TEST                     \n"
      " \n"
      "Box \xe2\x96\x91\xe2\x96\x92\xe2\x96\x93\xe2\x96\x88 \xc3\x87\xc3\x9f\xc2\xa2\xc2\xa0.\n"
      "Ctl \x01\x1b" "A and CR LF \r\n kept\n" +
      std::string(128 - body.size(), ' ') + "\n" + Separator + "\n\n";
  EXPECT_EQ(run.Out, expected);
  // The console is not the file: its lines stay as they were.
  FileRun plain = RunToFile({{"MESSAGES.DAT", file}}, "");
  EXPECT_EQ(run.Result.Output, plain.Result.Output);
}

// Every real sample and demo packet: the UTF-8 file is the usual file with
// its line ends as LF and its bytes read as code page 437, with each
// setting of the layout and with QWKE and NAMES on too.
TEST(Utf8ToFile, TheSamplesAsIconvWouldHaveThem) {
  std::vector<std::string> packets = {std::string(ZIB_SOURCE_DIR) + "/demo/DEMO.QWK",
                                      std::string(ZIB_SOURCE_DIR) + "/demo/STDDEMO.QWK",
                                      std::string(ZIB_SOURCE_DIR) + "/demo/DEMO.REP"};
  if (!zibtest::SamplesDir().empty()) {
    for (const char* name : {"ANSI_DEMO.QWK", "DEMO1.QWK", "MULTICNF.QWK", "TESTBBS.QWK", "VISION3.QWK", "VISION3.REP"})
      packets.push_back(zibtest::SamplesDir() + "/" + name);
  }
  for (const std::string& path : packets) {
    for (const std::string& settings : {std::string(""), std::string("LAYOUT=STANDARD\r\n"),
                                        std::string("LAYOUT=STANDARD\r\nQWKE=ON\r\nNAMES=ON\r\n")}) {
      SCOPED_TRACE(path + " " + settings);
      std::string name = path.substr(path.rfind('/') + 1);
      TempDir dir;
      WriteFile(dir.File(name), ReadFile(path));
      WriteFile(dir.File("QMAIL.CFG"), settings);
      auto pc = RunProgram({Program("zib30"), name, "PC.TXT"}, dir.Path(), ShippedEnv());
      WriteFile(dir.File("QMAIL.CFG"), settings + "TEXT=UTF-8\r\n");
      auto utf8 = RunProgram({Program("zib30"), name, "UTF8.TXT"}, dir.Path(), ShippedEnv());
      ASSERT_EQ(pc.ExitCode, 0);
      ASSERT_EQ(utf8.ExitCode, 0);
      std::string reference = zibtest::CaptureCommand(
          "python3 -c 'import sys; d = sys.stdin.buffer.read(); "
          "sys.stdout.buffer.write(d.replace(b\"\\r\\n\", b\"\\n\").decode(\"cp437\").encode())' < " +
          zibtest::ShellQuote(dir.File("PC.TXT")));
      EXPECT_EQ(ReadFile(dir.File("UTF8.TXT")), reference);
    }
  }
}

// --- the real samples -------------------------------------------------------

// The real packets' CONTROL.DAT: ViSiON/3's name their conferences, the
// QwkNet ones leave out the number lines (damaged: numbers alone).
TEST(NamesToFile, TheRealSamples) {
  ZIB_REQUIRE_SAMPLES();
  struct Case {
    const char* packet;
    std::vector<std::string> confs;  // the Conf lines, in order
  };
  const Case cases[] = {
      {"VISION3.QWK", {"Conf: 1 General", "Conf: 1 General"}},
      {"TESTBBS.QWK", {"Conf: 1 General Discussion"}},
      {"MULTICNF.QWK", {"Conf: 0", "Conf: 1", "Conf: 1"}},
      {"DEMO1.QWK", {"Conf: 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packet);
    TempDir dir;
    WriteFile(dir.File(c.packet), ReadFile(zibtest::SamplesDir() + "/" + c.packet));
    WriteFile(dir.File("QMAIL.CFG"), "LAYOUT=STANDARD\r\nNAMES=ON\r\n");
    auto r = RunProgram({Program("zib30"), c.packet, "OUT.TXT"}, dir.Path(), ShippedEnv());
    ASSERT_EQ(r.ExitCode, 0) << r.Output << r.Errors;
    std::string out = ReadFile(dir.File("OUT.TXT"));
    std::vector<std::string> confs;
    for (std::size_t at = out.find("Conf: "); at != std::string::npos; at = out.find("Conf: ", at + 1))
      confs.push_back(out.substr(at, out.find("\r\n", at) - at));
    EXPECT_EQ(confs, c.confs);
    EXPECT_FALSE(zibtest::FileExists(dir.File("CONTROL.DAT")));
  }
}

}  // namespace

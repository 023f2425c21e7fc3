// The header layout of the run beyond what QMAIL.CFG names: with LAYOUT=AUTO
// the layout is chosen before the walk by how many messages each one finds
// in the message file; otherwise, after the walk, a line tells the user when
// the other layout would show more messages than the one in use. Both count
// from the header blocks alone (CountMessages).
#include "control/control.h"
#include "lines.h"
#include "reader/reader.h"

namespace {

// The whole message file's messages in each layout, counted at the end of
// the run; both 0 when not counted.
struct LayoutTally {
  std::int64_t InUse = 0;
  std::int64_t Other = 0;
};
LayoutTally Tally;

// "19 messages shown; the standard layout would show 31: try LAYOUT=STANDARD
// in QMAIL.CFG." and the same the other way round.
void WriteCountHint() {
  if (Tally.InUse == 0) {
    WriteText("No message");
  } else {
    WriteNumber(Tally.InUse);
    WriteText(Tally.InUse == 1 ? " message" : " messages");
  }
  bool standard = Run.Config.Layout == HeaderLayout::Standard;
  WriteText(standard ? " shown; the usual layout would show " : " shown; the standard layout would show ");
  WriteNumber(Tally.Other);
  WriteText(standard ? ": remove LAYOUT=STANDARD from QMAIL.CFG." : ": try LAYOUT=STANDARD in QMAIL.CFG.");
  WriteLineEnd();
  EndWrite();
  CheckIo();
}

// A packet whose every block count reads as 0 shows nothing at all, and the
// other layout finds nothing either.
void WriteNoMessageHint() {
  if (!WalkFoundNoMessage(Walk)) return;
  if (Run.Config.LayoutAuto) {
    WriteLine("No message shown: all block counts read as 0 in both layouts.");
    return;
  }
  WriteLine(Run.Config.Layout == HeaderLayout::Standard
                ? "No message shown: all block counts read as 0 in the standard layout."
                : "No message shown: all block counts read as 0; try LAYOUT=STANDARD in QMAIL.CFG.");
}

}  // namespace

HeaderLayout ChooseLayout() {
  if (!Run.Config.LayoutAuto) {
    StartCountingMessages(Run.Arguments.QwkMode);  // for the hint at the end
    return Run.Config.Layout;
  }
  LayoutCounts counts = CountMessages(Run.Arguments.QwkMode);
  return counts.Standard > counts.Usual ? HeaderLayout::Standard : HeaderLayout::Default;
}

void TallyLayouts() {
  if (Run.Config.LayoutAuto) return;  // the layout that finds more is already in use
  LayoutCounts counts = FinishCountingMessages();
  bool standard = Run.Config.Layout == HeaderLayout::Standard;
  Tally.InUse = standard ? counts.Standard : counts.Usual;
  Tally.Other = standard ? counts.Usual : counts.Standard;
}

bool LayoutHintNamesCounts() { return Tally.Other > Tally.InUse; }

void WriteLayoutHint() {
  if (LayoutHintNamesCounts()) {
    WriteCountHint();
  } else {
    WriteNoMessageHint();
  }
}

// Fuzzes the console model: arbitrary bytes through the console device and
// through the standard output, window, cursor and colour changes in any
// order, and arbitrary key bytes read by GetKey and InputLine; the ANSI
// interpreter of standard-output text switched on and off, and the colours
// put back as rendering does at a message body's end. The console
// runs as a model drawn on the terminal stand-in, its keys a script that ends
// (with the time-outs of a slow typist where the input puts its gap byte), so
// every wait ends at once. After each step the cursor and the window must
// lie on the screen; after each line input the length must be within its
// maximum and the buffer's later positions untouched; after each draw the
// terminal must have received nothing but the drawing sequences and must
// show exactly the model. A Ctrl-C among the keys ends the run with exit code
// 255, and nothing else may end it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console_model.h"
#include "platform/platform.h"
#include "platform_internal.h"
#include "exit_trap.h"
#include "fuzz_input.h"
#include "stand_ins.h"

namespace {

enum Step { Window, Clear, Move, Device, Teletype, Foreground, Background, Line, Key, Draw, Ansi, Colours, StepCount };

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_console: %s\n", what.c_str());
  std::abort();
}

void CheckModel() {
  if (std::string fault = ModelOffScreen(); !fault.empty()) Fail(fault);
  int column = 0, row = 0;
  ReadCursor(column, row);
  if (column != ScreenModel.Column + 1 || row != ScreenModel.Row + 1) Fail("ReadCursor disagrees with the model");
  if (CursorRow() != ScreenModel.Row - ScreenModel.Top + 1) Fail("CursorRow disagrees with the model");
}

void CheckDrawn() {
  if (std::string fault = DrawFaults(); !fault.empty()) Fail(fault);
}

void LineInput(FuzzInput& in) {
  char chars[255];
  for (std::size_t i = 0; i < sizeof chars; ++i) chars[i] = static_cast<char>(i ^ 0x5A);
  std::size_t length = static_cast<std::size_t>(in.Number(0, 255));
  std::size_t maximum = static_cast<std::size_t>(in.Number(0, 255));
  std::size_t before = length;
  if (!InputLine(chars, length, maximum)) {  // the keyboard ran out before Enter
    if (length != before) Fail("a line never ended changed the length");
  } else if (length > maximum) {
    Fail("InputLine gave more characters than its maximum");
  }
  for (std::size_t i = length; i < sizeof chars; ++i)
    if (chars[i] != static_cast<char>(i ^ 0x5A)) Fail("InputLine changed a position past the typed line");
}

void TakeStep(FuzzInput& in) {
  switch (in.Number(0, StepCount - 1)) {
    case Window: {
      int left = static_cast<int>(in.Number(-1, 82)), top = static_cast<int>(in.Number(-1, 27));
      int right = static_cast<int>(in.Number(-1, 82)), bottom = static_cast<int>(in.Number(-1, 27));
      SetWindow(left, top, right, bottom);
      break;
    }
    case Clear: ClearWindow(); break;
    case Move: {
      int column = static_cast<int>(in.Number(-1, 82));
      MoveCursor(column, static_cast<int>(in.Number(-1, 27)));
      break;
    }
    case Device: ConsoleWrite(in.Bytes(512)); break;
    case Teletype: StandardOutputWrite(in.Bytes(512)); break;
    case Foreground: SetForeground(static_cast<int>(in.Number(INT32_MIN, INT32_MAX))); break;
    case Background: SetBackground(static_cast<int>(in.Number(INT32_MIN, INT32_MAX))); break;
    case Line: LineInput(in); break;
    case Key: GetKey(); break;
    case Draw:
      DrawScreen();
      CheckDrawn();
      break;
    case Ansi: SetAnsiInterpretation(in.Flag()); break;
    case Colours: {
      ConsoleColours colours{static_cast<std::uint8_t>(in.Number(0, 255)), in.Flag(), in.Flag()};
      DropUnfinishedSequence();
      SetTextColours(colours);
      break;
    }
  }
}

// Each draw compares the whole screen; a short run of steps keeps a run
// fast, and the fuzzer chains the states it finds through the corpus.
constexpr int MostSteps = 32;

void RunSteps(void* context) {
  FuzzInput& in = *static_cast<FuzzInput*>(context);
  for (int step = 0; step < MostSteps && in.Remaining() > 0; ++step) {
    TakeStep(in);
    CheckModel();
  }
  DrawScreen();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  bool utf8 = in.Flag();
  bool ansi = in.Flag();
  int gap = static_cast<int>(in.Number(0, 255));
  std::string_view keys = in.Bytes(256);

  ResetStandIns();
  StandIns.Utf8 = utf8;
  SetKeyScript(keys, gap);
  StartConsoleForTest(KeyboardStandIn, TerminalStandIn, utf8);
  SetAnsiInterpretation(ansi);
  int exitCode = RunGuarded(RunSteps, &in);
  bool ctrlC = StandIns.Keys.find('\x03') != std::string::npos;
  if (exitCode != -1 && !(exitCode == 255 && ctrlC)) Fail("the run ended with exit code " + std::to_string(exitCode));
  if (exitCode == -1 && StandIns.KeyAt == StandIns.Keys.size() && ctrlC) Fail("a Ctrl-C among the keys was lost");
  CheckModel();
  CheckDrawn();
  if (TakeIoError() != 0) Fail("the console left an input/output error");
  return 0;
}

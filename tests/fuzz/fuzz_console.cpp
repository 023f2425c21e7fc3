// Fuzzes the console model: arbitrary bytes through the console device and
// through the standard output, window, cursor and colour changes in any
// order, and arbitrary key bytes read by GetKey and InputLine; the ANSI
// interpreter of standard-output text switched on and off, and the colours
// put back as rendering does at a message body's end. The console
// runs as a model drawn to /dev/null with its keys from a pipe that holds
// the fuzzed key bytes and then ends, so every wait ends. After each step the
// cursor and the window must lie on the screen; after each line input the
// length must be within its maximum and the buffer's later positions
// untouched. Ctrl-C is left out of the keys: it ends the program by design.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console_model.h"
#include "platform/platform.h"
#include "platform_internal.h"

namespace {

enum Step { Window, Clear, Move, Device, Teletype, Foreground, Background, Line, Key, Draw, Ansi, Colours, StepCount };

void Fail(const char* what) {
  std::fprintf(stderr, "console model: %s\n", what);
  std::abort();
}

void CheckModel() {
  if (ScreenModel.Column < 0 || ScreenModel.Column >= ScreenColumns || ScreenModel.Row < 0 || ScreenModel.Row >= ScreenRows)
    Fail("the cursor left the screen");
  if (ScreenModel.Left < 0 || ScreenModel.Left > ScreenModel.Right || ScreenModel.Right >= ScreenColumns || ScreenModel.Top < 0 ||
      ScreenModel.Top > ScreenModel.Bottom || ScreenModel.Bottom >= ScreenRows)
    Fail("the window left the screen");
  int column = 0, row = 0;
  ReadCursor(column, row);
  if (column != ScreenModel.Column + 1 || row != ScreenModel.Row + 1) Fail("ReadCursor disagrees with the model");
}

void LineInput(FuzzedDataProvider& in) {
  char chars[255];
  for (std::size_t i = 0; i < sizeof chars; ++i) chars[i] = static_cast<char>(i ^ 0x5A);
  std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, 255);
  std::size_t maximum = in.ConsumeIntegralInRange<std::size_t>(0, 255);
  InputLine(chars, length, maximum);
  if (length > maximum) Fail("InputLine gave more characters than its maximum");
  for (std::size_t i = length; i < sizeof chars; ++i)
    if (chars[i] != static_cast<char>(i ^ 0x5A)) Fail("InputLine changed a position past the typed line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int draw = open("/dev/null", O_WRONLY | O_CLOEXEC);
  FuzzedDataProvider in(data, size);
  bool utf8 = in.ConsumeBool();
  bool ansi = in.ConsumeBool();
  std::string keys = in.ConsumeRandomLengthString(4096);
  keys.erase(std::remove(keys.begin(), keys.end(), '\x03'), keys.end());
  int pipeFds[2];
  if (pipe(pipeFds) != 0) std::abort();
  if (!keys.empty() && write(pipeFds[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
    std::abort();
  close(pipeFds[1]);  // after the fuzzed keys the keyboard is gone

  StartConsoleForTest(pipeFds[0], draw, utf8);
  SetAnsiInterpretation(ansi);
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange<int>(0, StepCount - 1)) {
      case Window: {
        int left = in.ConsumeIntegralInRange<int>(-1, 82), top = in.ConsumeIntegralInRange<int>(-1, 27);
        int right = in.ConsumeIntegralInRange<int>(-1, 82), bottom = in.ConsumeIntegralInRange<int>(-1, 27);
        SetWindow(left, top, right, bottom);
        break;
      }
      case Clear: ClearWindow(); break;
      case Move: {
        int column = in.ConsumeIntegralInRange<int>(-1, 82);
        MoveCursor(column, in.ConsumeIntegralInRange<int>(-1, 27));
        break;
      }
      case Device: ConsoleWrite(in.ConsumeRandomLengthString(512)); break;
      case Teletype: StandardOutputWrite(in.ConsumeRandomLengthString(512)); break;
      case Foreground: SetForeground(in.ConsumeIntegral<int>()); break;
      case Background: SetBackground(in.ConsumeIntegral<int>()); break;
      case Line: LineInput(in); break;
      case Key: GetKey(); break;
      case Draw: DrawScreen(); break;
      case Ansi: SetAnsiInterpretation(in.ConsumeBool()); break;
      case Colours: {
        ConsoleColours colours{in.ConsumeIntegral<std::uint8_t>(), in.ConsumeBool(), in.ConsumeBool()};
        DropUnfinishedSequence();
        SetTextColours(colours);
        break;
      }
    }
    CheckModel();
    if (CursorRow() != ScreenModel.Row - ScreenModel.Top + 1) Fail("CursorRow disagrees with the model");
  }
  if (TakeIoError() != 0) Fail("the console left an input/output error");
  close(pipeFds[0]);
  return 0;
}

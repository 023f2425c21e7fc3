// The draw as bytes, with no terminal and no descriptor: screen models
// handed to BuildFrame against the exact bytes a terminal would be sent,
// and plain text as the terminal's own lines.
#include <gtest/gtest.h>

#include <string>

#include "draw.h"

namespace {

std::string Bytes(const DrawBytes& out) { return std::string(out.Bytes, out.Used); }

// A model as ResetScreenModel leaves one: blank in 0x07, cursor home.
ConsoleState BlankModel() { return ConsoleState{}; }

// What the terminal shows after a first draw of a blank model.
ShownScreen ShownBlank() {
  ShownScreen shown;
  static DrawBytes out;
  ConsoleState model = BlankModel();
  BuildFrame(model, true, shown, out);
  return shown;
}

TEST(DrawBytes, TheFirstDrawClearsAndTheNextOfTheSameModelSendsNothing) {
  static DrawBytes out;
  ShownScreen shown;
  ConsoleState model = BlankModel();
  BuildFrame(model, true, shown, out);
  EXPECT_EQ(Bytes(out), "\x1b[?7l\x1b[0m\x1b[H\x1b[2J");
  BuildFrame(model, true, shown, out);
  EXPECT_EQ(Bytes(out), "");
}

TEST(DrawBytes, ChangedCellsOnly) {
  struct Case {
    const char* Name;
    void (*Change)(ConsoleState&);
    bool Utf8;
    std::string Expected;
  };
  const Case cases[] = {
      {"one cell in colour, then the cursor back home",
       [](ConsoleState& m) { m.Cells[2][5] = ScreenCell{'A', 0x1E}; }, true,
       "\x1b[3;6H\x1b[0;93;44mA\x1b[1;1H"},
      {"a cp437 glyph in UTF-8", [](ConsoleState& m) { m.Cells[0][0] = ScreenCell{0xC9, 0x07}; }, true,
       "\xe2\x95\x94\x1b[1;1H"},
      {"the same glyph without UTF-8", [](ConsoleState& m) { m.Cells[0][0] = ScreenCell{0xC9, 0x07}; }, false,
       "?\x1b[1;1H"},
      {"an escape byte is drawn as its glyph", [](ConsoleState& m) { m.Cells[0][0] = ScreenCell{0x1B, 0x07}; },
       true, "\xe2\x86\x90\x1b[1;1H"},
      {"a short unchanged gap is sent again",
       [](ConsoleState& m) {
         m.Cells[0][0] = ScreenCell{'a', 0x07};
         m.Cells[0][3] = ScreenCell{'b', 0x07};
         m.Column = 4;
       },
       true, "a  b"},
      {"the bell goes out after the cells", [](ConsoleState& m) { m.BellPending = true; }, true, "\x07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ShownScreen shown = ShownBlank();
    ConsoleState model = BlankModel();
    c.Change(model);
    static DrawBytes out;
    BuildFrame(model, c.Utf8, shown, out);
    EXPECT_EQ(Bytes(out), c.Expected);
    model.BellPending = false;
    BuildFrame(model, c.Utf8, shown, out);
    EXPECT_EQ(Bytes(out), "") << "the terminal already shows the model";
  }
}

TEST(DrawBytes, ColoursInThePcPaletteWithBlink) {
  struct Case {
    unsigned char Attribute;
    const char* Sgr;
  };
  const Case cases[] = {
      {0x07, "\x1b[0mX"},       {0x1E, "\x1b[0;93;44mX"}, {0x84, "\x1b[0;31;40;5mX"},
      {0x70, "\x1b[0;30;47mX"}, {0x41, "\x1b[0;34;41mX"}, {0xE3, "\x1b[0;36;43;5mX"},
      {0x39, "\x1b[0;94;46mX"}, {0x0F, "\x1b[0;97;40mX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sgr + 1);
    ShownScreen shown = ShownBlank();
    shown.Last.Attribute = 0;  // the pen in black on black: even 0x07 is asked for
    ConsoleState model = BlankModel();
    model.Cells[0][0] = ScreenCell{'X', c.Attribute};
    model.Column = 1;
    static DrawBytes out;
    BuildFrame(model, true, shown, out);
    EXPECT_EQ(Bytes(out), c.Sgr);
  }
}

TEST(DrawBytes, PlainTextKeepsLineEndsAndShowsEveryOtherByteAsItsGlyph) {
  static DrawBytes out;
  BuildPlainText("ok\r\n\x1b[2J", true, out);
  EXPECT_EQ(Bytes(out), "ok\r\n\xe2\x86\x90[2J");
  BuildPlainText("\x1b", false, out);
  EXPECT_EQ(Bytes(out), "?");
}

}  // namespace

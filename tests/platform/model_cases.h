// What the console's in-process tests share: the screen model read back as
// rows and attributes, a table row of steps and the cells they must leave,
// and a draw with the drawing's own sequences taken out.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console_model.h"

namespace modeltest {

// The characters of a screen row (1-based), all 80 of them.
inline std::string Row(int row) {
  std::string text;
  for (int c = 1; c <= ScreenColumns; ++c) {
    unsigned char ch, attr;
    ReadCell(c, row, ch, attr);
    text += static_cast<char>(ch);
  }
  return text;
}

inline unsigned char AttrAt(int column, int row) {
  unsigned char ch, attr;
  ReadCell(column, row, ch, attr);
  return attr;
}

inline std::string Padded(std::string text) {
  text.resize(ScreenColumns, ' ');
  return text;
}

struct ExpectedAttr {
  int Column, Row;
  unsigned char Attr;
};

struct ModelCase {
  const char* Name;
  std::function<void()> Steps;
  std::vector<std::pair<int, std::string>> Rows;  // row, its text from column 1
  int CursorColumn, CursorRow;                    // screen, 1-based
  std::vector<ExpectedAttr> Attrs = {};
};

// Checks the rows, the cursor and the attributes the case's steps left.
inline void ExpectModel(const ModelCase& test) {
  for (const auto& [row, text] : test.Rows) EXPECT_EQ(Row(row), Padded(text)) << "row " << row;
  int column = 0, row = 0;
  ReadCursor(column, row);
  EXPECT_EQ(column, test.CursorColumn);
  EXPECT_EQ(row, test.CursorRow);
  for (const ExpectedAttr& a : test.Attrs)
    EXPECT_EQ(AttrAt(a.Column, a.Row), a.Attr) << "cell " << a.Column << "," << a.Row;
}

// What is left of a draw once the cursor moves, colours and erases are
// taken out: the text itself.
inline std::string TextOf(const std::string& frame) {
  std::string text;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    std::size_t j = i + 2;
    if (frame[i] == '\x1b' && i + 1 < frame.size() && frame[i + 1] == '[') {
      while (j < frame.size() && (std::isdigit(static_cast<unsigned char>(frame[j])) || frame[j] == ';' || frame[j] == '?')) ++j;
      if (j < frame.size() && std::isalpha(static_cast<unsigned char>(frame[j]))) {
        i = j;
        continue;
      }
    }
    text += frame[i];
  }
  return text;
}

}  // namespace modeltest

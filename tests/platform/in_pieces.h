// The output methods' common check of the limit: the input is handed over in
// pieces, as blocks of the output buffer fill, with room for `limit` bytes
// each time. Every call takes something, writes at most the slack past the
// limit (and never beyond it: the bytes after are left as they were), and
// reaches the limit unless the input ran out. Gives what all the pieces wrote.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform_internal.h"

template <typename Method>
std::string TranslateInPieces(const std::string& in, std::size_t limit, Method method) {
  std::string got;
  std::size_t at = 0;
  while (at < in.size()) {
    std::string out(limit + TranslateOverrun + 16, '#');
    Translation t = method(reinterpret_cast<const unsigned char*>(in.data()) + at, in.size() - at, out.data(),
                           out.data() + limit);
    EXPECT_GT(t.Consumed, 0u);
    if (t.Consumed == 0) break;
    std::size_t written = static_cast<std::size_t>(t.End - out.data());
    EXPECT_LE(written, limit + TranslateOverrun);
    if (at + t.Consumed < in.size()) {
      EXPECT_GE(written, limit);
    }
    EXPECT_EQ(out.substr(limit + TranslateOverrun), std::string(16, '#'));
    got.append(out.data(), written);
    at += t.Consumed;
  }
  return got;
}

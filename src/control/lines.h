// What the control files share: writing one whole line as a write statement.
#pragma once

#include <string_view>

// The text, a line end, the flush and the check: one write statement.
void WriteLine(std::string_view text);

// What the control files share: writing one whole line as a write statement,
// and the end of the conference names.
#pragma once

#include <string_view>

// The text, a line end, the flush and the check: one write statement.
void WriteLine(std::string_view text);

// Deletes CONTROL.DAT when LoadConferenceNames took it out of the packet
// (never one that was here before); a failure is ignored.
void DeleteConferenceNames();

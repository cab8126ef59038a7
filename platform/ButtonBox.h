// A modal message box with buttons of the caller's choosing, for programs
// that ask the user something before any window of theirs exists (the crash
// report program).
#pragma once
#include <string>
#include <vector>

namespace vokplat {

// Shows a box with the title, the UTF-8 text and the buttons (left to
// right); the index of the button pressed. Escape or closing the box answers
// escapeButton. -1 when no box can be shown (no display).
int ShowButtonBox(const std::string& title, const std::string& utf8Text, const std::vector<std::string>& buttons,
                  int defaultButton, int escapeButton);

}  // namespace vokplat

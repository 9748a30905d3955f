// Wrapping of the warning box's text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vt::console {

// Rows of at most 60 bytes: cut at the last space within the first 60 bytes
// when it stands at byte 41 or later, else at byte 60; every row trimmed.
[[nodiscard]] std::vector<std::string> wrapAlertText(std::string_view text);

}  // namespace vt::console

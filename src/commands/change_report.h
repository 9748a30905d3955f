// What a command that copies values into .vt.json reports: the names it
// added or changed, never a value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace vt::commands {

// JSON mode: {"added": [...], "changed": [...]}. Otherwise "Added: a, b" and
// "Changed: c" with the tip to push them, or the info line `noChanges` when
// both lists are empty.
void reportChanges(console::Console& io, const std::vector<std::string>& added, const std::vector<std::string>& changed,
                   std::string_view noChanges);

}  // namespace vt::commands

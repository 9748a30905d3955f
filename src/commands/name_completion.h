// What completion offers for names: the apps and projects of the last
// snapshot a command saw (resources/name_cache), read from the
// configuration directory alone.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace vt::commands {

[[nodiscard]] std::vector<std::string> cachedAppNames();
[[nodiscard]] std::vector<std::string> cachedProjectNames();
[[nodiscard]] std::vector<std::string> tierNames();

// Sets the completers of the commands that take names: info, open, logs,
// delete and list, and the flags --tier, --name and --project.
void addNameCompletion(cli::Command& root);

}  // namespace vt::commands

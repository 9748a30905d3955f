// Pieces of the help page that the man pages show the same way.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace vt::cli::detail {

// "vt config set <key> [VALUE] [flags]".
[[nodiscard]] std::string useLine(const Command& cmd);
// "string", "int", or empty for a boolean flag.
[[nodiscard]] std::string flagValueType(const FlagDef& definition);
// The flag's help text with " (default ...)" when its default is not the zero value.
[[nodiscard]] std::string flagHelpLine(const FlagDef& definition);
// The flags of `cmd` that are not inherited (its --help among them, once added).
[[nodiscard]] std::vector<Command::FlagState*> localFlagsOf(Command& cmd);

}  // namespace vt::cli::detail

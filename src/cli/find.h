// Finding the command a command line names; shared by the parser and the
// completion of partial command lines.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace vt::cli::detail {

struct Found {
  Command* command;
  std::vector<std::string> args;  // the words left once the command names are removed
};

// Walks down from `root` along the first word that is neither a flag nor a
// flag's value, as long as it names a child.
[[nodiscard]] Found findCommand(Command& root, std::vector<std::string> args);

// Does `word`, a flag of `set`, take the next word as its value?
[[nodiscard]] bool takesNextWord(const std::vector<Command::FlagState*>& set, const std::string& word);

// The "unknown command" error for a root given a word it has no child for.
[[nodiscard]] core::Result<void> checkRootWords(Command& cmd, const std::vector<std::string>& args);

}  // namespace vt::cli::detail

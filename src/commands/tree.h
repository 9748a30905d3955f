// The whole command tree of vt: every command with its aliases, help texts,
// flags and argument rule, bound to its handler.
#pragma once

#include <memory>

#include "cli/command.h"

namespace vt::commands {

// The root "vt" with all its commands; the pre-run hook and the flag-error
// function are attached by Execute.
[[nodiscard]] std::unique_ptr<cli::Command> buildCommandTree();

}  // namespace vt::commands

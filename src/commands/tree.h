// The whole command tree of vt: every command with its aliases, help texts,
// flags and argument rule, bound to its handler.
#pragma once

#include <memory>

#include "cli/command.h"
#include "commands/context.h"

namespace vt::commands {

// The root "vt" with all its commands, each handler bound to `ctx` (which
// must outlive the tree); the pre-run hook and the flag-error function are
// attached by Execute. A flag binding to a name the command lacks throws
// cli::BindingError here, before anything runs.
[[nodiscard]] std::unique_ptr<cli::Command> buildCommandTree(CommandContext& ctx);

}  // namespace vt::commands

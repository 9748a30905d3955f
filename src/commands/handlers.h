// The action of every command. The tree (tree.cpp) binds each command to its
// handler; each handler lives in the file of its command group.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "core/error.h"

namespace vt::commands {

using Args = std::vector<std::string>;

// account.cpp
[[nodiscard]] core::Result<void> runLogin(cli::Command& cmd, const Args& args);
[[nodiscard]] core::Result<void> runSignup(cli::Command& cmd, const Args& args);
[[nodiscard]] core::Result<void> runLogout(cli::Command& cmd, const Args& args);
[[nodiscard]] core::Result<void> runWhoami(cli::Command& cmd, const Args& args);
// config.cpp
[[nodiscard]] core::Result<void> runConfigShow(cli::Command& cmd, const Args& args);
[[nodiscard]] core::Result<void> runConfigSet(cli::Command& cmd, const Args& args);
[[nodiscard]] core::Result<void> runConfigUnset(cli::Command& cmd, const Args& args);
[[nodiscard]] core::Result<void> runConfigImportEnv(cli::Command& cmd, const Args& args);
// config_sync.cpp
[[nodiscard]] core::Result<void> runConfigSync(cli::Command& cmd, const Args& args);
[[nodiscard]] core::Result<void> runConfigPull(cli::Command& cmd, const Args& args);
// deploy.cpp
[[nodiscard]] core::Result<void> runDeploy(cli::Command& cmd, const Args& args);
// resources.cpp
[[nodiscard]] core::Result<void> runList(cli::Command& cmd, const Args& args);
[[nodiscard]] core::Result<void> runInfo(cli::Command& cmd, const Args& args);
[[nodiscard]] core::Result<void> runOpen(cli::Command& cmd, const Args& args);
[[nodiscard]] core::Result<void> runDelete(cli::Command& cmd, const Args& args);
// logs.cpp
[[nodiscard]] core::Result<void> runLogs(cli::Command& cmd, const Args& args);
// tunnel.cpp
[[nodiscard]] core::Result<void> runTunnelStart(cli::Command& cmd, const Args& args);
[[nodiscard]] core::Result<void> runTunnelList(cli::Command& cmd, const Args& args);
// version.cpp
[[nodiscard]] core::Result<void> runVersion(cli::Command& cmd, const Args& args);

}  // namespace vt::commands

// The action of every command. The tree (tree.cpp) declares each command's
// flags, binds them to the fields of its options struct and hands the
// handler the run's context and those options; each handler lives in the
// file of its command group.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/context.h"
#include "core/error.h"
#include "deploy/flags.h"

namespace vt::commands {

using Args = std::vector<std::string>;

// A command without flags of its own.
struct NoOptions {};

// login, signup
struct CredentialOptions {
  std::string email;
  std::string password;
  // Off by default, so the password comes from the password field unless the flag is given.
  bool passwordStdin = false;
};
struct InfoOptions {
  bool project = false;
  std::string id;
  bool wait = false;
  // Fifteen minutes held as nanoseconds, which is 900,000,000,000 ticks; any coarser std::chrono
  // duration converts into it implicitly.
  std::chrono::nanoseconds timeout = std::chrono::minutes(15);
};
struct ConfigPullOptions {
  // Empty by default: runConfigPull then uses the app ID in .vt.json, and fails if that is nil
  // too.
  std::string name;
};
struct DeleteOptions {
  bool force = false;
  std::string id;
};
struct LogsOptions {
  // runLogs sets request.follow to noFollow ? false : follow, so noFollow wins: with both true,
  // the stream does not follow.
  bool follow = true;
  bool noFollow = false;
  bool previous = false;
  // Sent unchanged as tailLines in the logs request body.
  std::int64_t tail = 100;
};
struct TunnelStartOptions {
  // Signed 64-bit, so the field alone does not limit the value to a valid port range.
  std::int64_t port = 8080;
};
struct VersionOptions {
  bool noCheck = false;
};

// account.cpp
[[nodiscard]] core::Result<void> runLogin(CommandContext& ctx, const CredentialOptions& options, const Args& args);
[[nodiscard]] core::Result<void> runSignup(CommandContext& ctx, const CredentialOptions& options, const Args& args);
[[nodiscard]] core::Result<void> runLogout(CommandContext& ctx, const NoOptions& options, const Args& args);
[[nodiscard]] core::Result<void> runWhoami(CommandContext& ctx, const NoOptions& options, const Args& args);
// config.cpp
[[nodiscard]] core::Result<void> runConfigShow(CommandContext& ctx, const NoOptions& options, const Args& args);
[[nodiscard]] core::Result<void> runConfigSet(CommandContext& ctx, const NoOptions& options, const Args& args);
[[nodiscard]] core::Result<void> runConfigUnset(CommandContext& ctx, const NoOptions& options, const Args& args);
[[nodiscard]] core::Result<void> runConfigImportEnv(CommandContext& ctx, const NoOptions& options, const Args& args);
// config_sync.cpp
[[nodiscard]] core::Result<void> runConfigSync(CommandContext& ctx, const NoOptions& options, const Args& args);
// Only options.name selects the app; the positional Args are ignored.
[[nodiscard]] core::Result<void> runConfigPull(CommandContext& ctx, const ConfigPullOptions& options, const Args& args);
// deploy.cpp
[[nodiscard]] core::Result<void> runDeploy(CommandContext& ctx, const deploy::DeployFlags& flags, const Args& args);
// resources.cpp
[[nodiscard]] core::Result<void> runList(CommandContext& ctx, const NoOptions& options, const Args& args);
[[nodiscard]] core::Result<void> runInfo(CommandContext& ctx, const InfoOptions& options, const Args& args);
[[nodiscard]] core::Result<void> runOpen(CommandContext& ctx, const NoOptions& options, const Args& args);
[[nodiscard]] core::Result<void> runDelete(CommandContext& ctx, const DeleteOptions& options, const Args& args);
// logs.cpp
[[nodiscard]] core::Result<void> runLogs(CommandContext& ctx, const LogsOptions& options, const Args& args);
// tunnel.cpp
[[nodiscard]] core::Result<void> runTunnelStart(CommandContext& ctx, const TunnelStartOptions& options,
                                                const Args& args);
[[nodiscard]] core::Result<void> runTunnelList(CommandContext& ctx, const NoOptions& options, const Args& args);
// version.cpp
[[nodiscard]] core::Result<void> runVersion(CommandContext& ctx, const VersionOptions& options, const Args& args);

}  // namespace vt::commands

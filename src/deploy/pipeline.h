// The deploy command end to end: flag and login checks, the local
// preparation, then project and app on the platform, archive, upload,
// submission, the rollout wait and the result. The guided variant
// (--wizard) shares the platform half.
#pragma once

#include <filesystem>
#include <string>

#include "appconfig/local_config.h"
#include "core/context.h"
#include "core/error.h"
#include "deploy/flags.h"
#include "resources/manager.h"

namespace vt::deploy {

// The project of that exact name among the manager's projects ("Using
// existing project: <name>"), or a new one ("Creating project: <name>",
// then "Project '<name>' created"). Error: "failed to create project
// '<name>': ...".
[[nodiscard]] core::Result<core::Uuid> ensureProject(resources::ResourceManager& manager, const core::Context& ctx,
                                                     const std::string& name, const core::Uuid& userId);

// Sets config.appId when it is nil: the newest app of the same name
// (ignoring case) is reused and its failed namesakes deleted (best effort),
// or a new random id is made.
void chooseAppIdentity(resources::ResourceManager& manager, const core::Context& ctx, appconfig::LocalConfig& config);

// `vt deploy [PATH]` on the absolute directory `dir`.
[[nodiscard]] core::Result<void> runDeploy(const DeployFlags& flags, const std::filesystem::path& dir);

// `vt deploy --wizard`: the dialogue, then a new app submitted.
[[nodiscard]] core::Result<void> runWizardDeploy(const core::Context& ctx, const std::filesystem::path& dir);

}  // namespace vt::deploy

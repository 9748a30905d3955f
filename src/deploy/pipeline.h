// The deploy command end to end: flag and login checks, the plan of the
// local half (plan.h), then apply: the plan's questions, the recipe,
// project and app on the platform, archive, upload, submission, the
// rollout wait and the result. The guided variant (--wizard) builds its
// plan from the wizard's answers and shares the platform half.
#pragma once

#include <filesystem>
#include <string>

#include "appconfig/local_config.h"
#include "core/context.h"
#include "core/error.h"
#include "deploy/flags.h"
#include "deploy/plan.h"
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

// Carries out `plan`: tells what it found, asks its questions (--yes
// answers those of the scans, never that of a sensitive file), writes the
// recipe, then project, app identity, archive, upload, submission and wait.
[[nodiscard]] core::Result<void> apply(const core::Context& ctx, DeployPlan& plan);

// `vt deploy [PATH]` on the absolute directory `dir`.
[[nodiscard]] core::Result<void> runDeploy(const DeployFlags& flags, const std::filesystem::path& dir);

// `vt deploy --wizard`: the dialogue, then a new app submitted.
[[nodiscard]] core::Result<void> runWizardDeploy(const core::Context& ctx, const std::filesystem::path& dir);

}  // namespace vt::deploy

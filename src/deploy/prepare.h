// The local half of a deploy: the app record, detection with optional AI
// refinement, the build recipe, the security scans and the port check.
// Nothing on the platform is touched and nothing is written to .vt.json.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "appconfig/local_config.h"
#include "core/error.h"
#include "deploy/flags.h"
#include "detect/detection.h"

namespace vt::deploy {

struct PreparedDeploy {
  appconfig::LocalConfig config;
  bool created = false;  // the record is new (not read from .vt.json)
  detect::Detection detection;
  std::string aiKey;  // empty: AI assistance off
};

// The items of the "🤖 AI refined: ..." line, in order: the port change,
// then a new start command, then a new build command.
[[nodiscard]] std::vector<std::string> refinementChanges(const detect::Detection& before,
                                                         const detect::Detection& after);

// Writes the build recipe when the project lacks one ("failed to prepare
// build: ..."); generated files are announced with the alert box `alert`.
[[nodiscard]] core::Result<void> prepareBuildRecipe(const std::filesystem::path& dir, const detect::Detection& d,
                                                    std::string_view alert);

// Runs the preparation steps on the absolute directory `dir`.
[[nodiscard]] core::Result<PreparedDeploy> prepareDeploy(const DeployFlags& flags, const std::filesystem::path& dir);

}  // namespace vt::deploy

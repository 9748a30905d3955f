// The deploy command's flags as the pipeline sees them (filled from the
// command line by the command layer) and their first check.
#pragma once

#include <string>

#include "appconfig/local_config.h"
#include "core/error.h"

namespace vt::deploy {

struct DeployFlags {
  appconfig::DeployOverrides overrides;  // --name --project --port --public --domain --tier --no-ai --ai-key
  bool portGiven = false;                // --port was on the command line (even as 0)
  bool wizard = false;                   // --wizard
  bool yes = false;                      // --yes: "yes" to the scanners' questions (never to a sensitive file)
  bool detach = false;                   // --detach: stop once the platform accepted the app
  std::string dockerfile;                // --dockerfile: the recipe to use, relative to the working directory
  bool dryRun = false;                   // --dry-run: show what a deploy would do, touch nothing
};

// --name, --tier and --domain when not empty, --port when given, each with
// its validator; the first error is returned as it is.
[[nodiscard]] core::Result<void> validateDeployFlags(const DeployFlags& flags);

}  // namespace vt::deploy

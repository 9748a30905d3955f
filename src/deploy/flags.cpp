/*
 * Checks the deploy flags before anything else runs: each override is validated only when it was
 * given, and the first failing validator's error ends the check.
 */
#include "deploy/flags.h"

#include "appconfig/validate.h"
#include "core/validate.h"

namespace vt::deploy {

core::Result<void> validateDeployFlags(const DeployFlags& flags) {
  const auto& o = flags.overrides;
  if (!o.name.empty()) VT_TRY(appconfig::validateAppName(o.name));
  if (!o.tier.empty()) VT_TRY(appconfig::validateTier(o.tier));
  // portGiven decides, not the value, so an explicit --port 0 is still validated.
  if (flags.portGiven) VT_TRY(core::validatePort(o.port));
  if (!o.domain.empty()) VT_TRY(core::validateDomain(o.domain));
  return {};
}

}  // namespace vt::deploy

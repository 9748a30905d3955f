#include "deploy/flags.h"

#include <cstdlib>

#include "core/validate.h"

namespace vt::deploy {

Result<void> validateDeployFlags(const DeployFlags& flags) {
  const auto& o = flags.overrides;
  if (!o.name.empty()) VT_TRY(validateAppName(o.name));
  if (!o.tier.empty()) VT_TRY(validateTier(o.tier));
  if (flags.portGiven) VT_TRY(validatePort(o.port));
  if (!o.domain.empty()) VT_TRY(validateDomain(o.domain));
  return {};
}

std::string aiKeyFor(const DeployFlags& flags) {
  if (flags.overrides.noAI) return {};
  if (!flags.overrides.aiKey.empty()) return flags.overrides.aiKey;
  const char* env = std::getenv("VT_AI_KEY");
  return env == nullptr ? std::string() : std::string(env);
}

}  // namespace vt::deploy

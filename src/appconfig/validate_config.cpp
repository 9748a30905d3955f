/*
 * Validates a whole record before use, applying the shared name, port, domain, tier and env-key
 * rules to each field that is set.
 */
#include "appconfig/local_config.h"
#include "appconfig/validate.h"
#include "core/validate.h"

namespace vt::appconfig {

core::Result<void> validateLocalConfig(const LocalConfig& config) {
  VT_TRY(validateAppName(config.appName));
  // The project name follows the app-name rule; only its error gets a prefix.
  if (auto project = validateAppName(config.project); !project) {
    return core::fail(core::Error::wrap("project name error", project.error()));
  }
  if (config.port != 0) VT_TRY(core::validatePort(config.port));
  if (config.publicAccess && !config.publicAccess->domain.empty())
    VT_TRY(core::validateDomain(config.publicAccess->domain));
  if (!config.tier.empty()) VT_TRY(validateTier(config.tier));
  if (config.env) {
    for (const auto& [key, value] : *config.env) VT_TRY(validateEnvKey(key));
  }
  return {};
}

}  // namespace vt::appconfig

#include "core/settings.h"

#include <cstdlib>

#include "vt/build_settings.h"

namespace vt {
namespace {

std::string fromEnvOr(const char* name, const char* builtIn) {
  const char* v = std::getenv(name);
  if (v != nullptr && *v != '\0') return v;
  return builtIn;
}

}  // namespace

const ServiceSettings& serviceSettings() {
  static const ServiceSettings settings{
      fromEnvOr("VT_AUTH_URL", build::kAuthUrl),
      fromEnvOr("VT_GRAPHQL_URL", build::kGraphqlUrl),
      fromEnvOr("VT_STORAGE_URL", build::kStorageUrl),
      fromEnvOr("VT_LOGS_URL", build::kLogsUrl),
      fromEnvOr("VT_RELEASES_URL", build::kReleasesUrl),
      fromEnvOr("VT_REGISTRY_HOST", build::kRegistryHost),
      fromEnvOr("VT_HOSTING_DOMAIN", build::kHostingDomain),
      fromEnvOr("VT_AI_URL", build::kAiUrl),
  };
  return settings;
}

std::array<std::string, 4> tlsPins() {
  return {build::kTlsPins[0], build::kTlsPins[1], build::kTlsPins[2], build::kTlsPins[3]};
}

std::string updatePublicKey() { return build::kUpdatePublicKey; }

std::string clientVersion() { return build::kVersion; }

}  // namespace vt

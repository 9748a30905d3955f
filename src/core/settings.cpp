/*
 * Assembles the service settings from build-time constants and environment overrides, and hands
 * out the build-time pins, release key and version. serviceSettings starts from the built-in
 * values and applies each override variable that is set and non-empty, once per run.
 */
#include "core/settings.h"

#include <cstdlib>

#include "vt/build_settings.h"

namespace vt::core {
namespace {

// Each row writes its variable's value through a pointer to the ServiceSettings member it names.
constexpr ServiceOverride kOverrides[] = {
    {"VT_AUTH_URL", "auth service address", &ServiceSettings::authUrl},
    {"VT_GRAPHQL_URL", "GraphQL endpoint (ends in /v1/graphql)", &ServiceSettings::graphqlUrl},
    {"VT_STORAGE_URL", "artifact storage address (ends in /files)", &ServiceSettings::storageUrl},
    {"VT_LOGS_URL", "log service address (ends in /logs)", &ServiceSettings::logsUrl},
    {"VT_RELEASES_URL", "release host address (update manifest and downloads)", &ServiceSettings::releasesUrl},
    {"VT_REGISTRY_HOST", "container registry host name", &ServiceSettings::registryHost},
    {"VT_HOSTING_DOMAIN", "hosting domain of the app addresses", &ServiceSettings::hostingDomain},
    {"VT_AI_URL", "AI endpoint address (chat completions)", &ServiceSettings::aiUrl},
};

ServiceSettings builtInSettings() {
  // This aggregate initialisation is positional, so its order must follow the member order of
  // ServiceSettings.
  return {build::kAuthUrl,     build::kGraphqlUrl,   build::kStorageUrl,    build::kLogsUrl,
          build::kReleasesUrl, build::kRegistryHost, build::kHostingDomain, build::kAiUrl};
}

}  // namespace

std::span<const ServiceOverride> serviceOverrides() { return kOverrides; }

const ServiceSettings& serviceSettings() {
  // A function-local static is built on the first call only, so environment changes made later in
  // the run are not seen.
  static const ServiceSettings settings = [] {
    ServiceSettings s = builtInSettings();
    for (const ServiceOverride& o : kOverrides) {
      const char* v = std::getenv(o.variable);
      if (v != nullptr && *v != '\0') s.*o.member = v;
    }
    return s;
  }();
  return settings;
}

std::array<std::string, 4> tlsPins() {
  return {build::kTlsPins[0], build::kTlsPins[1], build::kTlsPins[2], build::kTlsPins[3]};
}

std::string updatePublicKey() { return build::kUpdatePublicKey; }

std::string clientVersion() { return build::kVersion; }

}  // namespace vt::core

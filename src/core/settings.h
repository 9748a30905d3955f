// The platform's service settings: built in at compile time, each of the
// eight addresses replaceable for one run by an environment variable of the
// same name (an empty variable counts as unset). Pins and the release key
// are build-time only.
#pragma once

#include <array>
#include <span>
#include <string>

namespace vt::core {

struct ServiceSettings {
  std::string authUrl;        // VT_AUTH_URL, no trailing slash
  std::string graphqlUrl;     // VT_GRAPHQL_URL, ends in /v1/graphql
  std::string storageUrl;     // VT_STORAGE_URL, ends in /files
  std::string logsUrl;        // VT_LOGS_URL, ends in /logs
  std::string releasesUrl;    // VT_RELEASES_URL
  std::string registryHost;   // VT_REGISTRY_HOST, host name only
  std::string hostingDomain;  // VT_HOSTING_DOMAIN
  std::string aiUrl;          // VT_AI_URL, chat completions at /v1/chat/completions
};

// The environment variable that replaces one setting, and what it is.
struct ServiceOverride {
  const char* variable;     // "VT_AUTH_URL"
  const char* description;  // "auth service address"
  std::string ServiceSettings::*member;
};
// The eight of them, in the order of ServiceSettings.
[[nodiscard]] std::span<const ServiceOverride> serviceOverrides();

// The settings in force for this run (read once, then cached).
[[nodiscard]] const ServiceSettings& serviceSettings();

// The four SPKI pins built into this executable.
[[nodiscard]] std::array<std::string, 4> tlsPins();

// The Ed25519 release public key (base64) built into this executable.
[[nodiscard]] std::string updatePublicKey();

// The client's version, "0.0.24".
[[nodiscard]] std::string clientVersion();

}  // namespace vt::core

// The guided deploy dialogue: confirm or correct what detection found, then
// names, port, public access, domain, variables and tier, a summary and a
// final go. It only asks; submitting the answers is the deploy's job.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "appconfig/local_config.h"
#include "core/error.h"
#include "core/uuid.h"
#include "detect/detection.h"
#include "json/value.h"
#include "wizard/questions.h"

namespace vt::wizard {

// The answers (never written anywhere as such).
struct Config {
  std::string projectName;        // "projectName"
  std::string appName;            // "appName"
  std::string projectPath;        // "projectPath", absolute
  long long port = 0;             // "port"
  bool publicAccess = false;      // "publicAccess"
  std::string domain;             // "domain", left out when empty; empty = generated
  std::optional<EnvMap> envVars;  // "envVars", left out when empty
  std::string resourceTier;       // "resourceTier": "t1", "t2" or "t3"
  detect::Detection detection;    // "detection"
};

[[nodiscard]] json::Value toJSON(const Config& config);

// The whole dialogue over standard input and output. Fails with
// "deploy cancelled" when the user declines the final question, or when
// input ends while a question still wants a valid answer.
[[nodiscard]] core::Result<Config> Run(const std::filesystem::path& projectPath);
[[nodiscard]] core::Result<Config> Run(Io& io, const std::filesystem::path& projectPath);
// The same, shown `detected` (the project's detection, made by the caller)
// instead of detecting it here.
[[nodiscard]] core::Result<Config> Run(const std::filesystem::path& projectPath, const detect::Detection& detected);
[[nodiscard]] core::Result<Config> Run(Io& io, const std::filesystem::path& projectPath,
                                       const std::optional<detect::Detection>& detected);

// "We detected: <display name>" and the known framework, commands and port.
void printDetection(Io& io, const detect::Detection& detection);

// The detection typed in by hand: a project type from a list and a port.
[[nodiscard]] core::Result<detect::Detection> manualConfig(Io& io, const std::filesystem::path& projectPath);

// The boxed plan shown before the final question.
void printSummary(Io& io, const Config& config);

// The record the deploy saves once the app it submitted is running: the
// answers with the platform's IDs and the domain actually used.
[[nodiscard]] appconfig::LocalConfig toLocalConfig(const Config& config, const core::Uuid& appId,
                                                   const core::Uuid& projectId, const std::string& domain);

}  // namespace vt::wizard

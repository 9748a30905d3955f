#include <cstdlib>
#include <optional>

#include "appconfig/local_config.h"
#include "appconfig/validate.h"
#include "console/console.h"
#include "console/terminal_text.h"
#include "detect/detection.h"

namespace vt::appconfig {

namespace {

// The stored record when the file is readable, decodable and names an app;
// a broken file is neither reported nor repaired here (the deploy writes
// over it once the platform has accepted the app).
std::optional<LocalConfig> readUsableConfig(const std::filesystem::path& dir) {
  auto text = readConfigText(configPath(dir));
  if (!text) return std::nullopt;
  auto decoded = decodeStoredConfig(*text);
  if (!decoded || decoded->appName.empty()) return std::nullopt;
  return std::move(*decoded);
}

void applyOverrides(LocalConfig& cfg, const DeployOverrides& flags) {
  if (!flags.name.empty()) cfg.appName = flags.name;
  if (!flags.project.empty()) cfg.project = flags.project;
  if (flags.port > 0) cfg.port = flags.port;
  if (flags.publicGiven) cfg.publicAccess->enabled = flags.publicAccess;
  if (!flags.domain.empty()) cfg.publicAccess->domain = flags.domain;
  // The tier of an existing app changes only through 'vt config set tier'.
}

// The port and the type come from the deploy's detection (adoptDetection).
LocalConfig freshConfig(const DeployOverrides& flags, const std::filesystem::path& dir) {
  LocalConfig cfg;
  cfg.appName = !flags.name.empty() ? flags.name : NormalizeString(directoryName(dir));
  cfg.project = !flags.project.empty() ? flags.project : cfg.appName;
  cfg.port = flags.port;
  cfg.publicAccess = PublicAccessCfg{.enabled = flags.publicAccess, .domain = flags.domain};
  cfg.tier = flags.tier;
  return cfg;
}

}  // namespace

std::string aiKeyFor(const DeployOverrides& flags) {
  if (flags.noAI) return "";
  if (!flags.aiKey.empty()) return flags.aiKey;
  const char* env = std::getenv("VT_AI_KEY");
  return env != nullptr ? env : "";
}

void adoptDetection(LocalConfig& fresh, const DeployOverrides& flags, const detect::Detection& detection) {
  if (flags.port == 0) fresh.port = detection.port;
  fresh.detectedType = detection.type;
}

LoadedConfig loadOrCreateConfig(const DeployOverrides& flags, const std::filesystem::path& dir) {
  if (auto stored = readUsableConfig(dir)) {
    LocalConfig cfg = std::move(*stored);
    if (!cfg.publicAccess) cfg.publicAccess = PublicAccessCfg{.enabled = true, .domain = ""};
    applyOverrides(cfg, flags);
    // Shown before the record is validated: its names are still the file's raw text.
    console::printInfo("Using existing config: {} (project: {})", console::terminalSafe(cfg.appName),
                       console::terminalSafe(cfg.project));
    return {std::move(cfg), false};
  }
  return {freshConfig(flags, dir), true};
}

}  // namespace vt::appconfig

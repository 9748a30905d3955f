// The per-directory app record kept in `.vt.json`: how the directory is
// deployed (names, platform IDs, port, public access, variables, tier).
// A command loads it, owns it for its run and writes it back whole; nothing
// caches it between commands.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/uuid.h"
#include "detect/detection.h"
#include "json/value.h"

namespace vt::appconfig {

inline constexpr std::string_view kConfigFileName = ".vt.json";

struct PublicAccessCfg {
  bool enabled = false;  // "enabled"
  std::string domain;    // "domain"; empty = the generated address
  friend bool operator==(const PublicAccessCfg&, const PublicAccessCfg&) = default;
};

// Field order is the key order of the written file.
struct LocalConfig {
  std::string appName;                                    // "app"
  std::string project;                                    // "project"
  core::Uuid appId;                                       // "_app_id"; nil = not submitted yet
  core::Uuid projectId;                                   // "_project_id"; nil = unknown
  long long port = 0;                                     // "port"; 0 = unknown
  std::optional<PublicAccessCfg> publicAccess;            // "publicAccess", written when present
  std::optional<std::map<std::string, std::string>> env;  // "env", written when non-empty
  std::string tier;                                       // "resourceTier"
  std::string detectedType;                               // "_detected", written when non-empty
  friend bool operator==(const LocalConfig&, const LocalConfig&) = default;
};

// `dir`/.vt.json
[[nodiscard]] std::filesystem::path configPath(const std::filesystem::path& dir);

// What a reader takes of .vt.json at most; a larger file reads as unreadable.
inline constexpr std::size_t kConfigFileLimit = 4 * 1024 * 1024;

// The text of the file at `path` (.vt.json of a directory) read as a file of
// that directory's project (core/project_files: no link out of it, a regular
// file of at most kConfigFileLimit bytes). Every reader of .vt.json uses it.
[[nodiscard]] core::Result<std::string> readConfigText(const std::filesystem::path& path);

// The last element of a project path, trailing separators ignored: what a
// new app is named after.
[[nodiscard]] std::string directoryName(const std::filesystem::path& dir);

// Rewrites the legacy forms of a parsed document: a top-level "env" that is
// a bare boolean becomes {}, a "publicAccess" that is one becomes
// {"enabled": <it>}. Keys compare exactly; nothing else changes.
void normalizeConfigJSON(json::Value& doc);

// Plain lenient decode of a document into a fresh record (no legacy
// rewriting, no defaults filled in). Keys match ignoring letter case, unknown
// keys are ignored; a wrong value kind or an unparsable UUID (including an
// empty string) fails with the decoder's message.
[[nodiscard]] core::Result<LocalConfig> decodeLocalConfig(std::string_view text);

// The same decode after normalizeConfigJSON: how both readers of the file
// take what older clients wrote.
[[nodiscard]] core::Result<LocalConfig> decodeStoredConfig(std::string_view text);

// The record as a JSON object with the file's keys and order (env keys
// sorted); used for the file and for `vt config --json`.
[[nodiscard]] json::Value toJSON(const LocalConfig& config);

// The exact file text: two-space indent, no final line break.
[[nodiscard]] std::string encodeLocalConfig(const LocalConfig& config);

// The strict reader of the config commands. Errors:
//   "no .vt.json found in current directory — run 'vt deploy' first" (unreadable)
//   "invalid .vt.json: <decoder message>"
//   "invalid config: missing app name — run 'vt deploy' first"
// On success publicAccess and env are always present (enabled/empty defaults).
[[nodiscard]] core::Result<LocalConfig> loadConfigFile(const std::filesystem::path& path);

// Writes `dir`/.vt.json atomically; a new file gets mode 0644, an existing
// one keeps its mode. Encoding or write errors are returned as is.
[[nodiscard]] core::Result<void> saveConfig(const std::filesystem::path& dir, const LocalConfig& config);

// The deploy command's flags that shape the record (filled by the caller
// from the command line).
struct DeployOverrides {
  std::string name;          // --name
  std::string project;       // --project
  long long port = 0;        // --port
  bool publicAccess = true;  // --public
  bool publicGiven = false;  // --public was on the command line
  std::string domain;        // --domain
  std::string tier = "t1";   // --tier
  bool noAI = false;         // --no-ai
  std::string aiKey;         // --ai-key
};

// The AI key in force: empty with --no-ai, else --ai-key, else $VT_AI_KEY.
[[nodiscard]] std::string aiKeyFor(const DeployOverrides& flags);

struct LoadedConfig {
  LocalConfig config;
  bool created = false;  // true: a fresh record, not yet written anywhere
};

// The deploy's reader. A usable `dir`/.vt.json (readable, decodable, app
// name set) is used with the flag overrides applied and announced with the
// info line "Using existing config: <app> (project: <project>)"; anything
// else silently yields a fresh record built from the flags, whose port (when
// --port is not given) and project type the deploy's detection then fills
// in (adoptDetection). Never fails, detects nothing, writes nothing.
[[nodiscard]] LoadedConfig loadOrCreateConfig(const DeployOverrides& flags, const std::filesystem::path& dir);

// Completes a fresh record from the detection (refined, when AI assistance
// is on): the port unless --port gave one, and the detected type.
void adoptDetection(LocalConfig& fresh, const DeployOverrides& flags, const detect::Detection& detection);

// Checks app name, project name ("project name error: ..."), port (when not
// 0), custom domain (when set), tier (when set) and every env key, stopping
// at the first error.
[[nodiscard]] core::Result<void> validateLocalConfig(const LocalConfig& config);

}  // namespace vt::appconfig

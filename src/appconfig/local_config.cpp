/*
 * Reads, decodes, encodes and writes the per-directory .vt.json record. Text comes in through
 * readConfigText, which confines the read to the directory's project files. decodeStoredConfig
 * first rewrites legacy boolean forms with normalizeConfigJSON, then shares decodeDocument with
 * the plain decodeLocalConfig. loadConfigFile adds the command-facing checks and defaults on top
 * of that decode. toJSON and encodeLocalConfig build the text that saveConfig writes atomically.
 */
#include "appconfig/local_config.h"

#include <system_error>
#include <utility>

#include "core/files.h"
#include "core/native_files.h"
#include "core/project_files.h"
#include "json/decode.h"
#include "json/decode_error.h"
#include "json/encode.h"
#include "json/parse.h"

namespace vt::appconfig {

namespace {

// Decoding starts from what `out` already holds, so a key missing from the object keeps its
// earlier value. An explicit null clears the whole setting, and any other non-object kind fails
// with a type error naming publicAccess.
core::Result<void> getPublicAccess(const json::Value& obj, std::optional<PublicAccessCfg>& out) {
  return json::forEachField(obj, "publicAccess", [&](const json::Value& v) -> core::Result<void> {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    if (!v.is_object()) {
      return core::fail(json::fieldTypeError(v, "publicAccess", "PublicAccessCfg"));
    }
    PublicAccessCfg cfg = out.value_or(PublicAccessCfg{});
    VT_TRY(json::getBool(v, "enabled", cfg.enabled));
    VT_TRY(json::getString(v, "domain", cfg.domain));
    out = std::move(cfg);
    return {};
  });
}

// An existing file keeps its permissions; a new one is world-readable like
// every file written into the project.
unsigned modeForWrite(const std::filesystem::path& path) {
  core::native::FileInfo info;
  // A failed stat, or a path that is not a regular file (such as a directory of that name), falls
  // through to 0644.
  if (core::native::statPath(core::native::textOfPath(path), info) && info.kind == core::native::FileKind::regular)
    return info.mode;
  return 0644;
}

}  // namespace

std::filesystem::path configPath(const std::filesystem::path& dir) {
  return dir / core::native::pathFromText(kConfigFileName);
}

std::string directoryName(const std::filesystem::path& dir) {
  // Normalizing turns a trailing separator or "/." into an empty filename, which is then resolved
  // through the parent: "work/shop/" and "work/shop/." both give "shop".
  std::filesystem::path p = dir.lexically_normal();
  if (p.filename().empty() && p.has_parent_path()) p = p.parent_path();
  return core::native::textOfPath(p.filename());
}

// Older clients wrote these two settings as bare booleans. They are told
// apart by value, not by spelling, so any white space around the colon reads
// the same.
void normalizeConfigJSON(json::Value& doc) {
  if (!doc.is_object()) return;
  for (auto& [key, value] : doc.get_ref<json::Value::object_t&>()) {
    // Only boolean values are rewritten, so an object under either key is left as is. env becomes
    // {} whether it was true or false, and publicAccess false becomes {"enabled": false}, whose
    // domain decodes as empty.
    if (!value.is_boolean()) continue;
    if (key == "env") {
      value = json::Value::object();
    } else if (key == "publicAccess") {
      value = json::Value::object({{"enabled", value.get<bool>()}});
    }
  }
}

namespace {

core::Result<LocalConfig> decodeDocument(const json::Value& doc) {
  LocalConfig cfg;
  if (doc.is_null()) return cfg;  // like decoding null into a record: nothing set
  if (!doc.is_object()) {
    return core::fail(json::valueTypeError(doc, "LocalConfig"));
  }
  VT_TRY(json::getString(doc, "app", cfg.appName));
  VT_TRY(json::getString(doc, "project", cfg.project));
  VT_TRY(json::getUuid(doc, "_app_id", cfg.appId));
  VT_TRY(json::getUuid(doc, "_project_id", cfg.projectId));
  VT_TRY(json::getInt(doc, "port", cfg.port));
  VT_TRY(getPublicAccess(doc, cfg.publicAccess));
  VT_TRY(json::getStringMap(doc, "env", cfg.env));
  VT_TRY(json::getString(doc, "resourceTier", cfg.tier));
  VT_TRY(json::getString(doc, "_detected", cfg.detectedType));
  return cfg;
}

}  // namespace

core::Result<LocalConfig> decodeLocalConfig(std::string_view text) {
  VT_TRY_ASSIGN(const json::Value doc, json::parseRecord(text));
  return decodeDocument(doc);
}

core::Result<LocalConfig> decodeStoredConfig(std::string_view text) {
  VT_TRY_ASSIGN(json::Value doc, json::parseRecord(text));
  normalizeConfigJSON(doc);
  return decodeDocument(doc);
}

json::Value toJSON(const LocalConfig& config) {
  json::Value obj = json::Value::object();
  obj["app"] = config.appName;
  obj["project"] = config.project;
  obj["_app_id"] = config.appId.toString();
  obj["_project_id"] = config.projectId.toString();
  obj["port"] = config.port;
  if (config.publicAccess) {
    json::Value pa = json::Value::object();
    pa["enabled"] = config.publicAccess->enabled;
    pa["domain"] = config.publicAccess->domain;
    obj["publicAccess"] = std::move(pa);
  }
  // An empty map is left out just like an absent one, so a record loaded with env defaulted to {}
  // is written back without an "env" key.
  if (config.env && !config.env->empty()) obj["env"] = json::objectFromMap(*config.env);
  obj["resourceTier"] = config.tier;
  if (!config.detectedType.empty()) obj["_detected"] = config.detectedType;
  return obj;
}

std::string encodeLocalConfig(const LocalConfig& config) { return json::encodeIndent(toJSON(config)); }

core::Result<std::string> readConfigText(const std::filesystem::path& path) {
  // The parent directory serves as the project root and the file name as the relative path inside
  // it, so the size limit and link rules apply to the config file itself.
  return core::ProjectFiles(path.parent_path()).readWhole(core::native::textOfPath(path.filename()), kConfigFileLimit);
}

core::Result<LocalConfig> loadConfigFile(const std::filesystem::path& path) {
  auto text = readConfigText(path);
  // Any read failure (missing, too large or not a regular file) is reported with this one message;
  // the underlying error is dropped.
  if (!text) return core::fail("no .vt.json found in current directory — run 'vt deploy' first");
  auto decoded = decodeStoredConfig(*text);
  if (!decoded) return core::fail(core::Error::wrap("invalid .vt.json", decoded.error()));
  LocalConfig cfg = std::move(*decoded);
  if (cfg.appName.empty()) return core::fail("invalid config: missing app name — run 'vt deploy' first");
  // These are the defaults the strict reader guarantees: public access on with the generated
  // address, and an empty variable map.
  if (!cfg.publicAccess) cfg.publicAccess = PublicAccessCfg{.enabled = true, .domain = ""};
  if (!cfg.env) cfg.env.emplace();
  return cfg;
}

core::Result<void> saveConfig(const std::filesystem::path& dir, const LocalConfig& config) {
  const std::filesystem::path path = configPath(dir);
  // The mode is read before the atomic write replaces the file, so an existing file's permissions
  // carry over.
  return core::writeFileAtomic(path, encodeLocalConfig(config), modeForWrite(path));
}

}  // namespace vt::appconfig

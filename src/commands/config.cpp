// The local config commands: show, set and unset edit the current
// directory's .vt.json and never contact the platform.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "appconfig/dotenv.h"
#include "appconfig/local_config.h"
#include "appconfig/validate.h"
#include "commands/change_report.h"
#include "commands/handlers.h"
#include "console/console.h"
#include "console/terminal_text.h"
#include "core/native_files.h"
#include "core/utf8.h"
#include "core/validate.h"
#include "json/value.h"

namespace vt::commands {

namespace {

using appconfig::LocalConfig;

// Uses the error-code overload so a failing lookup becomes a Result message instead of an
// exception.
core::Result<std::filesystem::path> currentDir() {
  std::error_code ec;
  auto dir = std::filesystem::current_path(ec);
  if (ec) return core::fail("cannot determine the current directory: " + ec.message());
  return dir;
}

core::Result<LocalConfig> loadCurrentConfig() {
  VT_TRY_ASSIGN(const auto dir, currentDir());
  return appconfig::loadConfigFile(appconfig::configPath(dir));
}

// Saves without a tip; import-env uses it directly because reportChanges prints its own sync tip.
core::Result<void> saveConfigHere(const LocalConfig& cfg) {
  VT_TRY_ASSIGN(const auto dir, currentDir());
  if (auto saved = appconfig::saveConfig(dir, cfg); !saved)
    return core::fail(core::Error::wrap("failed to save config", saved.error()));
  return {};
}

core::Result<void> saveCurrentConfig(console::Console& io, const LocalConfig& cfg) {
  VT_TRY(saveConfigHere(cfg));
  io.printTip("Run 'vt config sync' to push changes to the server");
  return {};
}

// Every value shown here is the project file's text, which whoever wrote the
// project chose: it may colour nothing and drive nothing on the terminal.
void printEnvVars(console::Console& io, const LocalConfig& cfg) {
  using console::terminalSafe;
  // A missing env map and an empty one both print (none).
  if (!cfg.env || cfg.env->empty()) {
    io.printKeyValue("Env Vars:", "(none)");
    return;
  }
  io.printKeyValue("Env Vars:", "");
  // Each variable is one grey line, with key and value both passed through terminalSafe.
  for (const auto& [key, value] : *cfg.env)
    io.writeOut(io.paint(console::kGrey, fmt::format("    {}={}\n", terminalSafe(key), terminalSafe(value))));
}

void printConfig(console::Console& io, const LocalConfig& cfg) {
  using console::terminalSafe;
  io.printHeader(fmt::format("App Configuration: {}", terminalSafe(cfg.appName)));
  io.printKeyValue("Project:", terminalSafe(cfg.project));
  io.printKeyValue("Port:", std::to_string(cfg.port));
  io.printKeyValue("Tier:", terminalSafe(cfg.tier));
  if (cfg.publicAccess) {
    // The public and domain lines appear only when the file has a public-access block.
    io.printKeyValue("Public:", cfg.publicAccess->enabled ? "on" : "off");
    if (!cfg.publicAccess->domain.empty()) io.printKeyValue("Domain:", terminalSafe(cfg.publicAccess->domain));
  }
  printEnvVars(io, cfg);
  if (!cfg.detectedType.empty()) io.printKeyValue("Detected:", terminalSafe(cfg.detectedType));

  io.writeOut("\n");
  io.printWarn("CRITICAL: Make sure your app listens on port {} — wrong port = broken deploy!", cfg.port);
  io.printWarn("CRITICAL: Review your Dockerfile — the auto-generated one is a best guess.");
  io.printTip("Change port:   vt config set port <num>");
  io.printTip("Edit settings: vt config set tier t2");
  io.printTip("Push changes:  vt config sync");
}

// ---- config set ----------------------------------------------------------

core::Result<void> setTier(console::Console& io, LocalConfig& cfg, std::string_view value) {
  // The value is trimmed and lowercased before the check, so " T2 " is stored as "t2".
  const std::string tier = core::toLower(core::trimSpace(value));
  VT_TRY(appconfig::validateTier(tier));
  cfg.tier = tier;
  io.printSuccess("Tier set to {}", tier);
  return {};
}

// Creates the block on first use with access on and no domain, so callers can change one field of
// it.
appconfig::PublicAccessCfg& publicAccessOf(LocalConfig& cfg) {
  if (!cfg.publicAccess) cfg.publicAccess = appconfig::PublicAccessCfg{.enabled = true, .domain = ""};
  return *cfg.publicAccess;
}

core::Result<void> setPublic(console::Console& io, LocalConfig& cfg, std::string_view value) {
  const std::string v = core::toLower(core::trimSpace(value));
  bool on = false;
  // Accepts on/yes/true/1 and off/no/false/0 in any case; anything else fails with the untrimmed
  // value quoted.
  if (v == "on" || v == "yes" || v == "true" || v == "1") {
    on = true;
  } else if (v != "off" && v != "no" && v != "false" && v != "0") {
    return core::fail(fmt::format("invalid value '{}' — must be on or off", value));
  }
  publicAccessOf(cfg).enabled = on;
  io.printSuccess("Public access turned {}", on ? "on" : "off");
  return {};
}

core::Result<void> setDomain(console::Console& io, LocalConfig& cfg, std::string_view value) {
  VT_TRY(core::validateDomain(value));
  auto& pa = publicAccessOf(cfg);
  pa.domain = std::string(value);
  // Setting a domain always turns public access on, even when it was off.
  pa.enabled = true;
  io.printSuccess("Domain set to {}", value);
  io.printTip("Public access automatically enabled — use 'vt config set public off' to disable");
  return {};
}

core::Result<void> setPort(console::Console& io, LocalConfig& cfg, std::string_view value) {
  // A word that is not a decimal number fails here; the range is validatePort's check.
  const auto port = core::parseDecimal(value);
  if (!port) return core::fail(fmt::format("invalid port '{}' — must be a number between 1 and 65535", value));
  VT_TRY(core::validatePort(*port));
  cfg.port = *port;
  io.printSuccess("Port set to {}", *port);
  io.printWarn("IMPORTANT: Your app MUST listen on port {} or the deploy WILL FAIL!", *port);
  return {};
}

core::Result<void> setEnv(console::Console& io, LocalConfig& cfg, std::string_view value) {
  // Splits at the first '=': "A=b=c" gives key A and value "b=c", and "A=" an empty value. Only
  // the key is validated.
  const auto eq = value.find('=');
  if (eq == std::string_view::npos) {
    return core::fail("invalid format — use KEY=VALUE (e.g., 'vt config set env DATABASE_URL=postgres://...')");
  }
  const std::string key(value.substr(0, eq));
  VT_TRY(appconfig::validateEnvKey(key));
  // The map is created on the first variable.
  if (!cfg.env) cfg.env.emplace();
  (*cfg.env)[key] = std::string(value.substr(eq + 1));
  io.printSuccess("Env var '{}' set", key);
  return {};
}

// One row of the settings table: the name and optional alias that select it, the usage text shown
// when its value is missing, and the function that checks the value and edits the config in
// memory.
struct Setting {
  std::string_view name;
  std::string_view alias;  // empty: none
  std::string_view usage;
  core::Result<void> (*apply)(console::Console&, LocalConfig&, std::string_view);
};

// Searched in order by findSetting; runConfigSet lowercases the name first, so the names here are
// lowercase.
constexpr Setting kSettings[] = {
    {"tier", "resourcetier", "usage: vt config set tier <t1|t2|t3>", setTier},
    {"public", "publicaccess", "usage: vt config set public <on|off>", setPublic},
    {"domain", "", "usage: vt config set domain <mydomain.com>", setDomain},
    {"port", "", "usage: vt config set port <number>", setPort},
    {"env", "", "usage: vt config set env KEY=VALUE", setEnv},
};

const Setting* findSetting(std::string_view name) {
  for (const auto& s : kSettings) {
    // The empty-alias test matters: with no arguments runConfigSet looks up "", which would
    // otherwise match the domain row.
    if (name == s.name || (!s.alias.empty() && name == s.alias)) return &s;
  }
  return nullptr;
}

// ---- config import-env ---------------------------------------------------

struct ImportPlan {
  std::map<std::string, std::string> values;  // the file's last value per key
  std::vector<std::string> added;             // in file order
  std::vector<std::string> changed;           // in file order
  // Set when any entry's key is VT_AI_KEY in any case; such entries never reach values.
  bool refusedAIKey = false;
};

// Decides everything before anything is written: a bad line or key refuses
// the whole file.
core::Result<ImportPlan> planImport(const std::string& fileName, std::string_view text,
                                    const std::map<std::string, std::string>& current) {
  auto entries = appconfig::parseDotenv(text);
  if (!entries) return core::fail(fmt::format("{}: {}", fileName, entries.error().text()));
  ImportPlan plan;
  for (const auto& e : *entries) {
    if (core::toUpper(e.key) == "VT_AI_KEY") {
      plan.refusedAIKey = true;
      continue;
    }
    // The first invalid key fails the whole import, before the config is touched.
    if (auto ok = appconfig::validateEnvKey(e.key); !ok) {
      return core::fail(fmt::format("{}: line {}: {}", fileName, e.line, ok.error().text()));
    }
    // A later line for the same key overwrites an earlier one.
    plan.values[e.key] = e.value;
  }
  auto noteOnce = [](std::vector<std::string>& names, const std::string& key) {
    if (std::find(names.begin(), names.end(), key) == names.end()) names.push_back(key);
  };
  // A second pass in file order keeps added and changed in that order; each key is compared by its
  // final value and noted once. Lines A=1 then A=2, with A=2 already set, leave A in neither list.
  for (const auto& e : *entries) {
    auto v = plan.values.find(e.key);
    // Keys skipped in the first pass have no planned value.
    if (v == plan.values.end()) continue;
    auto old = current.find(e.key);
    if (old == current.end()) noteOnce(plan.added, e.key);
    else if (old->second != v->second)
      noteOnce(plan.changed, e.key);
  }
  return plan;
}

}  // namespace

core::Result<void> runConfigShow(CommandContext& ctx, const NoOptions&, const Args&) {
  console::Console& io = ctx.console;
  VT_TRY_ASSIGN(const LocalConfig cfg, loadCurrentConfig());
  if (io.jsonMode()) {
    io.printJSON(appconfig::toJSON(cfg));
    return {};
  }
  printConfig(io, cfg);
  return {};
}

core::Result<void> runConfigSet(CommandContext& ctx, const NoOptions&, const Args& args) {
  console::Console& io = ctx.console;
  VT_TRY_ASSIGN(LocalConfig cfg, loadCurrentConfig());
  // With no arguments the name is empty, which matches no setting and yields the unknown-setting
  // message.
  const std::string name = args.empty() ? std::string() : core::toLower(args[0]);
  const Setting* setting = findSetting(name);
  if (setting == nullptr) {
    return core::fail(fmt::format("unknown setting '{}' — valid settings: tier, public, domain, port, env", name));
  }
  // A known setting without a value returns that setting's usage line.
  if (args.size() < 2) return core::fail(std::string(setting->usage));
  // apply changes only the in-memory copy; the file is written only after it succeeds, so a
  // rejected value leaves .vt.json as it was.
  VT_TRY(setting->apply(io, cfg, args[1]));
  return saveCurrentConfig(io, cfg);
}

core::Result<void> runConfigUnset(CommandContext& ctx, const NoOptions&, const Args& args) {
  console::Console& io = ctx.console;
  VT_TRY_ASSIGN(LocalConfig cfg, loadCurrentConfig());
  // Only "env" is accepted, in any case; the key itself is matched exactly.
  if (args.size() < 2 || core::toLower(args[0]) != "env") return core::fail("usage: vt config unset env KEY");
  if (!cfg.env) {
    io.printWarn("No environment variables set");
    return {};
  }
  const std::string& key = args[1];
  // A missing key is a warning, not an error, and nothing is saved.
  if (cfg.env->erase(key) == 0) {
    io.printWarn("Env var '{}' not found", key);
    return {};
  }
  io.printSuccess("Removed env var '{}'", key);
  return saveCurrentConfig(io, cfg);
}

core::Result<void> runConfigImportEnv(CommandContext& ctx, const NoOptions&, const Args& args) {
  console::Console& io = ctx.console;
  VT_TRY_ASSIGN(LocalConfig cfg, loadCurrentConfig());
  // Without an argument the file is .env, relative to the current directory.
  const std::string fileName = args.empty() ? std::string(".env") : args[0];
  auto text = appconfig::readDotenvFile(fileName);
  if (!text) return core::fail(core::Error::wrap(fmt::format("failed to read {}", fileName), text.error()));
  // An absent map compares as empty, so every imported key counts as added; the new empty map is
  // saved only if there are changes.
  if (!cfg.env) cfg.env.emplace();
  VT_TRY_ASSIGN(const ImportPlan plan, planImport(fileName, *text, *cfg.env));
  if (plan.refusedAIKey) {
    io.printWarn("Skipped VT_AI_KEY: it is a local CLI credential and must not be deployed to the remote server");
  }
  const bool changes = !plan.added.empty() || !plan.changed.empty();
  if (changes) {
    // Writes every planned value, unchanged ones included, since they already hold the same text.
    for (const auto& [key, value] : plan.values) (*cfg.env)[key] = value;
    VT_TRY(saveConfigHere(cfg));
  }
  // The report runs whether or not anything was saved, so an import with no changes still prints
  // an answer.
  reportChanges(io, plan.added, plan.changed, fmt::format("No changes: .vt.json already has every variable of {}", fileName));
  return {};
}

}  // namespace vt::commands

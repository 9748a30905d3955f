// config sync and config pull: push the directory's .vt.json settings onto
// the running app and wait for the platform to roll them out, or copy the
// app's settings from the platform into .vt.json.
#include <filesystem>

#include "appconfig/local_config.h"
#include "appconfig/pull.h"
#include "commands/change_report.h"
#include "commands/handlers.h"
#include "console/console.h"
#include "console/terminal_text.h"
#include "core/quoted_text.h"
#include "json/value.h"
#include "resources/resolve.h"
#include "resources/session.h"

namespace vt::commands {

namespace {

// Upper bound for the wait after the update; a wait that fails for any reason other than a refused
// connection is reported as a timeout below.
constexpr std::chrono::minutes kSyncLimit{5};

// The server's values with the local settings laid over them; source,
// container, project and secrets stay as the server has them.
resources::AppValues mergedValues(resources::AppValues values, const appconfig::LocalConfig& cfg) {
  // The local name always replaces the server's, even when the server's differs.
  values.Name = cfg.appName;
  // An empty local tier keeps the server's tier.
  if (!cfg.tier.empty()) values.ResourceTier = cfg.tier;
  // A port of zero or below leaves the server's ports as they are; otherwise only the first listed
  // port is rewritten and any later ones stay.
  if (cfg.port > 0) {
    if (values.Ports && !values.Ports->empty()) {
      values.Ports->front().Number = cfg.port;
    } else {
      // With no server ports, a single entry {true, port} is created.
      values.Ports = std::vector<resources::PortConfig>{{true, cfg.port}};
    }
  }
  // Enabling without a domain keeps the server's domain; disabling without one clears it; a given
  // domain always wins.
  if (cfg.publicAccess) {
    if (!values.PublicAccess) values.PublicAccess.emplace();
    values.PublicAccess->Enabled = cfg.publicAccess->enabled;
    if (!cfg.publicAccess->domain.empty()) {
      values.PublicAccess->Domain = cfg.publicAccess->domain;
    } else if (!cfg.publicAccess->enabled) {
      values.PublicAccess->Domain.clear();
    }
  }
  // A local env replaces the server's Env as a whole; the two are not merged.
  if (cfg.env) values.Env = *cfg.env;
  return values;
}

// Used for loading and, through parent_path, for saving, so both sides name the same directory.
std::filesystem::path currentConfigPath() { return appconfig::configPath(std::filesystem::absolute(".")); }

// The app's settings as the platform holds them.
appconfig::PlatformSettings platformSettings(const resources::AppValues& values) {
  // The reverse direction of mergedValues: only the first port is read, and with no PublicAccess
  // the enabled flag and domain keep their defaults.
  appconfig::PlatformSettings s;
  if (values.Ports && !values.Ports->empty()) s.port = values.Ports->front().Number;
  if (values.PublicAccess) {
    s.publicEnabled = values.PublicAccess->Enabled;
    s.domain = values.PublicAccess->Domain;
  }
  s.tier = values.ResourceTier;
  s.env = values.Env;
  return s;
}

// The app `--name` names (resolved as info resolves it), or the record's.
core::Result<resources::AppResource> appToPull(const resources::ResourceCache& cache, const std::string& name,
                                               const core::Uuid& recordId) {
  // A non-empty name takes precedence over the record's ID; a failed name lookup returns its error
  // here.
  core::Uuid id = recordId;
  if (!name.empty()) {
    VT_TRY_ASSIGN(id, resources::resolveAppByName(cache, name));
  }
  auto found = cache.ResourceByID(id);
  if (!found) return core::fail("app not found on server — it may have been deleted");
  const auto* app = found->as<resources::AppResource>();
  // The ID exists on the server but belongs to another kind of resource.
  if (app == nullptr) return core::fail(core::errorf("resource {} is not an app", id.toString()));
  return *app;
}

}  // namespace

core::Result<void> runConfigPull(CommandContext& ctx, const ConfigPullOptions& options, const Args&) {
  console::Console& io = ctx.console;
  VT_TRY_ASSIGN(auto cfg, appconfig::loadConfigFile(currentConfigPath()));
  const std::string& name = options.name;
  // Pull needs either a name or a stored ID, unlike sync, which needs the ID.
  if (name.empty() && cfg.appId.isNil())
    return core::fail("no app ID in config — run 'vt deploy' first or give --name NAME");
  const core::Context call;
  VT_TRY_ASSIGN(auto session, ctx.platform.resourceManager(call));
  VT_TRY_ASSIGN(const resources::AppResource app, appToPull(*session.manager, name, cfg.appId));
  // cfg as left by pullSettings is what gets saved below.
  const appconfig::PullResult pulled = appconfig::pullSettings(cfg, platformSettings(app.Values));
  // The platform's words: a name or reason it sent may drive nothing here.
  for (const auto& skipped : pulled.skipped) {
    io.printWarn("Not pulled: {}", console::terminalSafe(skipped));
  }
  // Only skipped entries, or none at all, leave the file untouched.
  if (!pulled.added.empty() || !pulled.changed.empty()) {
    if (auto saved = appconfig::saveConfig(currentConfigPath().parent_path(), cfg); !saved) {
      return core::fail(core::Error::wrap("failed to save config", saved.error()));
    }
  }
  // Runs even without a save, so an unchanged pull still prints "No changes".
  reportChanges(io, pulled.added, pulled.changed, "No changes");
  return {};
}

core::Result<void> runConfigSync(CommandContext& ctx, const NoOptions&, const Args&) {
  VT_TRY_ASSIGN(auto cfg, appconfig::loadConfigFile(currentConfigPath()));
  if (cfg.appId.isNil()) return core::fail("no app ID in config — run 'vt deploy' first");
  const core::Context call;
  VT_TRY_ASSIGN(auto session, ctx.platform.resourceManager(call));
  auto& manager = *session.manager;
  auto app = manager.AppByID(cfg.appId);
  if (!app) return core::fail(core::Error::wrap("app not found on server", app.error()));

  // Built from the server's current values, so anything the local file leaves unset keeps its
  // server value.
  const resources::AppValues values = mergedValues(app->Values, cfg);
  ctx.console.printInfo("Updating app configuration on server...");
  if (cfg.port > 0)
    ctx.console.printWarn(fmt::format("Your app MUST listen on port {} or the deploy will fail!", cfg.port));
  // The update must succeed before the wait starts; a failed update never reaches the wait.
  if (auto updated = manager.UpdateApp(call, *app, values); !updated) {
    return core::fail(core::Error::wrap("❌  failed to update app", updated.error()));
  }

  auto waited = manager.WaitForResourceSync(call, cfg.appId, kSyncLimit, false);
  if (!waited) {
    // A platform that refused the connection has said why; say it on.
    if (waited.error().is(resources::ErrConnectionRefused())) {
      return core::fail(core::Error::wrap("❌  config update failed", waited.error()));
    }
    return core::fail("❌  config update timed out — your app may be stuck. Check 'vt logs' for details.");
  }
  const auto& resource = *waited;
  // Only the status "synced" counts; a null resource or any other status falls through to the
  // failure below.
  if (resource && resource->GetStatus() == "synced") {
    if (ctx.console.jsonMode()) {
      // JSON mode prints only app, id and status; the URL line appears in text mode, and only when
      // local public access is enabled.
      json::Value result = json::Value::object();
      result["app"] = cfg.appName;
      result["id"] = cfg.appId.toString();
      result["status"] = "synced";
      ctx.console.printJSON(result);
    } else {
      ctx.console.printSuccess("Configuration synced to server!");
      if (cfg.publicAccess && cfg.publicAccess->enabled) {
        ctx.console.printKeyValueCyan("URL:", resources::AppAddress(cfg.appName, cfg.appId));
      }
    }
    return {};
  }
  // Without a resource or a message, the error reads "unknown error"; a message the platform sent
  // is quoted, not printed raw.
  const auto message = resource ? resource->GetMessage() : std::nullopt;
  return core::fail(
      core::errorf("❌  config update failed: {}", message ? core::quotedText(*message) : "unknown error"));
}

}  // namespace vt::commands

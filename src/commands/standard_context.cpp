#include "commands/standard_context.h"

#include <thread>

#include "auth/config.h"
#include "auth/protect.h"
#include "core/interrupt_cleanup.h"
#include "core/json.h"
#include "core/log.h"
#include "core/quoted_text.h"
#include "core/utf8.h"
#include "net/http.h"

namespace vt::commands {

namespace {

auth::AuthClient& client() {
  // The pre-command hook creates it before any handler runs.
  return *auth::authClient();
}

// The sign-out request; the local credentials stay unless it is confirmed.
Result<void> endSession(const std::string& authUrl, const std::string& refreshToken) {
  json::Value body = json::Value::object();
  body["refreshToken"] = refreshToken;
  net::Request req;
  req.method = "POST";
  req.url = authUrl + "/signout";
  req.headers = {{"Content-Type", "application/json"}};
  req.body = json::encode(body);
  req.bodyLimit = net::errorBodyOnly;  // a refusal is quoted, never read without end
  auto resp = net::perform(req);
  if (!resp) return fail(Error::wrap("logout failed", resp.error()));
  if (resp->status < 200 || resp->status > 299) {
    return fail("logout failed (HTTP " + std::to_string(resp->status) + "): " + quotedText(trimSpace(resp->body)));
  }
  return {};
}

}  // namespace

Result<auth::Session> StandardPlatform::signIn(const Context& ctx, const std::string& email,
                                               const std::string& password) {
  return client().SignIn(ctx, email, password);
}

Result<std::optional<auth::Session>> StandardPlatform::signUp(const Context& ctx, const std::string& email,
                                                              const std::string& password) {
  return client().SignUp(ctx, email, password);
}

Result<void> StandardPlatform::signOut(const Context&) {
  auto path = auth::getConfigPath();
  if (!path) return fail(Error::wrap("failed to locate auth config", path.error()));
  auto manager = auth::ConfigManager<auth::TokenConfig>::New(*path, log::logger(), auth::TokenConfig{},
                                                             auth::AtRest::machineSealed);
  auto [cfg, err] = manager.Load();
  if (err) return fail(Error::wrap("failed to load auth config", *err));
  if (!cfg.Token.RefreshToken.empty()) VT_TRY(endSession(settings_.authUrl, cfg.Token.RefreshToken));
  if (auto cleared = manager.Clear(); !cleared) {
    return fail(Error::wrap("failed to clear local credentials", cleared.error()));
  }
  return {};
}

bool StandardPlatform::isAuthenticated(const Context& ctx) { return client().IsAuthenticated(ctx); }

Result<auth::User> StandardPlatform::currentUser(const Context& ctx) { return client().GetUser(ctx); }

Result<auth::UserAndToken> StandardPlatform::userAndToken(const Context& ctx) { return auth::GetUserAndToken(ctx); }

Result<std::shared_ptr<const resources::ResourceCache>> StandardPlatform::resourceMirror(const Context& ctx) {
  VT_TRY_ASSIGN(resources::ManagerSession session, resources::GetResourceManager(ctx));
  // Dropping the mirror closes the manager (its own destructor runs).
  return std::shared_ptr<const resources::ResourceCache>(std::move(session.manager));
}

Result<resources::ManagerSession> StandardPlatform::resourceManager(const Context& ctx) {
  return resources::GetResourceManager(ctx);
}

void SystemClock::sleepFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

void ProcessTemporaryFiles::removeOnInterrupt(const std::filesystem::path& path) { vt::removeOnInterrupt(path); }
void ProcessTemporaryFiles::forget(const std::filesystem::path& path) { forgetOnInterrupt(path); }
void ProcessTemporaryFiles::removeAll() { removeInterruptedFiles(); }

}  // namespace vt::commands

/*
 * Implements the real platform, clock and temporary-file services behind CommandContext by
 * forwarding to the auth client, the resource manager, the name cache, std::this_thread and the
 * interrupt cleanup list. Sign-in, sign-up, the authentication check and the user lookup go
 * through the process-wide auth client. Sign-out loads the stored tokens itself, asks the auth
 * service to end the session, and only then clears the local credentials. resourceMirror and
 * resourceManager both open a manager session; the mirror moves the manager into a shared
 * read-only pointer.
 */
#include "commands/standard_context.h"

#include <thread>

#include "auth/config.h"
#include "auth/protect.h"
#include "core/interrupt_cleanup.h"
#include "core/log.h"
#include "core/quoted_text.h"
#include "core/utf8.h"
#include "json/encode.h"
#include "net/http.h"

namespace vt::commands {

namespace {

// The pointer is dereferenced unchecked, so every forwarding method below needs the hook to have
// run.
auth::AuthClient& client() {
  // The pre-command hook creates it before any handler runs.
  return *auth::authClient();
}

// The sign-out request; the local credentials stay unless it is confirmed.
core::Result<void> endSession(const std::string& authUrl, const std::string& refreshToken) {
  json::Value body = json::Value::object();
  body["refreshToken"] = refreshToken;
  net::Request req;
  req.method = "POST";
  // The service address with "/signout" appended.
  req.url = authUrl + "/signout";
  req.headers = {{"Content-Type", "application/json"}};
  req.body = json::encode(body);
  req.bodyLimit = net::errorBodyOnly;  // a refusal is quoted, never read without end
  auto resp = net::perform(req);
  if (!resp) return core::fail(core::Error::wrap("logout failed", resp.error()));
  // Any status outside 200–299 fails, quoting the trimmed response body.
  if (resp->status < 200 || resp->status > 299) {
    return core::fail("logout failed (HTTP " + std::to_string(resp->status) +
                      "): " + core::quotedText(core::trimSpace(resp->body)));
  }
  return {};
}

}  // namespace

core::Result<auth::Session> StandardPlatform::signIn(const core::Context& ctx, const std::string& email,
                                                     const std::string& password) {
  return client().SignIn(ctx, email, password);
}

core::Result<std::optional<auth::Session>> StandardPlatform::signUp(const core::Context& ctx, const std::string& email,
                                                                    const std::string& password) {
  return client().SignUp(ctx, email, password);
}

core::Result<void> StandardPlatform::signOut(const core::Context&) {
  auto path = auth::getConfigPath();
  if (!path) return core::fail(core::Error::wrap("failed to locate auth config", path.error()));
  auto manager = auth::ConfigManager<auth::TokenConfig>::New(*path, core::log::logger(), auth::TokenConfig{},
                                                             auth::AtRest::machineSealed);
  auto [cfg, err] = manager.Load();
  if (err) return core::fail(core::Error::wrap("failed to load auth config", *err));
  // With an empty refresh token nothing is sent and the credentials are cleared at once. If the
  // server call fails, this returns early and the credentials are not cleared.
  if (!cfg.Token.RefreshToken.empty()) VT_TRY(endSession(settings_.authUrl, cfg.Token.RefreshToken));
  if (auto cleared = manager.Clear(); !cleared) {
    return core::fail(core::Error::wrap("failed to clear local credentials", cleared.error()));
  }
  return {};
}

bool StandardPlatform::isAuthenticated(const core::Context& ctx) { return client().IsAuthenticated(ctx); }

core::Result<auth::User> StandardPlatform::currentUser(const core::Context& ctx) { return client().GetUser(ctx); }

core::Result<auth::UserAndToken> StandardPlatform::userAndToken(const core::Context& ctx) {
  // Goes through the auth module's free function, not the client instance.
  return auth::GetUserAndToken(ctx);
}

core::Result<std::shared_ptr<const resources::ResourceCache>> StandardPlatform::resourceMirror(
    const core::Context& ctx) {
  VT_TRY_ASSIGN(resources::ManagerSession session, resources::GetResourceManager(ctx));
  // Dropping the mirror closes the manager (its own destructor runs).
  return std::shared_ptr<const resources::ResourceCache>(std::move(session.manager));
}

core::Result<resources::ManagerSession> StandardPlatform::resourceManager(const core::Context& ctx) {
  return resources::GetResourceManager(ctx);
}

void StandardPlatform::rememberNames(const resources::CachedNames& names) { resources::rememberNames(names); }

// Blocks the calling thread for the whole duration.
void SystemClock::sleepFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

// The three methods forward to the process-wide interrupt cleanup list: register a path, drop a
// path, and remove every registered file.
void ProcessTemporaryFiles::deleteOnInterrupt(const std::filesystem::path& path) { core::removeOnInterrupt(path); }
void ProcessTemporaryFiles::forget(const std::filesystem::path& path) { core::forgetOnInterrupt(path); }
void ProcessTemporaryFiles::removeAll() { core::removeInterruptedFiles(); }

}  // namespace vt::commands

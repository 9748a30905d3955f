/*
 * Holds the process's single auth client in a function-local static, set up by InitializeAuth
 * after the pinned transport is installed. Platform commands then go through GetUserAndToken,
 * which checks the login, fetches the user and gets an access token through that client. The
 * terminal prompts serve as the client's credentials callback.
 */
#include "auth/auth.h"

#include <cstdlib>
#include <memory>

#include "console/console.h"
#include "core/settings.h"
#include "net/http.h"
#include "os/os.h"

namespace vt::auth {

namespace {
std::unique_ptr<Client>& processClient() {
  static std::unique_ptr<Client> client;
  return client;
}
}  // namespace

void setupSecureTransport() {
  for (const char* name : {"HTTP_PROXY", "HTTPS_PROXY", "http_proxy", "https_proxy"}) {
    const auto value = os::environmentVariable(name);
    // Only the first non-empty proxy variable is named, and the warning is suppressed in JSON
    // mode. The transport is installed whether or not a proxy was found.
    if (!value || value->empty()) continue;
    if (!console::jsonMode()) {
      console::printWarn(
          "Security Warning: A system proxy ({}) was detected. It will be ignored for "
          "authentication to prevent credential interception.",
          name);
    }
    break;
  }
  net::installPinnedTransport(core::tlsPins());
}

core::Result<void> InitializeAuth() {
  setupSecureTransport();
  // A second call still reinstalls the transport but keeps the existing client and its callback.
  if (processClient()) return {};
  auto client = Client::New(core::serviceSettings().authUrl, "vantora/cli", core::log::logger());
  if (!client) return core::fail(core::Error::wrap("failed to initialize auth client", client.error()));
  processClient() = std::move(*client);
  AuthClient& auth = processClient()->Auth();
  auth.logger().debug("credentials callback set");
  auth.setCredentialsCallback(credentialsCallback);
  return {};
}

AuthClient* authClient() { return processClient() ? &processClient()->Auth() : nullptr; }

Credentials askMissingCredentials(Credentials known) {
  if (known.email.empty()) {
    console::writeOut("Email: ");
    known.email = console::readLine();
  }
  if (known.password.empty()) {
    known.password = console::readPassword("Password: ");
    // The no-echo read leaves the cursor on the prompt line, so the line break is written here.
    console::writeOut("\n");
  }
  return known;
}

core::Result<Credentials> credentialsCallback() { return askMissingCredentials({}); }

core::Result<UserAndToken> GetUserAndToken(const core::Context& ctx) {
  AuthClient* auth = authClient();
  if (auth == nullptr || !auth->IsAuthenticated(ctx)) return core::fail("not authenticated — run 'vt login' first");
  auto user = auth->GetUser(ctx);
  if (!user) return core::fail(core::Error::wrap("failed to get user", user.error()));
  auto token = auth->GetToken(ctx);
  if (!token) return core::fail(core::Error::wrap("failed to get token", token.error()));
  return UserAndToken{user->ID, *token};
}

}  // namespace vt::auth

#include <string>

#include "auth/auth.h"
#include "auth/config.h"
#include "auth/protect.h"
#include "commands/handlers.h"
#include "console/console.h"
#include "console/terminal_text.h"
#include "core/log.h"
#include "core/quoted_text.h"
#include "core/settings.h"
#include "core/utf8.h"
#include "core/validate.h"
#include "json/encode.h"
#include "net/http.h"

namespace vt::commands {

namespace {

auth::AuthClient& client() {
  // The pre-command hook creates it before any handler runs.
  return *auth::authClient();
}

// The password as the first line of standard input, for scripts and CI that
// must not put it on the command line.
core::Result<std::string> passwordFromStdin(cli::Command& cmd) {
  if (!cmd.getString("password").empty()) return core::fail("--password and --password-stdin cannot be used together");
  if (cmd.getString("email").empty()) {
    return core::fail("--password-stdin needs --email: standard input holds only the password");
  }
  std::string password = console::readLine();
  if (password.empty()) return core::fail("--password-stdin: no password on the first line of standard input");
  return password;
}

// Flags first; what is missing is asked for (also in JSON mode).
core::Result<auth::Credentials> readCredentials(cli::Command& cmd) {
  auth::Credentials in{cmd.getString("email"), cmd.getString("password")};
  if (cmd.getBool("password-stdin")) {
    VT_TRY_ASSIGN(in.password, passwordFromStdin(cmd));
    return in;
  }
  return auth::askMissingCredentials(std::move(in));
}

// The sign-out request; the local credentials stay unless it is confirmed.
core::Result<void> signOut(const std::string& refreshToken) {
  json::Value body = json::Value::object();
  body["refreshToken"] = refreshToken;
  net::Request req;
  req.method = "POST";
  req.url = core::serviceSettings().authUrl + "/signout";
  req.headers = {{"Content-Type", "application/json"}};
  req.body = json::encode(body);
  req.bodyLimit = net::errorBodyOnly;  // a refusal is quoted, never read without end
  auto resp = net::perform(req);
  if (!resp) return core::fail(core::Error::wrap("logout failed", resp.error()));
  if (resp->status < 200 || resp->status > 299) {
    return core::fail("logout failed (HTTP " + std::to_string(resp->status) +
                      "): " + core::quotedText(core::trimSpace(resp->body)));
  }
  return {};
}

}  // namespace

core::Result<void> runLogin(cli::Command& cmd, const Args&) {
  VT_TRY_ASSIGN(const auth::Credentials in, readCredentials(cmd));
  VT_TRY(core::validateEmail(in.email));
  core::Context ctx;
  auto session = client().SignIn(ctx, in.email, in.password);
  if (!session) return core::fail(core::Error::wrap("login failed", session.error()));
  if (console::jsonMode()) {
    json::Value out = json::Value::object();
    out["email"] = session->User.Email;
    out["status"] = "logged_in";
    out["userId"] = session->User.ID;
    console::printJSON(out);
    return {};
  }
  console::printSuccess("Logged in as {}", console::terminalSafe(session->User.Email));
  console::printTip("Deploy your app: vt deploy");
  return {};
}

core::Result<void> runSignup(cli::Command& cmd, const Args&) {
  VT_TRY_ASSIGN(const auth::Credentials in, readCredentials(cmd));
  VT_TRY(core::validateEmail(in.email));
  VT_TRY(core::validatePassword(in.password));
  core::Context ctx;
  auto session = client().SignUp(ctx, in.email, in.password);
  if (!session) return core::fail(core::Error::wrap("signup failed", session.error()));
  if (console::jsonMode()) {
    json::Value out = json::Value::object();
    if (*session) {
      out["email"] = (*session)->User.Email;
      out["loggedIn"] = true;
    }
    out["status"] = "signed_up";
    console::printJSON(out);
    return {};
  }
  if (*session) {
    console::printSuccess("Account created! Logged in as {}", console::terminalSafe((*session)->User.Email));
  } else {
    console::printInfo("Sign up successful! Please check your email for verification.");
  }
  console::printTip("Deploy your first app: vt deploy");
  return {};
}

core::Result<void> runLogout(cli::Command&, const Args&) {
  auto path = auth::getConfigPath();
  if (!path) return core::fail(core::Error::wrap("failed to locate auth config", path.error()));
  auto manager = auth::ConfigManager<auth::TokenConfig>::New(*path, core::log::logger(), auth::TokenConfig{},
                                                             auth::AtRest::machineSealed);
  auto [cfg, err] = manager.Load();
  if (err) return core::fail(core::Error::wrap("failed to load auth config", *err));
  if (!cfg.Token.RefreshToken.empty()) VT_TRY(signOut(cfg.Token.RefreshToken));
  if (auto cleared = manager.Clear(); !cleared) {
    return core::fail(core::Error::wrap("failed to clear local credentials", cleared.error()));
  }
  if (console::jsonMode()) {
    console::printJSON(json::Value{{"status", "logged_out"}});
    return {};
  }
  console::printSuccess("Logged out. See you soon!");
  return {};
}

core::Result<void> runWhoami(cli::Command&, const Args&) {
  core::Context ctx;
  if (!client().IsAuthenticated(ctx)) {
    if (console::jsonMode()) {
      console::printJSON(json::Value{{"status", "not_authenticated"}});
    } else {
      console::writeOut("Not logged in. Run 'vt login' to get started.\n");
    }
    return {};
  }
  auto user = client().GetUser(ctx);
  if (!user) return core::fail(core::Error::wrap("failed to get user", user.error()));
  if (console::jsonMode()) {
    json::Value out = json::Value::object();
    out["email"] = user->Email;
    out["emailVerified"] = user->EmailVerified;
    out["status"] = "authenticated";
    out["userId"] = user->ID;
    console::printJSON(out);
    return {};
  }
  // The e-mail and the id are the auth service's words.
  console::printSuccess("Logged in as {}", console::terminalSafe(user->Email));
  console::writeOut("   User ID: " + console::terminalSafe(user->ID) + "\n");
  return {};
}

}  // namespace vt::commands

/*
 * Runs the account commands login, signup, logout and whoami against the platform. Login and
 * signup take credentials from the flags, from the first line of standard input with
 * --password-stdin, or by asking for what is missing, and validate them before calling the
 * platform. On success each command prints one JSON object in JSON mode or terminal lines
 * otherwise, and text from the auth service goes through terminalSafe first.
 */
#include <string>

#include "commands/handlers.h"
#include "console/console.h"
#include "console/terminal_text.h"
#include "core/validate.h"
#include "json/encode.h"

namespace vt::commands {

namespace {

// The password as the first line of standard input, for scripts and CI that
// must not put it on the command line.
core::Result<std::string> passwordFromStdin(CommandContext& ctx, const CredentialOptions& options) {
  // Both password sources together, or no email flag, fail before standard input is read; an empty
  // first line is refused rather than sent as an empty password.
  if (!options.password.empty()) return core::fail("--password and --password-stdin cannot be used together");
  if (options.email.empty()) {
    return core::fail("--password-stdin needs --email: standard input holds only the password");
  }
  std::string password = ctx.console.readLine();
  if (password.empty()) return core::fail("--password-stdin: no password on the first line of standard input");
  return password;
}

// Flags first; what is missing is asked for (also in JSON mode).
core::Result<auth::Credentials> readCredentials(CommandContext& ctx, const CredentialOptions& options) {
  // With --password-stdin nothing is asked for, so the email must already have come from the
  // flags.
  auth::Credentials in{options.email, options.password};
  if (options.passwordStdin) {
    VT_TRY_ASSIGN(in.password, passwordFromStdin(ctx, options));
    return in;
  }
  return auth::askMissingCredentials(std::move(in));
}

}  // namespace

core::Result<void> runLogin(CommandContext& ctx, const CredentialOptions& options, const Args&) {
  VT_TRY_ASSIGN(const auth::Credentials in, readCredentials(ctx, options));
  // The address is checked after any prompt, so a typed-in one is validated too.
  VT_TRY(core::validateEmail(in.email));
  auto session = ctx.platform.signIn(core::Context{}, in.email, in.password);
  // Platform failures are wrapped with the command's own prefix.
  if (!session) return core::fail(core::Error::wrap("login failed", session.error()));
  if (ctx.console.jsonMode()) {
    json::Value out = json::Value::object();
    out["email"] = session->User.Email;
    out["status"] = "logged_in";
    out["userId"] = session->User.ID;
    ctx.console.printJSON(out);
    return {};
  }
  ctx.console.printSuccess("Logged in as {}", console::terminalSafe(session->User.Email));
  ctx.console.printTip("Deploy your app: vt deploy");
  return {};
}

core::Result<void> runSignup(CommandContext& ctx, const CredentialOptions& options, const Args&) {
  VT_TRY_ASSIGN(const auth::Credentials in, readCredentials(ctx, options));
  VT_TRY(core::validateEmail(in.email));
  // Only signup checks the password's form before calling the platform.
  VT_TRY(core::validatePassword(in.password));
  auto session = ctx.platform.signUp(core::Context{}, in.email, in.password);
  if (!session) return core::fail(core::Error::wrap("signup failed", session.error()));
  if (ctx.console.jsonMode()) {
    json::Value out = json::Value::object();
    // The session inside the result may be empty: the account exists but no one is signed in yet,
    // so the JSON leaves out email and loggedIn and the text asks to verify by email.
    if (*session) {
      out["email"] = (*session)->User.Email;
      out["loggedIn"] = true;
    }
    out["status"] = "signed_up";
    ctx.console.printJSON(out);
    return {};
  }
  if (*session) {
    ctx.console.printSuccess("Account created! Logged in as {}", console::terminalSafe((*session)->User.Email));
  } else {
    ctx.console.printInfo("Sign up successful! Please check your email for verification.");
  }
  ctx.console.printTip("Deploy your first app: vt deploy");
  return {};
}

core::Result<void> runLogout(CommandContext& ctx, const NoOptions&, const Args&) {
  // A sign-out failure is returned as the platform gave it.
  VT_TRY(ctx.platform.signOut(core::Context{}));
  if (ctx.console.jsonMode()) {
    ctx.console.printJSON(json::Value{{"status", "logged_out"}});
    return {};
  }
  ctx.console.printSuccess("Logged out. See you soon!");
  return {};
}

core::Result<void> runWhoami(CommandContext& ctx, const NoOptions&, const Args&) {
  // One call context serves both platform calls; being signed out is reported as a status, not an
  // error.
  const core::Context call;
  if (!ctx.platform.isAuthenticated(call)) {
    if (ctx.console.jsonMode()) {
      ctx.console.printJSON(json::Value{{"status", "not_authenticated"}});
    } else {
      ctx.console.writeOut("Not logged in. Run 'vt login' to get started.\n");
    }
    return {};
  }
  auto user = ctx.platform.currentUser(call);
  if (!user) return core::fail(core::Error::wrap("failed to get user", user.error()));
  if (ctx.console.jsonMode()) {
    json::Value out = json::Value::object();
    out["email"] = user->Email;
    out["emailVerified"] = user->EmailVerified;
    out["status"] = "authenticated";
    out["userId"] = user->ID;
    ctx.console.printJSON(out);
    return {};
  }
  // The e-mail and the id are the auth service's words.
  ctx.console.printSuccess("Logged in as {}", console::terminalSafe(user->Email));
  ctx.console.writeOut("   User ID: " + console::terminalSafe(user->ID) + "\n");
  return {};
}

}  // namespace vt::commands

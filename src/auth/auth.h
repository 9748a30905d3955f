// The process's one auth client and the way every platform command gets
// the user id and a fresh bearer token.
#pragma once

#include <string>

#include "auth/client.h"
#include "core/context.h"
#include "core/error.h"

namespace vt::auth {

// Warn once about a proxy variable (never used) and make the pinned
// transport the process-wide one.
void setupSecureTransport();

// Install the pinned transport and create the process's auth client (with
// the credentials callback). Called once, by the pre-command hook.
[[nodiscard]] core::Result<void> InitializeAuth();

// The auth client created by InitializeAuth, or nullptr before it ran.
[[nodiscard]] AuthClient* authClient();

// Ask on the terminal (also in JSON mode) for what `known` lacks: "Email: "
// when the e-mail is empty, "Password: " without echo when the password is.
[[nodiscard]] Credentials askMissingCredentials(Credentials known);

// Ask for e-mail and password on the terminal (also in JSON mode).
[[nodiscard]] core::Result<Credentials> credentialsCallback();

struct UserAndToken {
  std::string userId;
  std::string accessToken;
};
// "not authenticated — run 'vt login' first" when not logged in; otherwise
// the user id and the freshly renewed and stored access token.
[[nodiscard]] core::Result<UserAndToken> GetUserAndToken(const core::Context& ctx);

}  // namespace vt::auth

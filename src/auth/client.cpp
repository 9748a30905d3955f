/*
 * Implements the auth client. A Client holds the HTTP settings and owns an AuthClient, which keeps
 * its token in a TokenConfig through a TokenManager. Sign-in and sign-up post credentials to the
 * service and store the returned session as a token with an absolute expiry. GetToken,
 * IsAuthenticated and GetUser each read the stored token first and call the token manager's renew
 * when needed, mapping its failure step to their own errors. Only GetToken falls back to the
 * credentials callback and a fresh sign-in. Failure paths log through logError before returning a
 * wrapped error.
 */
#include "auth/client.h"

#include "core/native_files.h"
#include "json/value.h"

namespace vt::auth {

namespace {

const std::map<std::string, std::string>& jsonHeaders() {
  // Built once and shared by every JSON request.
  static const std::map<std::string, std::string> h{{"Content-Type", "application/json"}};
  return h;
}

json::Value credentialsBody(const std::string& email, const std::string& password) {
  json::Value body = json::Value::object();
  body["email"] = email;
  body["password"] = password;
  return body;
}

}  // namespace

const core::Error& ErrNoTokenAvailable() {
  // Each sentinel is created once and returned by reference, so every caller gets the same
  // instance.
  static const core::Error e = core::Error::sentinel("no token available");
  return e;
}
const core::Error& ErrTokenExpired() {
  static const core::Error e = core::Error::sentinel("token expired");
  return e;
}
const core::Error& ErrInvalidCredentials() {
  static const core::Error e = core::Error::sentinel("invalid credentials");
  return e;
}
const core::Error& ErrUserNeedsToSignIn() {
  static const core::Error e = core::Error::sentinel("user needs to sign in first");
  return e;
}

core::Error logError(const core::log::Logger& logger, std::string_view message, const core::Error& cause) {
  // Logs the cause's text under the message, then returns the message wrapped around the cause, so
  // the log and the returned error agree.
  logger.error(message, {{"error", cause.text()}});
  return core::Error::wrap(message, cause);
}

StoredToken tokenFromSession(const Session& session) {
  // The expiry is made absolute at conversion time from the relative lifetime the session reports:
  // 900 seconds gives now plus 15 minutes.
  return StoredToken{session.AccessToken, session.RefreshToken,
                     core::TimePoint::now().plusSeconds(session.AccessTokenExpiresIn), session.User.ID};
}

// ---- TokenManager ------------------------------------------------------

TokenManager::TokenManager(const Client& client, ConfigManager<TokenConfig> config, std::string appName,
                           core::log::Logger logger)
    : client_(client), config_(std::move(config)), appName_(std::move(appName)), logger_(std::move(logger)) {}

core::Result<StoredToken> TokenManager::getStoredToken() const {
  auto [cfg, err] = config_.Load();
  if (err) return core::fail(logError(logger_, "failed to load token config", *err));
  // A config that loads but holds no access token counts as signed out, which is distinct from a
  // load failure.
  if (cfg.Token.AccessToken.empty()) {
    logger_.debug("no token found in storage");
    return core::fail(ErrNoTokenAvailable());
  }
  logger_.debug("retrieved stored token", {{"user_id", cfg.Token.UserID}});
  return cfg.Token;
}

core::Result<void> TokenManager::storeToken(const StoredToken& token) const {
  auto [cfg, err] = config_.Load();
  // A load failure does not block the save: a fresh config holding only the new token is written.
  if (err) {
    logger_.warn("failed to load config, initializing new one", {{"error", err->text()}});
    cfg = TokenConfig{};
  }
  cfg.Token = token;
  if (auto saved = config_.Save(cfg); !saved)
    return core::fail(logError(logger_, "failed to save token", saved.error()));
  logger_.debug("stored token successfully", {{"user_id", token.UserID}});
  return {};
}

bool TokenManager::isTokenExpired(const StoredToken& token) const {
  // A token is expired only when its expiry is strictly before now; one expiring at this instant
  // still counts as valid.
  if (!token.ExpiresAt.before(core::TimePoint::now())) return false;
  logger_.debug("token expired", {{"expires_at", core::formatRFC3339(token.ExpiresAt)}});
  return true;
}

core::Result<TokenResponse> TokenManager::refreshToken(const core::Context& ctx,
                                                       const std::string& refreshToken) const {
  logger_.debug("refreshing token");
  json::Value body = json::Value::object();
  body["refreshToken"] = refreshToken;
  auto resp = DoRequest<TokenResponse>(ctx, client_.HTTP, "POST", jsonHeaders(), client_.BaseURL, "/token", body);
  if (!resp) return core::fail(logError(logger_, "token refresh failed", resp.error()));
  logger_.debug("token refreshed successfully");
  return resp;
}

// ---- AuthClient --------------------------------------------------------

AuthClient::AuthClient(const Client& client, TokenManager tokens, core::log::Logger logger)
    : client_(client), tokenManager_(std::move(tokens)), logger_(std::move(logger)) {}

core::Result<Session> AuthClient::SignIn(const core::Context& ctx, const std::string& email,
                                         const std::string& password) {
  logger_.debug("attempting sign in", {{"email", email}});
  auto resp = DoRequest<SignInResponse>(ctx, client_.HTTP, "POST", jsonHeaders(), client_.BaseURL,
                                        "/signin/email-password", credentialsBody(email, password));
  if (!resp) return core::fail(logError(logger_, "sign in request failed", resp.error()));
  // The session is stored before it is returned, so a storage failure fails the sign-in even
  // though the service accepted the credentials.
  if (resp->Session) {
    if (auto s = tokenManager_.storeToken(tokenFromSession(*resp->Session)); !s) {
      return core::fail(logError(logger_, "failed to store sign-in token", s.error()));
    }
    logger_.info("user signed in successfully", {{"user_id", resp->Session->User.ID}});
    return *resp->Session;
  }
  // Multi-factor responses are not handled and surface as invalid credentials.
  if (resp->MFA) {
    logger_.debug("MFA required but not implemented");
    return core::fail(logError(logger_, "MFA required", ErrInvalidCredentials()));
  }
  return core::fail(logError(logger_, "no session in response", ErrInvalidCredentials()));
}

core::Result<std::optional<Session>> AuthClient::SignUp(const core::Context& ctx, const std::string& email,
                                                        const std::string& password, const json::Value& options) {
  logger_.debug("attempting sign up", {{"email", email}});
  json::Value body = credentialsBody(email, password);
  // Options go into the body only as a non-empty object; anything else is left out without notice.
  if (options.is_object() && !options.empty()) body["options"] = options;
  auto resp = DoRequest<SignUpResponse>(ctx, client_.HTTP, "POST", jsonHeaders(), client_.BaseURL,
                                        "/signup/email-password", body);
  if (!resp) return core::fail(logError(logger_, "sign up request failed", resp.error()));
  // No session still counts as success: the caller gets an empty optional and nothing is stored.
  if (!resp->Session) {
    logger_.debug("sign up successful but no session (email verification required?)");
    return std::optional<Session>();
  }
  if (auto s = tokenManager_.storeToken(tokenFromSession(*resp->Session)); !s) {
    return core::fail(logError(logger_, "failed to store sign-up token", s.error()));
  }
  logger_.info("user signed up successfully", {{"user_id", resp->Session->User.ID}});
  return resp->Session;
}

core::Result<std::string> AuthClient::GetToken(const core::Context& ctx) {
  auto stored = tokenManager_.getStoredToken();
  if (!stored) {
    logger_.debug("no stored token available", {{"error", stored.error().text()}});
    return core::fail(ErrUserNeedsToSignIn());
  }
  if (!tokenManager_.isTokenExpired(*stored)) {
    logger_.debug("returning valid token");
    return stored->AccessToken;
  }
  logger_.debug("token expired, attempting refresh");
  auto renewed = tokenManager_.renew(ctx, Renew::whenExpired);
  if (renewed) return renewed->token.AccessToken;
  // A read failure means there is nothing to renew, and a store failure is reported as is. Only a
  // failed refresh goes on to the credentials callback.
  switch (renewed.error().step) {
    case RenewFailure::Step::read:
      logger_.debug("no stored token available", {{"error", renewed.error().error.text()}});
      return core::fail(ErrUserNeedsToSignIn());
    case RenewFailure::Step::store:
      return core::fail(logError(logger_, "failed to store refreshed token", renewed.error().error));
    case RenewFailure::Step::refresh: break;
  }
  if (!credsCallback_)
    return core::fail(logError(logger_, "token refresh failed and no credentials callback", ErrTokenExpired()));
  logger_.debug("refresh failed, trying credentials callback");
  auto creds = credsCallback_();
  if (!creds) return core::fail(logError(logger_, "credentials callback failed", creds.error()));
  // The callback's credentials go through SignIn, which stores the new session, so the next call
  // finds a valid token.
  auto session = SignIn(ctx, creds->email, creds->password);
  if (!session) return core::fail(logError(logger_, "sign-in via callback failed", session.error()));
  return session->AccessToken;
}

bool AuthClient::IsAuthenticated(const core::Context& ctx) {
  auto stored = tokenManager_.getStoredToken();
  if (!stored) {
    logger_.debug("not authenticated - no token", {{"error", stored.error().text()}});
    return false;
  }
  if (!tokenManager_.isTokenExpired(*stored)) {
    logger_.debug("user is authenticated");
    return true;
  }
  logger_.debug("token expired, attempting refresh");
  // The service may retire the refresh token it just honoured: the renewed
  // pair is stored, not dropped, or the check would cost the user the login.
  auto renewed = tokenManager_.renew(ctx, Renew::whenExpired);
  if (!renewed) {
    logger_.debug("refresh failed", {{"error", renewed.error().error.text()}});
    return false;
  }
  return true;
}

core::Result<User> AuthClient::GetUser(const core::Context& ctx) {
  logger_.debug("attempting to get user info");
  // The stored token is checked first, so a signed-out user gets the sign-in error before renewal
  // is attempted.
  auto stored = tokenManager_.getStoredToken();
  if (!stored) return core::fail(logError(logger_, "failed to get token for user info", ErrUserNeedsToSignIn()));
  logger_.debug("attempting refresh");
  // Renewal is requested here regardless of expiry, and the user comes from the renewal's answer
  // rather than from storage.
  auto renewed = tokenManager_.renew(ctx, Renew::always);
  if (!renewed) {
    const RenewFailure& failure = renewed.error();
    switch (failure.step) {
      case RenewFailure::Step::read:
        return core::fail(logError(logger_, "failed to get token for user info", ErrUserNeedsToSignIn()));
      case RenewFailure::Step::store:
        return core::fail(logError(logger_, "failed to store refreshed token for user info", failure.error));
      case RenewFailure::Step::refresh:
        return core::fail(logError(logger_, "token refresh failed for user info", ErrTokenExpired()));
    }
  }
  return renewed->answer->User;
}

// ---- Client ------------------------------------------------------------

core::Result<std::unique_ptr<Client>> Client::New(std::string baseURL, std::string appName,
                                                  std::optional<core::log::Logger> logger) {
  // Without a logger the package default is used, and every component logger derives from it with
  // its own component tag.
  core::log::Logger base = logger ? *logger : core::log::logger();
  std::unique_ptr<Client> client(new Client(std::move(baseURL), base.with("component", "nhost-client")));
  // The token store's location is the path UserConfigPath gives for appName joined with a fixed
  // subdirectory; failing to resolve it fails creation.
  auto path = UserConfigPath(core::native::pathFromText(appName) / "nhost", "");
  if (!path) {
    core::Error e = logError(client->logger_, "failed to get config path", path.error());
    return core::fail(wrapError(client->logger_, "failed to create auth client", e));
  }
  auto config = ConfigManager<TokenConfig>::New(*path, std::nullopt, TokenConfig{}, AtRest::machineSealed);
  // The token manager and auth client are built from *client once it is on the heap, so the object
  // they are given keeps one address when the unique_ptr is returned.
  TokenManager tokens(*client, std::move(config), appName, client->logger_.with("component", "token-manager"));
  client->auth_ = std::make_unique<AuthClient>(*client, std::move(tokens),
                                               client->logger_.with("component", "auth-client"));
  return client;
}

}  // namespace vt::auth

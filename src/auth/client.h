// The auth service client: sign-in, sign-up and short-lived access tokens
// renewed with the stored refresh token. Login state lives only in the
// credential file; every call reads it again.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "auth/config.h"
#include "auth/records.h"
#include "auth/request.h"
#include "auth/token.h"
#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "json/value.h"

namespace vt::auth {

[[nodiscard]] const core::Error& ErrNoTokenAvailable();    // "no token available"
[[nodiscard]] const core::Error& ErrTokenExpired();        // "token expired"
[[nodiscard]] const core::Error& ErrInvalidCredentials();  // "invalid credentials"
[[nodiscard]] const core::Error& ErrUserNeedsToSignIn();   // "user needs to sign in first"

// Write an Error record (message, "error" = cause) and return
// "<message>: <cause>" wrapping the cause. The two names are one operation.
[[nodiscard]] core::Error logError(const core::log::Logger& logger, std::string_view message, const core::Error& cause);
[[nodiscard]] inline core::Error wrapError(const core::log::Logger& logger, std::string_view message,
                                           const core::Error& cause) {
  return logError(logger, message, cause);
}

struct Credentials {
  std::string email;
  std::string password;
};
using CredentialsCallback = std::function<core::Result<Credentials>()>;

class Client;

// What TokenManager::renew did: the token to use, and the service's answer
// when it refreshed.
struct Renewed {
  StoredToken token;
  std::optional<TokenResponse> answer;
};
// Where a renewal stopped: reading the stored login, storing (or making
// room for) its successor, or at the refresh itself.
struct RenewFailure {
  enum class Step { read, store, refresh } step;
  core::Error error;
};
enum class Renew { always, whenExpired };

class TokenManager {
 public:
  TokenManager(const Client& client, ConfigManager<TokenConfig> config, std::string appName, core::log::Logger logger);
  [[nodiscard]] core::Result<StoredToken> getStoredToken() const;
  [[nodiscard]] core::Result<void> storeToken(const StoredToken& token) const;
  [[nodiscard]] bool isTokenExpired(const StoredToken& token) const;
  [[nodiscard]] core::Result<TokenResponse> refreshToken(const core::Context& ctx,
                                                         const std::string& refreshToken) const;
  // Refresh the stored login and store the answer, as one step against every
  // other vt process: under the credential file's lock the record is read
  // again (whenExpired: a login another process renewed meanwhile is used as
  // it is), room for its successor is made before the refresh token is spent
  // (the service retires each one it honours, so a refresh that could not be
  // stored would cost the login), and the successor is stored before the
  // lock goes.
  [[nodiscard]] std::expected<Renewed, RenewFailure> renew(const core::Context& ctx, Renew when) const;

 private:
  const Client& client_;
  ConfigManager<TokenConfig> config_;
  std::string appName_;
  core::log::Logger logger_;
};

class AuthClient {
 public:
  AuthClient(const Client& client, TokenManager tokens, core::log::Logger logger);
  [[nodiscard]] core::Result<Session> SignIn(const core::Context& ctx, const std::string& email,
                                             const std::string& password);
  // No Session and no error: the account waits for e-mail verification.
  [[nodiscard]] core::Result<std::optional<Session>> SignUp(const core::Context& ctx, const std::string& email,
                                                            const std::string& password,
                                                            const json::Value& options = json::Value::object());
  [[nodiscard]] core::Result<std::string> GetToken(const core::Context& ctx);
  [[nodiscard]] bool IsAuthenticated(const core::Context& ctx);
  // Always renews (and stores) the tokens.
  [[nodiscard]] core::Result<User> GetUser(const core::Context& ctx);
  void setCredentialsCallback(CredentialsCallback cb) { credsCallback_ = std::move(cb); }
  [[nodiscard]] const core::log::Logger& logger() const { return logger_; }

 private:
  const Client& client_;
  TokenManager tokenManager_;
  CredentialsCallback credsCallback_;
  core::log::Logger logger_;
};

// The client of one auth service: base address, its HTTP client (30 s per
// request) and the auth client.
class Client {
 public:
  // The credential file is resolved from `appName` joined with "nhost".
  [[nodiscard]] static core::Result<std::unique_ptr<Client>> New(std::string baseURL, std::string appName,
                                                                 std::optional<core::log::Logger> logger);
  std::string BaseURL;
  HTTPClient HTTP{std::chrono::seconds(30)};
  [[nodiscard]] AuthClient& Auth() { return *auth_; }
  [[nodiscard]] const core::log::Logger& logger() const { return logger_; }

 private:
  Client(std::string baseURL, core::log::Logger logger) : BaseURL(std::move(baseURL)), logger_(std::move(logger)) {}
  core::log::Logger logger_;
  std::unique_ptr<AuthClient> auth_;
};

// The token to keep from a login answer: expiry = now + expires-in seconds.
[[nodiscard]] StoredToken tokenFromSession(const Session& session);

}  // namespace vt::auth

// The auth service's wire records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "json/value.h"

namespace vt::auth {

// Decoded by the matching fromJSON below. Metadata starts as an empty JSON object rather than
// null, so a record whose answer leaves it out still holds an object.
struct User {
  std::string ID;
  std::string Email;
  std::string DisplayName;
  std::string AvatarURL;
  std::string Locale;
  std::string DefaultRole;
  std::vector<std::string> Roles;
  json::Value Metadata = json::Value::object();
  bool IsAnonymous = false;
  core::TimePoint CreatedAt;
  bool EmailVerified = false;
  std::string PhoneNumber;
  bool PhoneNumberVerified = false;
};

struct Session {
  std::string AccessToken;
  std::int64_t AccessTokenExpiresIn = 0;  // seconds
  std::string RefreshToken;
  std::string RefreshTokenID;
  vt::auth::User User;
};
using TokenResponse = Session;

struct MFAChallenge {
  std::string Ticket;
};

struct SignInResponse {
  // The type is spelled out with its namespace because the member named Session would otherwise
  // change what that name means inside this struct. Both fields are optional: either, both or
  // neither may be set.
  std::optional<vt::auth::Session> Session;
  std::optional<vt::auth::MFAChallenge> MFA;
};

struct SignUpResponse {
  std::optional<vt::auth::Session> Session;
};

// Each overload fills `out` in place and reports failure through its Result. Unmarshal in
// auth/request.h finds these overloads by argument-dependent lookup.
[[nodiscard]] core::Result<void> fromJSON(const json::Value& v, User& out);
[[nodiscard]] core::Result<void> fromJSON(const json::Value& v, Session& out);
[[nodiscard]] core::Result<void> fromJSON(const json::Value& v, SignInResponse& out);
[[nodiscard]] core::Result<void> fromJSON(const json::Value& v, SignUpResponse& out);

}  // namespace vt::auth

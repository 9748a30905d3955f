// The stored login: the credential file's record and its JSON form.
#pragma once

#include <string>

#include "core/error.h"
#include "core/json.h"
#include "core/time.h"

namespace vt::auth {

struct StoredToken {
  std::string AccessToken;
  std::string RefreshToken;
  TimePoint ExpiresAt;  // zero = unset
  std::string UserID;
};

struct TokenConfig {
  StoredToken Token;
};

// The record as the credential file holds it (keys in declared order).
[[nodiscard]] json::Value toJSON(const TokenConfig& cfg);
// Lenient decode into `out`: unknown keys ignored, missing keys keep values.
[[nodiscard]] Result<void> fromJSON(const json::Value& v, TokenConfig& out);

// Decode a time field written as RFC 3339 text (null keeps `out`).
[[nodiscard]] Result<void> getTime(const json::Value& obj, std::string_view field, TimePoint& out);
// The JSON kind check every nested record shares: null keeps the field, an
// object is decoded, any other kind is the platform's unmarshal error.
[[nodiscard]] Result<bool> objectField(const json::Value& obj, std::string_view field, std::string_view type,
                                       const json::Value*& out);

}  // namespace vt::auth

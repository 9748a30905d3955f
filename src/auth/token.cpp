/*
 * Reads and writes the credential file's record: a "token" object holding two strings, an RFC 3339
 * expiry and a user ID. TokenConfig's fromJSON checks the outer kind and passes each "token"
 * object to the private StoredToken decoder through objectField. getTime is the shared time
 * decoder the token decoder uses. Fields absent from the document keep whatever `out` already
 * held.
 */
#include "auth/token.h"

#include "json/decode.h"
#include "json/decode_error.h"

namespace vt::auth {

namespace {

// Fields are read in the order accessToken, refreshToken, expiresAt, userId. A failure at one
// field leaves the fields before it already written into `out`.
core::Result<void> fromJSON(const json::Value& v, StoredToken& out) {
  VT_TRY(json::getString(v, "accessToken", out.AccessToken));
  VT_TRY(json::getString(v, "refreshToken", out.RefreshToken));
  VT_TRY(getTime(v, "expiresAt", out.ExpiresAt));
  VT_TRY(json::getString(v, "userId", out.UserID));
  return {};
}

}  // namespace

core::Result<void> getTime(const json::Value& obj, std::string_view field, core::TimePoint& out) {
  return json::forEachField(obj, field, [&](const json::Value& v) -> core::Result<void> {
    // A null time leaves `out` unchanged, so a stored zero time stays zero.
    if (v.is_null()) return {};
    // The expected type is reported as "time.Time" for a value that is not text.
    if (!v.is_string()) return core::fail(json::fieldTypeError(v, field, "time.Time"));
    auto t = core::parseRFC3339(v.get<std::string>());
    // The parser's error already reads `parsing time "<text>" …`.
    if (!t) return core::fail(t.error());
    out = *t;
    return {};
  });
}

json::Value toJSON(const TokenConfig& cfg) {
  json::Value token = json::Value::object();
  token["accessToken"] = cfg.Token.AccessToken;
  token["refreshToken"] = cfg.Token.RefreshToken;
  token["expiresAt"] = core::formatRFC3339(cfg.Token.ExpiresAt);
  token["userId"] = cfg.Token.UserID;
  json::Value root = json::Value::object();
  root["token"] = std::move(token);
  return root;
}

core::Result<void> fromJSON(const json::Value& v, TokenConfig& out) {
  // A null document keeps `out` as it was.
  if (v.is_null()) return {};
  if (!v.is_object()) {
    return core::fail(json::valueTypeError(v, "config.TokenConfig"));
  }
  // Two "token" objects merge into one record, because each one decodes into the same out.Token.
  return objectField(v, "token", "config.StoredToken", [&](const json::Value& t) { return fromJSON(t, out.Token); });
}

}  // namespace vt::auth

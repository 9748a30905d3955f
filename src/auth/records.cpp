/*
 * Decodes the auth service's JSON answers into User, Session, SignInResponse and SignUpResponse.
 * Each decoder takes an object or null, and null leaves the record as it was. Known fields are
 * read with the json helpers, and decoding stops at the first field of the wrong type, with an
 * error naming the field and the expected type. Nested records go through objectField or
 * optionalObjectField with the matching fromJSON overload.
 */
#include "auth/records.h"

#include "auth/token.h"
#include "json/decode.h"
#include "json/decode_error.h"

namespace vt::auth {

namespace {

// A missing or null field leaves out unchanged. out is replaced only after every element has been
// checked, so ["a", 1] fails on 1 and out keeps its earlier value.
core::Result<void> getStrings(const json::Value& obj, std::string_view field, std::vector<std::string>& out) {
  const json::Value* v = json::findField(obj, field);
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_array()) return core::fail(json::fieldTypeError(*v, field, "[]string"));
  std::vector<std::string> items;
  for (const auto& item : *v) {
    if (!item.is_string()) return core::fail(json::fieldTypeError(item, field, "string"));
    items.push_back(item.get<std::string>());
  }
  out = std::move(items);
  return {};
}

core::Result<void> getInt64(const json::Value& obj, std::string_view field, std::int64_t& out) {
  // getInt works on long long. Seeding n with out's current value means out keeps that value
  // whenever getInt leaves n as it is.
  long long n = out;
  VT_TRY(json::getInt(obj, field, n));
  out = n;
  return {};
}

core::Result<void> fromJSON(const json::Value& v, MFAChallenge& out) {
  return json::getString(v, "ticket", out.Ticket);
}

template <typename T>
core::Result<void> getOptional(const json::Value& obj, std::string_view field, std::string_view type,
                               std::optional<T>& out) {
  // The lambda picks the fromJSON overload for T from within this file, which includes the local
  // MFAChallenge one.
  return optionalObjectField(obj, field, type, out,
                             [](const json::Value& v, T& record) { return fromJSON(v, record); });
}

}  // namespace

core::Result<void> fromJSON(const json::Value& v, User& out) {
  VT_TRY(json::requireObject(v, "nhost.User"));
  // A null value gets past requireObject and leaves out as it was.
  if (v.is_null()) return {};
  VT_TRY(json::getString(v, "id", out.ID));
  VT_TRY(json::getString(v, "email", out.Email));
  VT_TRY(json::getString(v, "displayName", out.DisplayName));
  VT_TRY(json::getString(v, "avatarUrl", out.AvatarURL));
  VT_TRY(json::getString(v, "locale", out.Locale));
  VT_TRY(json::getString(v, "defaultRole", out.DefaultRole));
  VT_TRY(getStrings(v, "roles", out.Roles));
  // metadata is kept as a raw JSON object. A non-null, non-object value is reported as a map type
  // mismatch.
  if (const json::Value* m = json::findField(v, "metadata"); m != nullptr && !m->is_null()) {
    if (!m->is_object()) return core::fail(json::fieldTypeError(*m, "metadata", "map[string]interface {}"));
    out.Metadata = *m;
  }
  VT_TRY(json::getBool(v, "isAnonymous", out.IsAnonymous));
  VT_TRY(getTime(v, "createdAt", out.CreatedAt));
  VT_TRY(json::getBool(v, "emailVerified", out.EmailVerified));
  VT_TRY(json::getString(v, "phoneNumber", out.PhoneNumber));
  VT_TRY(json::getBool(v, "phoneNumberVerified", out.PhoneNumberVerified));
  return {};
}

core::Result<void> fromJSON(const json::Value& v, Session& out) {
  VT_TRY(json::requireObject(v, "nhost.Session"));
  if (v.is_null()) return {};
  VT_TRY(json::getString(v, "accessToken", out.AccessToken));
  VT_TRY(getInt64(v, "accessTokenExpiresIn", out.AccessTokenExpiresIn));
  VT_TRY(json::getString(v, "refreshToken", out.RefreshToken));
  VT_TRY(json::getString(v, "refreshTokenId", out.RefreshTokenID));
  return objectField(v, "user", "nhost.User", [&](const json::Value& u) { return fromJSON(u, out.User); });
}

core::Result<void> fromJSON(const json::Value& v, SignInResponse& out) {
  VT_TRY(json::requireObject(v, "nhost.SignInResponse"));
  if (v.is_null()) return {};
  VT_TRY(getOptional(v, "session", "nhost.Session", out.Session));
  VT_TRY(getOptional(v, "mfa", "nhost.MFA", out.MFA));
  return {};
}

core::Result<void> fromJSON(const json::Value& v, SignUpResponse& out) {
  VT_TRY(json::requireObject(v, "nhost.SignUpResponse"));
  if (v.is_null()) return {};
  VT_TRY(getOptional(v, "session", "nhost.Session", out.Session));
  return {};
}

}  // namespace vt::auth

// The stored login: the credential file's record and its JSON form.
#pragma once

#include <optional>
#include <string>

#include "core/error.h"
#include "core/time.h"
#include "json/decode.h"
#include "json/decode_error.h"

namespace vt::auth {

struct StoredToken {
  std::string AccessToken;
  std::string RefreshToken;
  core::TimePoint ExpiresAt;  // zero = unset
  std::string UserID;
};

struct TokenConfig {
  StoredToken Token;
};

// The record as the credential file holds it (keys in declared order).
[[nodiscard]] json::Value toJSON(const TokenConfig& cfg);
// Lenient decode into `out`: unknown keys ignored, missing keys keep values.
[[nodiscard]] core::Result<void> fromJSON(const json::Value& v, TokenConfig& out);

// Decode a time field written as RFC 3339 text (null keeps `out`).
[[nodiscard]] core::Result<void> getTime(const json::Value& obj, std::string_view field, core::TimePoint& out);

// The JSON kind check every nested record shares: `decode(object)` runs on
// each object that reaches the field, in document order, so that two of them
// merge into the one record; null keeps the record, any other kind is the
// platform's unmarshal error.
template <typename Decode>
[[nodiscard]] core::Result<void> objectField(const json::Value& obj, std::string_view field, std::string_view type,
                                             Decode decode) {
  return json::forEachField(obj, field, [&](const json::Value& v) -> core::Result<void> {
    if (v.is_null()) return {};
    if (!v.is_object()) return core::fail(json::fieldTypeError(v, field, type));
    return decode(v);
  });
}

// The same for a record that may be absent: null makes it absent, an object
// decodes into it (into a fresh record when it is absent).
template <typename T, typename Decode>
[[nodiscard]] core::Result<void> optionalObjectField(const json::Value& obj, std::string_view field,
                                                     std::string_view type, std::optional<T>& out, Decode decode) {
  return json::forEachField(obj, field, [&](const json::Value& v) -> core::Result<void> {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    if (!v.is_object()) return core::fail(json::fieldTypeError(v, field, type));
    T record = out.value_or(T{});
    if (core::Result<void> r = decode(v, record); !r) return r;
    out = std::move(record);
    return {};
  });
}

}  // namespace vt::auth

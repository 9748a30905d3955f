#include "json/decode.h"

#include <limits>
#include <optional>

#include "core/utf8.h"
#include "json/decode_error.h"

namespace vt::json {

namespace {

// Apply every non-null member that reaches `field`, in document order, to a
// copy of `out` with `apply(value, copy)`; `out` takes the copy only when
// all of them fit.
template <typename T, typename Apply>
core::Result<void> applyEach(const Value& obj, std::string_view field, T& out, Apply apply) {
  T result = out;
  VT_TRY(forEachField(obj, field, [&](const Value& v) -> core::Result<void> {
    if (v.is_null()) return {};
    return apply(v, result);
  }));
  out = std::move(result);
  return {};
}

// A field of one JSON kind, converted to T; absent or null leaves `out`.
template <typename T>
core::Result<void> getScalar(const Value& obj, std::string_view field, T& out, std::string_view goType,
                             bool (Value::*isKind)() const noexcept) {
  return applyEach(obj, field, out, [&](const Value& v, T& result) -> core::Result<void> {
    if (!(v.*isKind)()) return core::fail(fieldTypeError(v, field, goType));
    result = v.get<T>();
    return {};
  });
}

// A number that is an integer in Int's range; a fraction or an exponent is
// refused even when the value is whole, as Go parses the literal.
template <typename Int>
std::optional<Int> integerValue(const Value& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return static_cast<Int>(u);
  } else if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i >= std::numeric_limits<Int>::min() && i <= std::numeric_limits<Int>::max()) return static_cast<Int>(i);
  }
  return std::nullopt;
}

template <typename Int>
core::Result<void> getIntegral(const Value& obj, std::string_view field, Int& out, std::string_view goType) {
  return applyEach(obj, field, out, [&](const Value& v, Int& result) -> core::Result<void> {
    if (!v.is_number()) return core::fail(fieldTypeError(v, field, goType));
    std::optional<Int> i = integerValue<Int>(v);
    if (!i) return core::fail(fieldNumberError(v, field, goType));
    result = *i;
    return {};
  });
}

// The entries of one object into `out`: a null entry as Go's zero value "".
core::Result<void> addEntries(const Value& v, std::string_view field, std::map<std::string, std::string>& out) {
  if (!v.is_object()) return core::fail(fieldTypeError(v, field, "map[string]string"));
  // Hinted at the place after the previous key: keys in byte order, as Go
  // writes a map, go in without a search.
  auto hint = out.end();
  for (const auto& [key, item] : v.get_ref<const Value::object_t&>()) {
    if (item.is_null()) {
      hint = std::next(out.insert_or_assign(hint, key, std::string()));
      continue;
    }
    if (!item.is_string()) return core::fail(fieldTypeError(item, field, "string"));
    hint = std::next(out.insert_or_assign(hint, key, item.get_ref<const std::string&>()));
  }
  return {};
}

bool isAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool matchesField(std::string_view key, std::string_view field) {
  if (key.size() == field.size()) {
    // Byte by byte while both sides are ASCII, where folding is lower-casing.
    std::size_t i = 0;
    for (; i < key.size(); ++i) {
      const char a = key[i];
      const char b = field[i];
      if (a == b) continue;
      if (((static_cast<unsigned char>(a) | static_cast<unsigned char>(b)) & 0x80) != 0) break;
      if (asciiLower(a) != asciiLower(b)) return false;
    }
    if (i == key.size()) return true;
  } else if (isAscii(key) && isAscii(field)) {
    return false;  // only some non-ASCII letters fold to a different length
  }
  return core::equalFold(key, field);
}

core::Result<void> requireObject(const Value& v, std::string_view goType) {
  if (v.is_null() || v.is_object()) return {};
  return core::fail(valueTypeError(v, goType));
}

const Value* findField(const Value& obj, std::string_view field) {
  const Value* last = nullptr;
  (void)forEachField(obj, field, [&](const Value& v) -> core::Result<void> {
    last = &v;
    return {};
  });
  return last;
}

core::Result<void> getString(const Value& obj, std::string_view field, std::string& out) {
  return getScalar(obj, field, out, "string", &Value::is_string);
}

core::Result<void> getBool(const Value& obj, std::string_view field, bool& out) {
  return getScalar(obj, field, out, "bool", &Value::is_boolean);
}

core::Result<void> getInt(const Value& obj, std::string_view field, long long& out) {
  return getIntegral(obj, field, out, "int");
}

core::Result<void> getInt(const Value& obj, std::string_view field, int& out) {
  return getIntegral(obj, field, out, "int");
}

core::Result<void> getDouble(const Value& obj, std::string_view field, double& out) {
  return getScalar(obj, field, out, "float64", &Value::is_number);
}

core::Result<void> getUuid(const Value& obj, std::string_view field, core::Uuid& out) {
  return forEachField(obj, field, [&](const Value& v) -> core::Result<void> {
    if (v.is_null()) return {};
    if (!v.is_string()) return core::fail(fieldTypeError(v, field, "uuid.UUID"));
    VT_TRY_ASSIGN(out, core::Uuid::parse(v.get_ref<const std::string&>()));
    return {};
  });
}

core::Result<void> getStringMap(const Value& obj, std::string_view field, std::map<std::string, std::string>& out) {
  return applyEach(obj, field, out, [&](const Value& v, std::map<std::string, std::string>& result) {
    return addEntries(v, field, result);
  });
}

core::Result<void> getStringMap(const Value& obj, std::string_view field,
                                std::optional<std::map<std::string, std::string>>& out) {
  std::optional<std::map<std::string, std::string>> result = out;
  VT_TRY(forEachField(obj, field, [&](const Value& v) -> core::Result<void> {
    if (v.is_null()) {
      result.reset();
      return {};
    }
    if (!result) result.emplace();
    return addEntries(v, field, *result);
  }));
  out = std::move(result);
  return {};
}

}  // namespace vt::json

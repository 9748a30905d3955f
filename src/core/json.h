// JSON for the whole client: one encoder that reproduces the platform's
// (Go-style) encoding byte for byte, and lenient decoding helpers.
//
// Values are nlohmann::ordered_json, which keeps insertion order: build a
// record's object in its declared field order; build a map's object with
// `objectFromMap` (or insert keys sorted) so its keys come out sorted by byte
// order. Decoded server documents that must be re-encoded as Go maps go
// through `sortKeysDeep` first.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace vt::json {

using Value = nlohmann::ordered_json;

// Compact encoding: no white space; "<", ">", "&" as \u003c \u003e \u0026;
// U+2028/U+2029 escaped; invalid UTF-8 replaced by U+FFFD; control characters
// as \b \f \n \r \t or \u00XX; integers as integers; other numbers in Go's
// shortest form (exponent below 1e-6 and from 1e21 on).
[[nodiscard]] std::string encode(const Value& v);

// The same, indented by two spaces per level with no prefix, "[]" and "{}"
// for empty containers, ": " between key and value. No final line break.
[[nodiscard]] std::string encodeIndent(const Value& v);

// Encode one string as a JSON string literal (with the quotes).
[[nodiscard]] std::string quote(std::string_view s);

// A copy of `v` where every object's keys are sorted by byte order.
[[nodiscard]] Value sortKeysDeep(const Value& v);

// An object holding the map's entries in byte order of their keys.
template <typename M>
[[nodiscard]] Value objectFromMap(const M& m) {
  Value obj = Value::object();
  std::map<std::string, typename M::mapped_type> sorted(m.begin(), m.end());
  for (const auto& [k, val] : sorted) obj[k] = val;
  return obj;
}

// Parse a document; the error text describes where it failed.
[[nodiscard]] Result<Value> parse(std::string_view text);

// ---- Lenient record decoding -------------------------------------------
// A record field is found by exact key, else by a key equal ignoring letter
// case (Unicode simple folding). Unknown keys are ignored; a missing key or a
// JSON null keeps the field's current value. A value of the wrong kind fails
// the whole decode with a message naming the JSON value kind and the field,
// for example: json: cannot unmarshal number into Go struct field .name of type string

// The value stored under `field` in `obj`, or nullptr when absent.
[[nodiscard]] const Value* findField(const Value& obj, std::string_view field);

[[nodiscard]] Result<void> getString(const Value& obj, std::string_view field, std::string& out);
[[nodiscard]] Result<void> getBool(const Value& obj, std::string_view field, bool& out);
[[nodiscard]] Result<void> getInt(const Value& obj, std::string_view field, long long& out);
[[nodiscard]] Result<void> getInt(const Value& obj, std::string_view field, int& out);
[[nodiscard]] Result<void> getDouble(const Value& obj, std::string_view field, double& out);
// A JSON object of strings into a map (a null keeps `out`).
[[nodiscard]] Result<void> getStringMap(const Value& obj, std::string_view field,
                                        std::map<std::string, std::string>& out);

// The JSON kind word Go uses in decode errors: "string", "number", "bool",
// "array", "object", "null".
[[nodiscard]] std::string kindName(const Value& v);

}  // namespace vt::json

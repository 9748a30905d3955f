// Lenient decoding of records from a parsed document, applying its members
// as the platform's (Go) decoder applies a document to a typed value.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/uuid.h"
#include "json/value.h"

namespace vt::json {

// A member reaches a record field when its key equals the field's name
// ignoring letter case (Unicode simple folding); the members that reach a
// field are applied in document order, so for a scalar the last one wins
// and objects for a map merge. (Go prefers an exact match when two fields'
// names differ only in case; no record of ours has two such fields.)
// Unknown keys are ignored; a missing key or a JSON null keeps the field's
// current value. A value of the wrong kind fails the whole decode with a
// message naming the JSON value kind and the field, for example:
// json: cannot unmarshal number into Go struct field .name of type string
// On failure the getters leave `out` as it was.

// Does a member named `key` reach the field `field`?
[[nodiscard]] bool matchesField(std::string_view key, std::string_view field);

// Call `visit(value)` for every member of `obj` that reaches `field`, in
// document order, stopping at the first failure. A nested record decodes
// each object it is given into the same record, which merges them.
template <typename Visit>
[[nodiscard]] core::Result<void> forEachField(const Value& obj, std::string_view field, Visit&& visit) {
  if (!obj.is_object()) return {};
  for (const auto& member : obj.get_ref<const Value::object_t&>()) {
    if (!matchesField(member.first, field)) continue;
    if (core::Result<void> r = visit(member.second); !r) return r;
  }
  return {};
}

// A record decodes from an object, or from null (which sets nothing); any
// other value fails as "json: cannot unmarshal <kind> into Go value of type
// <goType>".
[[nodiscard]] core::Result<void> requireObject(const Value& v, std::string_view goType);

// The value of the last member that reaches `field` (the one Go keeps for a
// field taken whole), or nullptr when none does.
[[nodiscard]] const Value* findField(const Value& obj, std::string_view field);

[[nodiscard]] core::Result<void> getString(const Value& obj, std::string_view field, std::string& out);
[[nodiscard]] core::Result<void> getBool(const Value& obj, std::string_view field, bool& out);
[[nodiscard]] core::Result<void> getInt(const Value& obj, std::string_view field, long long& out);
[[nodiscard]] core::Result<void> getInt(const Value& obj, std::string_view field, int& out);
[[nodiscard]] core::Result<void> getDouble(const Value& obj, std::string_view field, double& out);
// A UUID written as a string (core's Uuid::parse forms); null keeps `out`.
// The members that reach the field are applied in turn, so one that fails
// leaves what an earlier one set.
[[nodiscard]] core::Result<void> getUuid(const Value& obj, std::string_view field, core::Uuid& out);
// A JSON object of strings into a map (a null keeps `out`); the entries are
// added to what `out` holds, a null entry as "".
[[nodiscard]] core::Result<void> getStringMap(const Value& obj, std::string_view field,
                                              std::map<std::string, std::string>& out);
// The same for a map that may be absent: a null makes it absent, an object
// adds to it (starting from empty).
[[nodiscard]] core::Result<void> getStringMap(const Value& obj, std::string_view field,
                                              std::optional<std::map<std::string, std::string>>& out);

}  // namespace vt::json

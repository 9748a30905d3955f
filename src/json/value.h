// The JSON value type of the whole client, and the helpers that build
// objects in the order the platform's (Go-style) encoding writes them.
//
// Values are nlohmann::ordered_json, which keeps insertion order: build a
// record's object in its declared field order; build a map's object with
// `objectFromMap` (or insert keys sorted) so its keys come out sorted by byte
// order. Decoded server documents that must be re-encoded as Go maps go
// through `sortKeysDeep` first.
//
// ordered_json looks keys up by scanning, so nothing here inserts into an
// object through operator[]: wide objects (a release manifest's hashes, a
// large result set) must cost time linear in their size.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace vt::json {

using Value = nlohmann::ordered_json;

// A copy of `v` where every object's keys are sorted by byte order, as a
// Go map holds them: of a key that repeats, the last value.
[[nodiscard]] Value sortKeysDeep(const Value& v);

namespace detail {
// Append a member whose key `obj` does not hold yet, without the scan.
void appendNewMember(Value& obj, std::string key, Value v);
}  // namespace detail

// An object holding the map's entries in byte order of their keys.
template <typename M>
[[nodiscard]] Value objectFromMap(const M& m) {
  Value obj = Value::object();
  std::map<std::string, typename M::mapped_type> sorted(m.begin(), m.end());
  for (const auto& [k, val] : sorted) detail::appendNewMember(obj, k, Value(val));
  return obj;
}

}  // namespace vt::json

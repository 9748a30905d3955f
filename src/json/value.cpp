/*
 * Builds objects in Go map order: appendNewMember appends a member without ordered_json's key
 * scan, and sortKeysDeep rebuilds arrays and every nested object through it with keys in byte
 * order.
 */
#include "json/value.h"

#include <string_view>

namespace vt::json {

void detail::appendNewMember(Value& obj, std::string key, Value v) {
  static_cast<Value::object_t::Container&>(obj.get_ref<Value::object_t&>()).emplace_back(std::move(key), std::move(v));
}

Value sortKeysDeep(const Value& v) {
  if (v.is_array()) {
    Value out = Value::array();
    for (const auto& item : v) out.push_back(sortKeysDeep(item));
    return out;
  }
  if (!v.is_object()) return v;
  std::map<std::string_view, const Value*> sorted;
  // insert_or_assign keeps the last value of a repeated key, so {"b":1,"b":2} becomes {"b":2}.
  for (const auto& [key, item] : v.get_ref<const Value::object_t&>()) sorted.insert_or_assign(key, &item);
  Value out = Value::object();
  for (const auto& [key, item] : sorted) detail::appendNewMember(out, std::string(key), sortKeysDeep(*item));
  return out;
}

}  // namespace vt::json

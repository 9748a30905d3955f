// JSON for the whole client: one encoder that reproduces the platform's
// (Go-style) encoding byte for byte, and lenient decoding helpers.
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
#include <optional>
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

// Parse a free-form document, as Go decodes one into interface{}: one
// member per key (a repeated key keeps its first place and takes the last
// value), "-0" as a negative zero. The error text describes where it failed.
[[nodiscard]] Result<Value> parse(std::string_view text);

// Parse a document that is to be decoded into records with the helpers
// below. Every member of every object stays, in document order, repeated
// keys included, so that the helpers can apply each one as Go applies a
// document to a typed value (the later of two keys wins, two objects for
// one record or map merge). Integer literals stay integers, "-0" too (it is
// 0). Such a value re-encodes with its repeated keys, like the raw bytes it
// came from; a part kept as a free-form map goes through `sortKeysDeep`.
[[nodiscard]] Result<Value> parseRecord(std::string_view text);
// The same for the first value of `text`, as a stream decoder reads a body:
// whatever follows that value is not looked at.
[[nodiscard]] Result<Value> parseFirstRecord(std::string_view text);

// ---- Reading the usual form straight from the text ----------------------
// A cursor for decoders that take a document's usual form from its text
// without building a tree of it. It reads part of JSON only: when a call
// returns false the text is invalid or merely unusual, and the caller hands
// it to parse() or parseRecord() instead. Whatever it accepts, those accept
// and read the same way: strings decode to the same bytes (invalid UTF-8 as
// U+FFFD), integers to the same values ("-0" is 0).
class Cursor {
 public:
  explicit Cursor(std::string_view text) : s_(text) {}

  [[nodiscard]] std::size_t pos() const { return pos_; }
  // The next byte after white space, or 0 at the end.
  [[nodiscard]] char peek() {
    skipSpace();
    return pos_ < s_.size() ? s_[pos_] : '\0';
  }
  // Nothing but white space is left.
  [[nodiscard]] bool atEnd() { return peek() == '\0' && pos_ == s_.size(); }

  // A string without surrogate escapes, decoded into `out` (replaced).
  [[nodiscard]] bool string(std::string& out);
  // An integer of at most 18 digits, without fraction or exponent.
  [[nodiscard]] bool integer(long long& out);
  [[nodiscard]] bool boolean(bool& out);
  [[nodiscard]] bool null();
  // Steps over one value, checked exactly as parse() checks it (any
  // escape, any number it takes), nested at most kMaxSkipDepth deep.
  [[nodiscard]] bool skip();
  static constexpr int kMaxSkipDepth = 200;

  // An object, `member(key)` reading each member's value. The key is a
  // buffer the next key overwrites: compare it before reading the value.
  template <typename Member>
  [[nodiscard]] bool object(Member&& member) {
    if (!eat('{')) return false;
    if (eat('}')) return true;
    do {
      if (peek() != '"' || !string(key_) || !eat(':') || !member(std::string_view(key_))) return false;
    } while (eat(','));
    return eat('}');
  }
  // An array, `element()` reading each element.
  template <typename Element>
  [[nodiscard]] bool array(Element&& element) {
    if (!eat('[')) return false;
    if (eat(']')) return true;
    do {
      if (!element()) return false;
    } while (eat(','));
    return eat(']');
  }

 private:
  bool eat(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  void skipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }
  bool skipValue(int depth);
  bool skipString();
  bool skipNumber();
  bool word(std::string_view w);

  std::string_view s_;
  std::size_t pos_ = 0;
  std::string key_;
};

// ---- Lenient record decoding -------------------------------------------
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
[[nodiscard]] Result<void> forEachField(const Value& obj, std::string_view field, Visit&& visit) {
  if (!obj.is_object()) return {};
  for (const auto& member : obj.get_ref<const Value::object_t&>()) {
    if (!matchesField(member.first, field)) continue;
    if (Result<void> r = visit(member.second); !r) return r;
  }
  return {};
}

// The value of the last member that reaches `field` (the one Go keeps for a
// field taken whole), or nullptr when none does.
[[nodiscard]] const Value* findField(const Value& obj, std::string_view field);

[[nodiscard]] Result<void> getString(const Value& obj, std::string_view field, std::string& out);
[[nodiscard]] Result<void> getBool(const Value& obj, std::string_view field, bool& out);
[[nodiscard]] Result<void> getInt(const Value& obj, std::string_view field, long long& out);
[[nodiscard]] Result<void> getInt(const Value& obj, std::string_view field, int& out);
[[nodiscard]] Result<void> getDouble(const Value& obj, std::string_view field, double& out);
// A JSON object of strings into a map (a null keeps `out`); the entries are
// added to what `out` holds, a null entry as "".
[[nodiscard]] Result<void> getStringMap(const Value& obj, std::string_view field,
                                        std::map<std::string, std::string>& out);
// The same for a map that may be absent: a null makes it absent, an object
// adds to it (starting from empty).
[[nodiscard]] Result<void> getStringMap(const Value& obj, std::string_view field,
                                        std::optional<std::map<std::string, std::string>>& out);

// The JSON kind word Go uses in decode errors: "string", "number", "bool",
// "array", "object", "null".
[[nodiscard]] std::string kindName(const Value& v);

}  // namespace vt::json

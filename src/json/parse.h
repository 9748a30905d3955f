// The strict JSON reader: Go's grammar, its error texts and its handling of
// invalid UTF-8 (kept as U+FFFD, where nlohmann's parse() refuses it).
#pragma once

#include <string_view>

#include "core/error.h"
#include "json/value.h"

namespace vt::json {

// Parse a free-form document, as Go decodes one into interface{}: one
// member per key (a repeated key keeps its first place and takes the last
// value), "-0" as a negative zero. The error text describes where it failed.
[[nodiscard]] core::Result<Value> parse(std::string_view text);

// Parse a document that is to be decoded into records with the helpers of
// json/decode.h. Every member of every object stays, in document order,
// repeated keys included, so that the helpers can apply each one as Go
// applies a document to a typed value (the later of two keys wins, two
// objects for one record or map merge). Integer literals stay integers,
// "-0" too (it is 0). Such a value re-encodes with its repeated keys, like
// the raw bytes it came from; a part kept as a free-form map goes through
// `sortKeysDeep`.
[[nodiscard]] core::Result<Value> parseRecord(std::string_view text);
// The same for the first value of `text`, as a stream decoder reads a body:
// whatever follows that value is not looked at.
[[nodiscard]] core::Result<Value> parseFirstRecord(std::string_view text);

}  // namespace vt::json

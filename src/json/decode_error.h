// The one text of a JSON value that does not fit what it is decoded into,
// worded as the platform's (Go) decoder words it, for every record decoder:
//   json: cannot unmarshal number into Go struct field .name of type string
//   json: cannot unmarshal array into Go value of type update.UpdateManifest
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "json/value.h"

namespace vt::json {

// The JSON kind word Go uses in decode errors: "string", "number", "bool",
// "array", "object", "null".
[[nodiscard]] std::string kindName(const Value& v);

// "json: cannot unmarshal <kind of v> into Go value of type <goType>".
[[nodiscard]] core::Error valueTypeError(const Value& v, std::string_view goType);

// "json: cannot unmarshal <kind of v> into Go struct field <record>.<field>
// of type <goType>"; the record's name is empty for most of ours (".name").
[[nodiscard]] core::Error fieldTypeError(const Value& v, std::string_view field, std::string_view goType,
                                         std::string_view record = {});

// A number that does not fit, named with its literal ("number 80.9",
// "number 1e999"): as a field of an integer type, and as a whole value.
[[nodiscard]] core::Error fieldNumberError(const Value& number, std::string_view field, std::string_view goType);
[[nodiscard]] core::Error numberRangeError(std::string_view literal, std::string_view goType);

}  // namespace vt::json

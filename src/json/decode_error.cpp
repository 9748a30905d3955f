/*
 * Builds the unmarshal error messages the decoders return, in the wording of Go's JSON decoder.
 * kindName turns a value's JSON type into the word Go uses for it. valueError shapes a message
 * about a whole value, and fieldError one about a field within a record. fieldNumberError and
 * numberRangeError put the offending number itself into the kind slot.
 */
#include "json/decode_error.h"

#include "json/encode.h"

namespace vt::json {

namespace {

core::Error valueError(std::string_view kind, std::string_view goType) {
  std::string text = "json: cannot unmarshal ";
  text.append(kind).append(" into Go value of type ").append(goType);
  return core::Error(std::move(text));
}

core::Error fieldError(std::string_view kind, std::string_view field, std::string_view goType,
                       std::string_view record) {
  std::string text = "json: cannot unmarshal ";
  // With an empty record the message reads "Go struct field .name", the form shown in the header's
  // example.
  text.append(kind).append(" into Go struct field ").append(record).append(".").append(field);
  text.append(" of type ").append(goType);
  return core::Error(std::move(text));
}

}  // namespace

std::string kindName(const Value& v) {
  switch (v.type()) {
    case Value::value_t::string: return "string";
    case Value::value_t::boolean: return "bool";
    case Value::value_t::array: return "array";
    case Value::value_t::object: return "object";
    case Value::value_t::null: return "null";
    // Every other type, including the integer, unsigned and float number types, is reported as
    // "number".
    default: return "number";
  }
}

core::Error valueTypeError(const Value& v, std::string_view goType) { return valueError(kindName(v), goType); }

core::Error fieldTypeError(const Value& v, std::string_view field, std::string_view goType, std::string_view record) {
  return fieldError(kindName(v), field, goType, record);
}

core::Error fieldNumberError(const Value& number, std::string_view field, std::string_view goType) {
  // The message names the value as encode() writes it, and since the record is empty the field
  // appears as ".field".
  return fieldError("number " + encode(number), field, goType, {});
}

core::Error numberRangeError(std::string_view literal, std::string_view goType) {
  // This variant takes the literal text for a number that has no stored value to encode.
  return valueError("number " + std::string(literal), goType);
}

}  // namespace vt::json

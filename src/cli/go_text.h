// Texts and value conversions that the parser's messages must reproduce
// byte for byte: Go's quoting and its strconv number and boolean syntax.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vt::cli {

// A double-quoted literal with Go's escapes (the "%q" of the messages).
[[nodiscard]] std::string goQuote(std::string_view s);
// A list of words as "%#q" renders it: [`a` `b`] (back quotes when possible).
[[nodiscard]] std::string goQuoteList(const std::vector<std::string>& words);

// An integer in Go's base-prefixed syntax (0x, 0o, 0b, leading 0 for octal,
// "_" between digits), 64-bit. The error is strconv's:
// strconv.ParseInt: parsing "abc": invalid syntax / value out of range
[[nodiscard]] core::Result<std::int64_t> parseGoInt(std::string_view s);
// 1 t T TRUE true True / 0 f F FALSE false False, else
// strconv.ParseBool: parsing "x": invalid syntax
[[nodiscard]] core::Result<bool> parseGoBool(std::string_view s);

// `text` with every `from` replaced by `to`.
[[nodiscard]] std::string replaceAll(std::string text, std::string_view from, std::string_view to);

}  // namespace vt::cli

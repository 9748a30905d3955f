// UTF-8 text helpers with Unicode semantics (utf8proc).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::core {

// One code point decoded the way Go's utf8.DecodeRuneInString does: an
// invalid or truncated sequence, a surrogate or an overlong form yields
// U+FFFD with size 1; an empty input yields U+FFFD with size 0.
struct DecodedRune {
  char32_t rune;
  std::size_t size;
};
[[nodiscard]] DecodedRune decodeRune(std::string_view s);
inline constexpr char32_t kReplacementChar = 0xFFFD;
// Append `r` encoded as UTF-8 (invalid code points as U+FFFD).
void appendRune(std::string& out, char32_t r);
// Unicode white space as Go's unicode.IsSpace sees it.
[[nodiscard]] bool isSpace(char32_t r);

// Printable as Go's unicode.IsPrint sees it: letters, marks, numbers,
// punctuation, symbols and the ASCII space.
[[nodiscard]] bool isPrint(char32_t r);
// `s` as a double-quoted Go string literal (strconv.Quote): printable text
// as is, \a \b \f \n \r \t \v \\ \" escapes, other bytes as \xNN,
// other code points as \uNNNN or \UNNNNNNNN.
[[nodiscard]] std::string quoteGo(std::string_view s);

// Number of code points (invalid bytes count one each).
[[nodiscard]] std::size_t codePointCount(std::string_view s);
// `s` padded with spaces on the right to `width` code points (never cut):
// the "%-12s" of the texts.
[[nodiscard]] std::string padRight(std::string_view s, std::size_t width);
// Trim Unicode white space at both ends.
[[nodiscard]] std::string_view trimSpace(std::string_view s);
// Split at runs of Unicode white space, dropping empty fields.
[[nodiscard]] std::vector<std::string> fields(std::string_view s);
// Per-code-point Unicode lower case / upper case.
[[nodiscard]] std::string toLower(std::string_view s);
[[nodiscard]] std::string toUpper(std::string_view s);
// Equal under Unicode simple case folding ("K" equals the Kelvin sign).
[[nodiscard]] bool equalFold(std::string_view a, std::string_view b);
// Valid UTF-8 throughout?
[[nodiscard]] bool validUtf8(std::string_view s);
// A decimal integer: optional sign, ASCII digits only, 64-bit range.
[[nodiscard]] std::optional<long long> parseDecimal(std::string_view s);
// The longest leading run of an optional sign and digits ("12abc" -> 12).
[[nodiscard]] std::optional<long long> parseLeadingInt(std::string_view s);

}  // namespace vt::core

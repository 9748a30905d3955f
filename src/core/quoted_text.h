// Text that a server or the AI service wrote, quoted inside one of vt's own
// messages or log lines ("upload failed (HTTP 500): <body>", "[llm]
// suggestion: <reply>"). Such text can be of any length; a message that
// quotes it stays a line a person can read, so the quote is cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vt::core {

// The most bytes of foreign text one message quotes.
inline constexpr std::size_t kQuotedTextLimit = 4096;
// What follows a quote that was cut.
inline constexpr std::string_view kQuoteCutMark = "... (truncated)";

// `text` unchanged when it has at most `limit` bytes; otherwise its first
// bytes up to `limit`, cut where no UTF-8 sequence is split, followed by
// kQuoteCutMark. (An answer body is read up to a bound far above `limit`,
// so a body cut there is marked too.)
[[nodiscard]] std::string quotedText(std::string_view text, std::size_t limit = kQuotedTextLimit);

}  // namespace vt::core

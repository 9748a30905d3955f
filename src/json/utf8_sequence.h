// How a decoded JSON string keeps the raw UTF-8 it holds, shared by the
// parser and the cursor so that both decode a string to the same bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/utf8.h"

namespace vt::json::detail {

// The UTF-8 sequence `rest` starts with, as a decoded string keeps it: a
// valid one as it is, a bad byte as U+FFFD. The bytes it took.
inline std::size_t appendSequence(std::string& out, std::string_view rest) {
  core::DecodedRune d = core::decodeRune(rest);
  if (d.rune == core::kReplacementChar && d.size == 1) {
    core::appendRune(out, core::kReplacementChar);
  } else {
    out.append(rest.substr(0, d.size));
  }
  return d.size;
}

}  // namespace vt::json::detail

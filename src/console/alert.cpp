/*
 * Splits warning text into box rows by bytes, preferring a break at a late space in each 60-byte
 * window; every row and the remaining text are trimmed.
 */
#include "console/alert.h"

#include "core/utf8.h"

namespace vt::console {

namespace {
constexpr std::size_t kRowBytes = 60;
constexpr std::size_t kEarliestBreak = 41;
}  // namespace

std::vector<std::string> wrapAlertText(std::string_view text) {
  std::vector<std::string> rows;
  std::string_view rest = text;
  while (rest.size() > kRowBytes) {
    std::size_t space = rest.substr(0, kRowBytes).rfind(' ');
    // E.g. 70 bytes with the last early space at index 50: the row is bytes 0–49, and the rest is
    // trimmed from 50. A space at 30 is too early, so the cut falls at 60.
    std::size_t cut = (space != std::string_view::npos && space >= kEarliestBreak) ? space : kRowBytes;
    rows.emplace_back(core::trimSpace(rest.substr(0, cut)));
    rest = core::trimSpace(rest.substr(cut));
  }
  // The leftover is at most 60 bytes; empty input yields no rows.
  if (!rest.empty()) rows.emplace_back(rest);
  return rows;
}

}  // namespace vt::console

/*
 * Suggests child commands for a mistyped word. Each available child of the parent, in
 * sortedChildren order, is offered when its lowercased name is within two byte edits of the
 * lowercased word or starts with it; the distance is a Levenshtein table kept in one row.
 */
#include <algorithm>
#include <numeric>

#include "cli/command.h"
#include "core/utf8.h"

namespace vt::cli {

namespace {

constexpr std::size_t kSuggestionDistance = 2;

// Levenshtein distance over bytes.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), 0);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

}  // namespace

std::vector<std::string> suggestionsFor(const Command& parent, std::string_view typed) {
  std::vector<std::string> out;
  std::string want = core::toLower(typed);
  for (const Command* c : parent.sortedChildren()) {
    if (!c->isAvailable()) continue;
    std::string name = core::toLower(c->name());
    // An empty word matches every available child by prefix; "dploy" is one edit from "deploy".
    if (editDistance(want, name) <= kSuggestionDistance || name.starts_with(want)) out.push_back(c->name());
  }
  return out;
}

}  // namespace vt::cli

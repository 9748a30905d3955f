// The scanner tests' project directory and the short form of a finding.
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

#include "project_fixture.h"
#include "scanner/finding.h"

namespace vt::scanner::testing {

using vt::testing::ProjectDir;

// "ID SEVERITY Title", with " @line" when the finding has a line: the shape
// the fixture tables compare.
inline std::string brief(const Finding& f) {
  std::string s = fmt::format("{} {} {}", f.id, severityName(f.severity), f.title);
  if (f.line != 0) s += fmt::format(" @{}", f.line);
  return s;
}

template <typename Findings>
std::vector<std::string> briefs(const Findings& findings) {
  std::vector<std::string> out;
  for (const Finding& f : findings) out.push_back(brief(f));
  return out;
}

}  // namespace vt::scanner::testing

// The words that name a kind of resource on the command line (list,
// delete, and their completion).
#pragma once

#include <string_view>

namespace vt::commands {

enum class Kind { App, Project, Integration, Unknown };

// The resource kind a lower-case word names, singular or plural.
[[nodiscard]] inline Kind kindOf(std::string_view word) {
  if (word == "app" || word == "apps") return Kind::App;
  if (word == "project" || word == "projects") return Kind::Project;
  if (word == "integration" || word == "integrations") return Kind::Integration;
  return Kind::Unknown;
}

}  // namespace vt::commands

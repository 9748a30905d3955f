// The recipe templates: one fixed text per project type, filled from the
// detection and, for a few choices (lock files, content folder, build
// tool), from what the project directory holds. Pure apart from those file
// checks; nothing is written here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "detect/detection.h"

namespace vt::buildpack {

using Dir = std::filesystem::path;
using detect::Detection;

[[nodiscard]] std::string genericRecipe();
// Node (single or two stages), or the Next.js standalone recipe when the
// detection's framework is "Next.js".
[[nodiscard]] std::string nodeRecipe(const Dir& dir, const Detection& d);
// The Next.js standalone recipe with the given package manager.
[[nodiscard]] std::string nextRecipe(const Dir& dir, const Detection& d, std::string_view pm);
[[nodiscard]] std::string pythonRecipe(const Detection& d);
[[nodiscard]] std::string goRecipe(const Detection& d);
[[nodiscard]] std::string rustRecipe(const Detection& d);
[[nodiscard]] std::string staticRecipe(const Dir& dir);
[[nodiscard]] std::string rubyRecipe(const Detection& d);
[[nodiscard]] std::string phpRecipe(const Detection& d);
[[nodiscard]] std::string javaRecipe(const Dir& dir, const Detection& d);
[[nodiscard]] std::string elixirRecipe(const Detection& d);
[[nodiscard]] std::string bunRecipe(const Detection& d);
[[nodiscard]] std::string denoRecipe(const Detection& d);

// `command` as the body of a JSON string, so a command holding quotes or
// backslashes still yields a valid exec-form CMD line.
[[nodiscard]] std::string jsonStringBody(std::string_view command);

}  // namespace vt::buildpack

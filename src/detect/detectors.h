// The small detectors both detection stages share. Each looks at marker
// files in `dir` and returns a text, empty when nothing applies; a file that
// cannot be read counts as empty text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vt::detect {

using Dir = std::filesystem::path;

[[nodiscard]] std::string nodeFramework(const Dir& dir);
[[nodiscard]] std::string pythonFramework(const Dir& dir);
[[nodiscard]] std::string rubyFramework(const Dir& dir);
[[nodiscard]] std::string phpFramework(const Dir& dir);
[[nodiscard]] std::string elixirFramework(const Dir& dir);

// "pnpm", "yarn", "bun" by lock file, else "npm".
[[nodiscard]] std::string nodePackageManager(const Dir& dir);
// "uv", "poetry", "pipenv", "pdm" by lock file, else "pip".
[[nodiscard]] std::string pythonPackageManager(const Dir& dir);

// `pm` + " run " + the first build-like script name (build:prod first, build
// last) that package.json's "scripts" defines; "" when it defines none.
[[nodiscard]] std::string nodeBuildCommand(const Dir& dir, std::string_view pm);
// `pm` + " run " + the first start-like name found quoted anywhere in
// package.json; `pm` + " run start" when none is found.
[[nodiscard]] std::string nodeStartCommand(const Dir& dir, std::string_view pm);
// The install command for a Node package manager.
[[nodiscard]] std::string nodeInstallCommand(std::string_view pm);
[[nodiscard]] std::string pythonStartCommand(const Dir& dir);
[[nodiscard]] std::string pythonInstallCommand(const Dir& dir);
[[nodiscard]] std::string javaBuildCommand(const Dir& dir);
// The Ruby start command for a framework ("Rails" or other).
[[nodiscard]] std::string rubyStartCommand(std::string_view framework);

[[nodiscard]] std::string nodeVersion(const Dir& dir);
[[nodiscard]] std::string pythonVersion(const Dir& dir);
[[nodiscard]] std::string goVersion(const Dir& dir);

}  // namespace vt::detect

// Project detection: what kind of project a directory holds, decided from
// its marker files alone. Detection never runs anything, never reaches the
// network and never fails; what it cannot recognise is "unknown".
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace vt::detect {

// A project kind; one of the values in `types` below (the wizard and the
// recipe generator also accept other texts, which count as unknown).
using ProjectType = std::string;

namespace types {
inline constexpr std::string_view Dockerfile = "dockerfile";
inline constexpr std::string_view Go = "go";
inline constexpr std::string_view Rust = "rust";
inline constexpr std::string_view Ruby = "ruby";
inline constexpr std::string_view Python = "python";
inline constexpr std::string_view PHP = "php";
inline constexpr std::string_view Java = "java";
inline constexpr std::string_view Elixir = "elixir";
inline constexpr std::string_view NextJS = "nextjs";
inline constexpr std::string_view Deno = "deno";
inline constexpr std::string_view Bun = "bun";
inline constexpr std::string_view NodeJS = "nodejs";
inline constexpr std::string_view Static = "static";
inline constexpr std::string_view Unknown = "unknown";
}  // namespace types

struct Detection {
  ProjectType type;
  std::string displayName;
  std::string framework;
  int port = 0;
  std::string startCommand;
  std::string buildCommand;
  std::string installCommand;
  std::string nodeVersion;
  std::string pythonVersion;
  std::string goVersion;
  std::string packageManager;
  std::vector<std::string> envVars;  // never filled by detection

  bool operator==(const Detection&) const = default;
};

// The record as a JSON object, keys in field order ("type", "displayName",
// ...); an empty variable list is written as null, as it is never set.
[[nodiscard]] json::Value toJSON(const Detection& d);

// Detects the project in `dir` (an absolute path): an existing Dockerfile,
// else the first runtime matcher, else the manual marker-file chain.
[[nodiscard]] Detection Analyze(const std::filesystem::path& dir);
// Analyze with the Deno fallback's search of the whole tree answered by
// `denoSearch`, called at most once and only when that search is due.
[[nodiscard]] Detection Analyze(const std::filesystem::path& dir, const std::function<bool()>& denoSearch);

// What detection reports for a project built from a Dockerfile of its own.
[[nodiscard]] Detection existingDockerfile();

// The manual marker-file chain on its own (package.json first ... index.html).
[[nodiscard]] Detection manualDetect(const std::filesystem::path& dir);

}  // namespace vt::detect

// Writing a build recipe into a project that has none, and hardening its
// .dockerignore. An existing Dockerfile is never overwritten.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "buildpack/generated_build.h"
#include "core/error.h"
#include "detect/detection.h"

namespace vt::buildpack {

// The recipe for the detection's type (detection absent: Analyze(dir)
// first). Writes nothing except, for a Node project without one, a
// .dockerignore. Never fails today; the error path is kept for callers.
[[nodiscard]] core::Result<GeneratedBuild> Generate(const std::filesystem::path& dir,
                                                    const std::optional<detect::Detection>& detection);

// Generates and, when the project has no Dockerfile (or the detection says
// it has one), writes dir/Dockerfile (mode 0644) and hardens .dockerignore.
// The result's `dockerfile` is "Dockerfile". Error: "failed to write
// Dockerfile: <cause>".
[[nodiscard]] core::Result<GeneratedBuild> WriteDockerfile(const std::filesystem::path& dir,
                                                           const std::optional<detect::Detection>& detection);

// What WriteDockerfile would do to `dir`, worked out without writing
// anything: the same decisions, and the texts it would leave behind.
struct RecipePlan {
  GeneratedBuild build;  // what WriteDockerfile would return
  // The recipe it would write to dir/Dockerfile; absent when the project's
  // own is used.
  std::optional<std::string> dockerfile;
  // The whole of dir/.dockerignore afterwards; absent when it stays as it is
  // (also when what is there cannot be read as a project file: it is left
  // alone). Its first dockerignoreKept bytes are what the file holds now.
  std::optional<std::string> dockerignore;
  std::size_t dockerignoreKept = 0;
  bool createsNodeDockerignore = false;  // the Node starter file comes first
  bool hardens = false;                  // enforceSecureDockerignore runs
};

// The plan WriteDockerfile carries out (detection absent: Analyze(dir)
// first). Reads the project, writes nothing. Never fails today.
[[nodiscard]] core::Result<RecipePlan> PlanDockerfile(const std::filesystem::path& dir,
                                                      const std::optional<detect::Detection>& detection);

// Carries out `plan`, made by PlanDockerfile for `dir`: the Node starter
// .dockerignore, the recipe (mode 0644) and the hardening. The result is
// the plan's `build`. Error: "failed to write Dockerfile: <cause>".
[[nodiscard]] core::Result<GeneratedBuild> ApplyRecipePlan(const std::filesystem::path& dir, const RecipePlan& plan);

// Appends the protective patterns dir/.dockerignore lacks (".env", "*.env",
// ".git", "*.pem", "*.key", each missing when not a substring of the file),
// creating it with mode 0644 if needed. Silent on any failure; an entry that
// cannot be read as a project file (a link out, a FIFO) is left alone.
void enforceSecureDockerignore(const std::filesystem::path& dir);

// What enforceSecureDockerignore appends to a file holding `old`: the
// missing patterns one per line, after a line feed when `old` does not end
// with one; empty when nothing is missing.
[[nodiscard]] std::string secureDockerignoreAddition(std::string_view old);

}  // namespace vt::buildpack

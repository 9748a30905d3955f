// Writing a build recipe into a project that has none, and hardening its
// .dockerignore. An existing Dockerfile is never overwritten.
#pragma once

#include <filesystem>
#include <optional>

#include "buildpack/generated_build.h"
#include "core/error.h"
#include "detect/detection.h"

namespace vt::buildpack {

// The recipe for the detection's type (detection absent: Analyze(dir)
// first). Writes nothing except, for a Node project without one, a
// .dockerignore. Never fails today; the error path is kept for callers.
[[nodiscard]] Result<GeneratedBuild> Generate(const std::filesystem::path& dir,
                                              const std::optional<detect::Detection>& detection);

// Generates and, when the project has no Dockerfile (or the detection says
// it has one), writes dir/Dockerfile (mode 0644) and hardens .dockerignore.
// The result's `dockerfile` is "Dockerfile". Error: "failed to write
// Dockerfile: <cause>".
[[nodiscard]] Result<GeneratedBuild> WriteDockerfile(const std::filesystem::path& dir,
                                                     const std::optional<detect::Detection>& detection);

// Appends the protective patterns dir/.dockerignore lacks (".env", "*.env",
// ".git", "*.pem", "*.key", each missing when not a substring of the file),
// creating it with mode 0644 if needed. Silent on any failure.
void enforceSecureDockerignore(const std::filesystem::path& dir);

}  // namespace vt::buildpack

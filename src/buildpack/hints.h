// AI refinement of a detection: when a detection is worth refining and an
// AI key is given, the project is described to the chat model and its
// suggestions fill the gaps (a default port, empty commands) of a copy.
// Strictly optional: every failure leaves the detection as it was.
//
// This is the hook the fresh-record path of the .vt.json reader and the
// deploy command call: EnhanceDetection(dir, Analyze(dir), key).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "detect/detection.h"
#include "llm/chat.h"
#include "llm/hints.h"

namespace vt::buildpack {

// Whether the detection is worth sending (false for an absent one).
[[nodiscard]] bool needsEnhancement(const std::optional<detect::Detection>& detection);

// One of the key project-file names, ignoring letter case.
[[nodiscard]] bool isConfigFile(std::string_view name);

// The text of the project file `name` in `dir` (core/project_files: no
// link out of the project, regular files only) cut to `limit` bytes with
// "\n... (truncated)" appended when longer; "" when it cannot be read.
[[nodiscard]] std::string readFileMax(const std::filesystem::path& dir, std::string_view name, std::size_t limit);

// What the model is told: type, framework, package manager, the key files
// at the top of `dir` in name order, and the excerpts for the type.
[[nodiscard]] llm::ProjectContext BuildProjectContext(const std::filesystem::path& dir,
                                                      const detect::Detection& detection);

// A copy of `detection` with the hint merged: its port replaces a default
// 8080, its commands fill empty ones. The base image is ignored.
[[nodiscard]] detect::Detection mergeHint(const detect::Detection& detection, const llm::DockerfileHint& hint);

// The refined detection, or `detection` itself when there is no key, it
// needs no refinement, or the exchange fails (logged as "[llm] enhancement
// failed (non-fatal): ..."). An explanation is logged as "[llm]
// suggestion: ...". `client` defaults to the configured endpoint with the
// 30-second limit.
[[nodiscard]] detect::Detection EnhanceDetection(const std::filesystem::path& dir, const detect::Detection& detection,
                                                 std::string_view aiKey);
[[nodiscard]] detect::Detection EnhanceDetection(const std::filesystem::path& dir, const detect::Detection& detection,
                                                 const llm::Client& client);

// The dated log line written to standard error ("2006/01/02 15:04:05 text").
[[nodiscard]] std::string datedLogLine(std::string_view text);

}  // namespace vt::buildpack

// The heuristic secret detector: ARG and ENV instructions of a Dockerfile
// whose name sounds secret and whose value looks like a real credential
// rather than a placeholder. Messages name the line, never the value.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/project_files.h"

namespace vt::scanner {

// One message "line N: ENV NAME=<redacted>" per hit, in line order; empty
// when the file cannot be opened (through the project reader: the file's
// directory is the project). Only the first name=value of a line counts.
[[nodiscard]] std::vector<std::string> ScanDockerfileSecrets(const std::filesystem::path& path);
// The same for the Dockerfile of a project.
[[nodiscard]] std::vector<std::string> ScanDockerfileSecrets(const core::ProjectFiles& files);
// The same for a recipe held in memory.
[[nodiscard]] std::vector<std::string> ScanDockerfileSecretsInText(std::string text);

// True when the upper-cased name contains a secret-sounding word (KEY,
// SECRET, TOKEN, AUTH, ...), so MONKEY and AUTHOR count too.
[[nodiscard]] bool isSecretKey(std::string_view name);

// True for a value longer than 7 bytes that looks like key material (long
// base64 or token-like runs, well-known key prefixes) and is neither a
// variable reference nor an obvious placeholder.
[[nodiscard]] bool looksLikeSecretValue(std::string_view value);

}  // namespace vt::scanner

// The AI secret detector: the beginnings of the project's source and
// configuration files go to the platform's chat-completions endpoint, which
// answers with one line per hard-coded secret it sees. Any failure means
// "nothing found"; the AI key travels only in the Authorization header.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/project_tree.h"

namespace vt::scanner {

inline constexpr std::size_t kSnippetBytes = 8192;
inline constexpr std::chrono::seconds kSecretScanTimeout{60};
inline constexpr std::string_view kSecretScanModel = "DeepSeek-V3-0324";

// Relative path ("/"-separated) to the first 8192 bytes of every non-empty
// source or configuration file (by extension, lower-cased) below `dir`.
// Hidden directories, node_modules and vendor below `dir` are not entered;
// `dir` itself is, whatever its name. Only regular files are
// read (through the project reader); symbolic links and unreadable entries
// are skipped. Files that hold credentials by name, in any letter case
// (holdsCredentials of scanner/sensitive_files.h), are never read.
[[nodiscard]] std::map<std::string, std::string> collectSnippets(const std::filesystem::path& dir);
// The same from a walk of the project that is already at hand.
[[nodiscard]] std::map<std::string, std::string> collectSnippets(const core::ProjectTree& tree);

// True when the file name's extension (from its last ".") is one of the
// examined source extensions, ignoring case.
[[nodiscard]] bool isSourceFileName(std::string_view name);

// The user message asking the model to list the secrets in `snippets`.
[[nodiscard]] std::string buildSecretScanPrompt(const std::map<std::string, std::string>& snippets);

// The system message of the secret scan.
[[nodiscard]] std::string_view secretScanSystemPrompt();

// The model's reply content turned into its list of findings: an optional
// Markdown fence is removed and the rest must be a JSON array of strings,
// otherwise the list is empty.
[[nodiscard]] std::vector<std::string> parseSecretScanReply(std::string_view content);

// One request with a 60-second limit to the AI endpoint; the findings the
// model reports, or an empty list when there is nothing to send or anything
// goes wrong. Never fails.
[[nodiscard]] std::vector<std::string> ScanSourceSecrets(const std::filesystem::path& dir, std::string_view aiKey);
// The same for snippets already collected.
[[nodiscard]] std::vector<std::string> ScanSourceSecrets(const std::map<std::string, std::string>& snippets,
                                                         std::string_view aiKey);

}  // namespace vt::scanner

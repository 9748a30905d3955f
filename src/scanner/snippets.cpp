// What the AI secret detector gets to see, and how it is asked.
#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/native_files.h"
#include "core/project_files.h"
#include "core/utf8.h"
#include "scanner/sensitive_files.h"
#include "scanner/source_secrets.h"

namespace vt::scanner {
namespace {

// Compared against the lower-cased text from the last dot, so every entry must stay lower-case
// with its leading dot. ".env" qualifies here, but such files are excluded later by
// holdsCredentials.
constexpr std::array<std::string_view, 25> kSourceExtensions{
    ".go", ".js", ".ts",  ".jsx",  ".tsx", ".py",   ".rb",   ".php", ".java", ".kt",  ".rs",   ".cs",    ".cpp",
    ".c",  ".h",  ".env", ".yaml", ".yml", ".toml", ".json", ".sh",  ".bash", ".zsh", ".conf", ".config"};

constexpr std::string_view kSystemPrompt =
    "You are a security expert specializing in secret detection. \n"
    "Analyze source code snippets for hardcoded secrets, API keys, passwords, tokens, \n"
    "or credentials. For each finding, respond with a brief one-line description including \n"
    "the filename and what was found. Respond ONLY with a JSON array of strings (findings). \n"
    "If no secrets are found, respond with an empty array []. Do NOT include any explanation outside the JSON.";

// Dependency folders and hidden directories would only bloat the request.
bool skippedDirectory(std::string_view name) {
  // Applied only below the root, so a project folder named ".app" is still scanned.
  return name.starts_with('.') || name == "node_modules" || name == "vendor";
}

}  // namespace

bool isSourceFileName(std::string_view name) {
  // The last dot decides: "config.prod.yaml" gives ".yaml", and ".bashrc" gives ".bashrc", which
  // is not listed. A name without a dot is never source.
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext = core::toLower(name.substr(dot));
  for (std::string_view known : kSourceExtensions) {
    if (ext == known) return true;
  }
  return false;
}

std::map<std::string, std::string> collectSnippets(const std::filesystem::path& dir) {
  return collectSnippets(core::ProjectTree::walk(dir, core::ProjectTree::GitDirectories::skip));
}

std::map<std::string, std::string> collectSnippets(const core::ProjectTree& tree) {
  std::map<std::string, std::string> snippets;
  const core::ProjectFiles files(tree.root());
  // A directory is entered only when the visitor returns true for it. Every other entry returns
  // true so the walk continues.
  tree.visit([&](std::size_t, const core::TreeEntry& e) {
    // The project itself is scanned whatever its folder is called.
    if (e.isRoot()) return true;
    if (e.isDirectory()) return !skippedDirectory(e.name());
    if (e.kind != core::native::FileKind::regular || !isSourceFileName(e.name())) return true;
    // Checked after the extension test, so credential files such as ".env" or "prod.env" are never
    // opened even though their extension qualifies.
    if (holdsCredentials(e.name())) return true;
    // At most kSnippetBytes are read. Unreadable files and empty heads are left out.
    auto head = files.readHead(e.path, kSnippetBytes);
    // The map keeps paths sorted, so the prompt lists the files in path order.
    if (head && !head->bytes.empty()) snippets.emplace(e.path, std::move(head->bytes));
    return true;
  });
  return snippets;
}

std::string buildSecretScanPrompt(const std::map<std::string, std::string>& snippets) {
  std::string prompt =
      "Scan the following source files for hardcoded secrets, API keys, tokens, passwords, or credentials:\n\n";
  for (const auto& [path, text] : snippets) {
    // Each file appears under a "=== path ===" header followed by its raw snippet text.
    prompt += fmt::format("=== {} ===\n{}\n\n", path, text);
  }
  prompt +=
      "Return a JSON array of findings. Each finding should be a single string like: \"filename.js: hardcoded API "
      "key found (line ~N)\". Return [] if no secrets found.";
  return prompt;
}

std::string_view secretScanSystemPrompt() { return kSystemPrompt; }

}  // namespace vt::scanner

/*
 * Collects what a hint request needs to know about a project, and decides when to make one.
 * needsEnhancement judges whether a detection looks incomplete. BuildProjectContext copies the
 * detection's language, framework and package manager into an llm::ProjectContext, adds the known
 * config files found directly in the directory, and adds a capped head of the one manifest that
 * fits the detected type. mergeHint folds a returned llm::DockerfileHint back into the detection,
 * filling only gaps.
 */
#include <algorithm>
#include <array>
#include <system_error>

#include "buildpack/hints.h"
#include "core/native_files.h"
#include "core/project_files.h"
#include "core/utf8.h"
#include "detect/fs.h"

namespace vt::buildpack {

namespace fs = std::filesystem;
using detect::Detection;
namespace types = detect::types;

namespace {

// Names are matched by isConfigFile ignoring letter case. An entry added beyond 44 fails to
// compile until the size is raised.
constexpr std::array<std::string_view, 44> kConfigFiles = {
    "package.json",
    "package-lock.json",
    "yarn.lock",
    "pnpm-lock.yaml",
    "bun.lockb",
    "requirements.txt",
    "pyproject.toml",
    "Pipfile",
    "Pipfile.lock",
    "setup.py",
    "setup.cfg",
    "composer.json",
    "composer.lock",
    "go.mod",
    "go.sum",
    "Gemfile",
    "Gemfile.lock",
    "Cargo.toml",
    "Cargo.lock",
    "mix.exs",
    "mix.lock",
    "pom.xml",
    "build.gradle",
    "build.gradle.kts",
    "Dockerfile",
    ".dockerignore",
    ".env",
    ".env.example",
    "next.config.js",
    "next.config.ts",
    "next.config.mjs",
    "nuxt.config.js",
    "nuxt.config.ts",
    "svelte.config.js",
    "vite.config.js",
    "vite.config.ts",
    "astro.config.mjs",
    "astro.config.js",
    "remix.config.js",
    "remix.config.ts",
    "tsconfig.json",
    "jsconfig.json",
    "nginx.conf",
    "Caddyfile",
};

// Looks only at the entries directly in dir, never in subdirectories, and keeps them in listing
// order.
std::vector<std::string> keyFiles(const fs::path& dir) {
  const std::string dirText = core::native::textOfPath(dir);
  auto listed = core::native::listDirectory(dirText);
  // A directory that cannot be listed gives no names, not an error.
  if (!listed) return {};
  std::vector<std::string> names;
  for (std::string& name : *listed) {
    // The entry's own type: a symlink to a directory is not a directory here.
    core::native::FileInfo info;
    // Only an entry confirmed to be a directory is skipped; if lstatPath fails, the entry is still
    // kept when its name matches.
    if (core::native::lstatPath(dirText + "/" + name, info) && info.kind == core::native::FileKind::directory) continue;
    if (isConfigFile(name)) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

// No detection means nothing to improve. Example: a NodeJS detection with framework "Next.js", a
// start command and port 3000 returns true via the NodeJS rule; with framework "Express" and port
// 3000 it returns false.
bool needsEnhancement(const std::optional<Detection>& detection) {
  if (!detection) return false;
  const Detection& d = *detection;
  const bool hasFramework = !d.framework.empty();
  // Port 8080 is the value mergeHint lets a hint replace, so a known type still on it is treated
  // as needing a hint.
  if (d.port == 8080 && d.type != types::Unknown && d.type != types::Dockerfile) return true;
  if (hasFramework && d.startCommand.empty()) return true;
  if (d.type == types::NodeJS && hasFramework && d.framework != "Express" && d.framework != "Fastify") return true;
  if (d.type == types::Python && !hasFramework) return true;
  return d.type == types::PHP && hasFramework;
}

bool isConfigFile(std::string_view name) {
  return std::any_of(kConfigFiles.begin(), kConfigFiles.end(),
                     [&](std::string_view known) { return core::equalFold(name, known); });
}

// An empty string comes back both when readHead fails and when the file is empty, so callers
// cannot tell the two apart.
std::string readFileMax(const fs::path& dir, std::string_view name, std::size_t limit) {
  auto head = core::ProjectFiles(dir).readHead(name, limit);
  if (!head) return {};
  // The 16-character marker makes a truncated result longer than limit.
  if (head->more) head->bytes += "\n... (truncated)";
  return std::move(head->bytes);
}

// At most one manifest is read, chosen by type; NodeJS, NextJS and Bun all send package.json. Any
// other type leaves every manifest field at its default.
llm::ProjectContext BuildProjectContext(const fs::path& dir, const Detection& d) {
  llm::ProjectContext ctx;
  ctx.language = d.type;
  ctx.framework = d.framework;
  ctx.packageManager = d.packageManager;
  ctx.files = keyFiles(dir);
  if (d.type == types::NodeJS || d.type == types::NextJS || d.type == types::Bun) {
    ctx.packageJSON = readFileMax(dir, "package.json", 2000);
  } else if (d.type == types::Python) {
    ctx.requirements = readFileMax(dir, "requirements.txt", 1000);
    // Both files share the requirements field, so a non-empty pyproject.toml wins over
    // requirements.txt.
    if (std::string pyproject = readFileMax(dir, "pyproject.toml", 1000); !pyproject.empty()) {
      ctx.requirements = std::move(pyproject);
    }
  } else if (d.type == types::PHP) {
    ctx.composerJSON = readFileMax(dir, "composer.json", 2000);
  } else if (d.type == types::Go) {
    ctx.goMod = readFileMax(dir, "go.mod", 500);
  } else if (d.type == types::Ruby) {
    ctx.gemfile = readFileMax(dir, "Gemfile", 1000);
  }
  return ctx;
}

// The hint only fills gaps. Example: a detection on port 8080 with a hint of 3000 becomes 3000; a
// detection on 5000 stays on 5000. A hint port of 0 or below is ignored, and commands the
// detection already has are kept.
Detection mergeHint(const Detection& detection, const llm::DockerfileHint& hint) {
  Detection out = detection;
  if (hint.port && *hint.port > 0 && detection.port == 8080) out.port = *hint.port;
  if (!hint.startCommand.empty() && detection.startCommand.empty()) out.startCommand = hint.startCommand;
  if (!hint.buildCommand.empty() && detection.buildCommand.empty()) out.buildCommand = hint.buildCommand;
  return out;
}

}  // namespace vt::buildpack

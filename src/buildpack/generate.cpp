#include "buildpack/generate.h"

#include <unistd.h>

#include <functional>
#include <map>
#include <system_error>

#include "buildpack/recipes.h"
#include "core/files.h"
#include "core/native_files.h"
#include "core/project_files.h"
#include "detect/fs.h"
#include "json/value.h"

namespace vt::buildpack {

namespace fs = std::filesystem;
using detect::Detection;
namespace types = detect::types;

namespace {

constexpr std::string_view kNodeDockerignore = "node_modules\n.git\n.env\n*.md\n";

// Which of the detection's commands a type carries into the result.
struct Carry {
  bool build = false;
  bool start = false;
};

struct TypeRecipe {
  std::function<std::string(const fs::path&, const Detection&)> text;
  Carry carry;
};

const std::map<std::string, TypeRecipe, std::less<>>& recipeTable() {
  static const std::map<std::string, TypeRecipe, std::less<>> table = {
      {std::string(types::Go), {[](const fs::path&, const Detection& d) { return goRecipe(d); }, {true, false}}},
      {std::string(types::Bun), {[](const fs::path&, const Detection& d) { return bunRecipe(d); }, {false, true}}},
      {std::string(types::PHP), {[](const fs::path&, const Detection& d) { return phpRecipe(d); }, {}}},
      {std::string(types::Ruby), {[](const fs::path&, const Detection& d) { return rubyRecipe(d); }, {false, true}}},
      {std::string(types::Rust), {[](const fs::path&, const Detection& d) { return rustRecipe(d); }, {true, false}}},
      {std::string(types::Deno), {[](const fs::path&, const Detection& d) { return denoRecipe(d); }, {false, true}}},
      {std::string(types::Java), {javaRecipe, {true, false}}},
      {std::string(types::Python),
       {[](const fs::path&, const Detection& d) { return pythonRecipe(d); }, {false, true}}},
      {std::string(types::Elixir), {[](const fs::path&, const Detection& d) { return elixirRecipe(d); }, {}}},
      {std::string(types::NextJS),
       {[](const fs::path& dir, const Detection& d) {
          return nextRecipe(dir, d, d.packageManager.empty() ? "npm" : d.packageManager);
        },
        {true, true}}},
      {std::string(types::NodeJS), {nodeRecipe, {true, true}}},
  };
  return table;
}

// A Node project gets a starter .dockerignore when it has none; the entry
// is recorded even when the write fails (the hardening step retries).
bool wantsNodeDockerignore(const fs::path& dir, const Detection& d) {
  return d.type == types::NodeJS && !detect::fileExists(dir / ".dockerignore");
}

void writeNodeDockerignore(const fs::path& dir) {
  (void)core::writeFileAtomic(dir / ".dockerignore", kNodeDockerignore, 0644);
}

bool pathExaminable(const fs::path& p) {
  core::native::FileInfo info;
  return core::native::statPath(core::native::textOfPath(p), info);
}

// What .dockerignore holds: its text, "" when there is none, nothing when
// something is there that cannot be read as a project file (a link out of
// the project, a FIFO, a directory, a file past the limit). Such an entry is
// left alone: appending would write through the link or wait on the FIFO.
constexpr std::size_t kDockerignoreLimit = 4 * 1024 * 1024;

struct DockerignoreNow {
  bool exists = false;
  std::string text;
};

std::optional<DockerignoreNow> dockerignoreOnDisk(const fs::path& dir) {
  auto text = core::ProjectFiles(dir).readWhole(".dockerignore", kDockerignoreLimit);
  if (text) return DockerignoreNow{true, std::move(*text)};
  // Absent through a dangling link is no room for a new file either.
  core::native::FileInfo entry;
  if (text.error().is(core::ErrProjectFileAbsent()) &&
      !core::native::lstatPath(core::native::textOfPath(dir / ".dockerignore"), entry)) {
    return DockerignoreNow{};
  }
  return std::nullopt;
}

// Appends `text` to dir/.dockerignore as it was found in `now`; a missing
// one is created with mode 0644, never through a dangling link. Failures
// are ignored because hardening never stops a deploy.
void appendToDockerignore(const fs::path& dir, const DockerignoreNow& now, const std::string& text) {
  const int flags = now.exists ? O_WRONLY | O_APPEND | core::native::kOpenNonBlocking
                               : O_WRONLY | O_APPEND | O_CREAT | O_EXCL;
  const int fd = core::native::openPath(core::native::textOfPath(dir / ".dockerignore"), flags, 0644);
  if (fd < 0) return;
  (void)core::writeAll(fd, text);
  ::close(fd);
}

// Generate without its one write: the Node starter file is listed, not made.
GeneratedBuild recipeFor(const fs::path& dir, const Detection& d) {
  GeneratedBuild out;
  if (d.type == types::Dockerfile) {
    out.dockerfile = kDockerfileName;
    out.exposedPort = d.port;
    return out;
  }
  const auto& table = recipeTable();
  const auto it = table.find(d.type);
  if (it == table.end()) {
    out.dockerfile = d.type == types::Static ? staticRecipe(dir) : genericRecipe();
    out.exposedPort = 80;
    return out;
  }
  if (wantsNodeDockerignore(dir, d)) out.generatedFiles.emplace_back(".dockerignore");
  out.dockerfile = it->second.text(dir, d);
  out.exposedPort = d.port;
  if (it->second.carry.build) out.buildCommand = d.buildCommand;
  if (it->second.carry.start) out.startCommand = d.startCommand;
  return out;
}

}  // namespace

core::Result<GeneratedBuild> Generate(const fs::path& dir, const std::optional<Detection>& detection) {
  const Detection d = detection ? *detection : detect::Analyze(dir);
  GeneratedBuild out = recipeFor(dir, d);
  // The starter file is the only entry recipeFor lists.
  if (!out.generatedFiles.empty()) writeNodeDockerignore(dir);
  return out;
}

core::Result<RecipePlan> PlanDockerfile(const fs::path& dir, const std::optional<Detection>& detection) {
  // Analyze once here, so the type test below sees what the recipe used.
  const Detection d = detection ? *detection : detect::Analyze(dir);
  RecipePlan plan;
  plan.build = recipeFor(dir, d);
  plan.createsNodeDockerignore = !plan.build.generatedFiles.empty();
  GeneratedBuild& out = plan.build;
  if (!pathExaminable(dir / kDockerfileName) || d.type == types::Dockerfile) {
    if (!out.dockerfile.empty() && out.dockerfile != kDockerfileName) {
      plan.dockerfile = std::move(out.dockerfile);
      out.generatedFiles.emplace_back(kDockerfileName);
      out.dockerfile = kDockerfileName;
    }
    plan.hardens = true;
  } else {
    out.dockerfile = kDockerfileName;
  }
  const std::optional<DockerignoreNow> onDisk = plan.createsNodeDockerignore
                                                    ? DockerignoreNow{true, std::string(kNodeDockerignore)}
                                                    : dockerignoreOnDisk(dir);
  if (!onDisk) return plan;
  const std::string addition = plan.hardens ? secureDockerignoreAddition(onDisk->text) : std::string();
  if (plan.createsNodeDockerignore || !addition.empty()) {
    plan.dockerignore = onDisk->text + addition;
    plan.dockerignoreKept = plan.createsNodeDockerignore ? 0 : onDisk->text.size();
  }
  return plan;
}

core::Result<GeneratedBuild> WriteDockerfile(const fs::path& dir, const std::optional<Detection>& detection) {
  VT_TRY_ASSIGN(const RecipePlan plan, PlanDockerfile(dir, detection));
  return ApplyRecipePlan(dir, plan);
}

core::Result<GeneratedBuild> ApplyRecipePlan(const fs::path& dir, const RecipePlan& plan) {
  if (plan.createsNodeDockerignore) writeNodeDockerignore(dir);
  if (plan.dockerfile) {
    auto written = core::writeFileAtomic(dir / kDockerfileName, *plan.dockerfile, 0644);
    if (!written) return core::fail(core::Error::wrap("failed to write Dockerfile", written.error()));
  }
  if (plan.hardens) enforceSecureDockerignore(dir);
  return plan.build;
}

std::string secureDockerignoreAddition(std::string_view old) {
  std::string missing;
  for (const char* pattern : {".env", "*.env", ".git", "*.pem", "*.key"}) {
    if (old.find(pattern) == std::string_view::npos) missing.append(pattern).append(1, '\n');
  }
  if (!missing.empty() && !old.empty() && old.back() != '\n') missing.insert(missing.begin(), '\n');
  return missing;
}

void enforceSecureDockerignore(const fs::path& dir) {
  const std::optional<DockerignoreNow> now = dockerignoreOnDisk(dir);
  if (!now) return;
  const std::string missing = secureDockerignoreAddition(now->text);
  if (!missing.empty()) appendToDockerignore(dir, *now, missing);
}

json::Value toJSON(const GeneratedBuild& b) {
  json::Value v = json::Value::object();
  v["dockerfile"] = b.dockerfile;
  if (!b.buildCommand.empty()) v["buildCommand"] = b.buildCommand;
  if (!b.startCommand.empty()) v["startCommand"] = b.startCommand;
  v["exposedPort"] = b.exposedPort;
  if (!b.buildArgs.empty()) v["buildArgs"] = json::objectFromMap(b.buildArgs);
  if (!b.generatedFiles.empty()) v["generatedFiles"] = b.generatedFiles;
  return v;
}

}  // namespace vt::buildpack

#include "deploy/plan.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "buildpack/hints.h"
#include "core/files.h"
#include "core/log.h"
#include "core/native_files.h"
#include "core/project_files.h"
#include "detect/fs.h"
#include "detect/runtime/runtime.h"
#include "scanner/scanner.h"
#include "scanner/source_secrets.h"

namespace vt::deploy {
namespace {

namespace fs = std::filesystem;

// The one walk of the project, made when it is first needed: by the Deno
// search of detection, which must see every directory, or else afterwards
// by the archive and the AI secret scan, which never look inside ".git".
class TreeOnDemand {
 public:
  explicit TreeOnDemand(const fs::path& dir) : dir_(dir) {}

  const core::ProjectTree& get(core::ProjectTree::GitDirectories git) {
    if (!tree_) tree_ = core::ProjectTree::walk(dir_, git);
    return *tree_;
  }
  core::ProjectTree take() && {
    (void)get(core::ProjectTree::GitDirectories::skip);
    return std::move(*tree_);
  }

 private:
  fs::path dir_;
  std::optional<core::ProjectTree> tree_;
};

detect::Detection detectOver(const fs::path& dir, TreeOnDemand& tree) {
  return detect::Analyze(
      dir, [&tree] { return detect::runtime::denoImportsIn(tree.get(core::ProjectTree::GitDirectories::enter)); });
}

// What a real deploy would have written before its scan and its packing,
// and the recipe --dockerfile names.
scanner::FileOverlay recipeOverlay(const DeployPlan& p) {
  scanner::FileOverlay overlay;
  if (p.givenDockerfileText) overlay.emplace(buildpack::kDockerfileName, *p.givenDockerfileText);
  if (p.recipe.dockerfile) overlay.emplace(buildpack::kDockerfileName, *p.recipe.dockerfile);
  if (p.recipe.dockerignore) overlay.emplace(".dockerignore", *p.recipe.dockerignore);
  return overlay;
}

// A recipe is small; a larger file is not one.
constexpr std::size_t kGivenDockerfileLimit = 4 * 1024 * 1024;

// The file --dockerfile names, wherever the user put it: a regular file
// (followed through links, never waited on). "dockerfile <path>: <reason>".
core::Result<std::string> readGivenDockerfile(const std::string& given) {
  auto failWith = [&given](std::string_view reason) {
    return core::fail(fmt::format("dockerfile {}: {}", given, reason));
  };
  std::error_code ec;
  const fs::path path = fs::absolute(core::native::pathFromText(given), ec);
  if (ec) return failWith(ec.message());
  const int fd = core::native::openPath(core::native::textOfPath(path), O_RDONLY | core::native::kOpenNonBlocking);
  if (fd < 0) return failWith(core::errnoText(errno));
  const core::UniqueFd closer(fd);
  core::native::FileInfo info;
  if (!core::native::statDescriptor(fd, info)) return failWith(core::errnoText(errno));
  if (info.kind == core::native::FileKind::directory) return failWith("is a directory");
  if (info.kind != core::native::FileKind::regular) return failWith("not a regular file");
  if (info.size > kGivenDockerfileLimit) return failWith(core::sizeLimitText(kGivenDockerfileLimit));
  std::string text;
  char buf[64 * 1024];
  for (;;) {
    const auto n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failWith(core::errnoText(errno));
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > kGivenDockerfileLimit) return failWith(core::sizeLimitText(kGivenDockerfileLimit));
  }
  return text;
}

core::Result<void> planRecipe(DeployPlan& p) {
  auto recipe = buildpack::PlanDockerfile(p.directory, p.detection);
  if (!recipe) return core::fail(core::Error::wrap("failed to prepare build", recipe.error()));
  p.recipe = std::move(*recipe);
  if (p.recipe.dockerignore) {
    p.dockerignoreCreated = p.recipe.createsNodeDockerignore || !detect::fileExists(p.directory / ".dockerignore");
    p.dockerignoreAdded = p.recipe.dockerignore->substr(p.dockerignoreCreated ? 0 : p.recipe.dockerignoreKept);
  }
  return {};
}

// The questions, in the order the deploy asks them: the AI scan's, the
// rule scan's (none when it blocks), then one per sensitive file.
std::vector<PlanQuestion> questionsOf(const DeployPlan& p) {
  std::vector<PlanQuestion> out;
  if (!p.aiSecrets.empty()) {
    out.push_back({PlanQuestion::Kind::aiSecrets,
                   "The AI scanner found potential hardcoded secrets. Do you want to continue deploying?",
                   "deployment aborted: secrets detected by AI scanner",
                   {}});
  }
  if (p.scan.summary.critical == 0 && p.scan.summary.warning > 0) {
    out.push_back({PlanQuestion::Kind::scanWarnings,
                   "Security warnings were found. Are you sure you want to proceed with deployment?",
                   "deployment aborted by user due to security warnings",
                   {}});
  }
  for (const std::string& path : p.archive.sensitive) {
    out.push_back({PlanQuestion::Kind::sensitiveFile,
                   "This file is not in .dockerignore and will be deployed. Do you want to continue?",
                   fmt::format("deployment aborted: sensitive file {} was not ignored — add the line '{}' to "
                               ".gitignore to leave it out",
                               path, ignoreLineFor(path)),
                   path});
  }
  return out;
}

}  // namespace

std::vector<std::string> refinementChanges(const detect::Detection& before, const detect::Detection& after) {
  std::vector<std::string> items;
  if (after.port != before.port) items.push_back(fmt::format("port {}→{}", before.port, after.port));
  if (after.startCommand != before.startCommand && !after.startCommand.empty()) {
    items.push_back("start: " + after.startCommand);
  }
  if (after.buildCommand != before.buildCommand && !after.buildCommand.empty()) {
    items.push_back("build: " + after.buildCommand);
  }
  return items;
}

core::Result<DeployPlan> plan(const DeployFlags& flags, const fs::path& dir, PlanNetwork network) {
  const auto started = std::chrono::steady_clock::now();
  DeployPlan p;
  p.directory = dir;
  p.flags = flags;
  auto loaded = appconfig::loadOrCreateConfig(flags.overrides, dir);
  p.config = std::move(loaded.config);
  p.configCreated = loaded.created;
  // A stored record is checked before anything looks at the project; a
  // fresh one once the detection has given it its port.
  auto validate = [&p]() -> core::Result<void> {
    auto valid = appconfig::validateLocalConfig(p.config);
    if (!valid) return core::fail(core::Error::wrap("configuration error", valid.error()));
    return {};
  };
  if (!p.configCreated) VT_TRY(validate());

  TreeOnDemand tree(dir);
  if (!flags.dockerfile.empty()) {
    VT_TRY_ASSIGN(p.givenDockerfileText, readGivenDockerfile(flags.dockerfile));
    p.givenDockerfile = flags.dockerfile;
  }
  // A given recipe is the project's Dockerfile, wherever it lies.
  p.detected = p.givenDockerfileText ? detect::existingDockerfile() : detectOver(dir, tree);
  p.detection = p.detected;
  p.aiKey = appconfig::aiKeyFor(flags.overrides);
  const bool online = network == PlanNetwork::ai && !p.aiKey.empty();
  p.aiRefinement = !p.aiKey.empty() && buildpack::needsEnhancement(p.detected);
  // The only refinement of the deploy: a fresh record takes its port from it too.
  if (online) {
    p.detection = buildpack::EnhanceDetection(dir, p.detected, std::string_view(p.aiKey));
    p.refinement = refinementChanges(p.detected, p.detection);
  }
  if (p.configCreated) {
    appconfig::adoptDetection(p.config, flags.overrides, p.detection);
    VT_TRY(validate());
  }

  VT_TRY(planRecipe(p));
  const scanner::FileOverlay overlay = recipeOverlay(p);
  const core::ProjectTree& walked = tree.get(core::ProjectTree::GitDirectories::skip);
  if (online) p.aiSecrets = scanner::ScanSourceSecrets(scanner::collectSnippets(walked), p.aiKey);
  scanner::Scanner scan(core::native::textOfPath(dir), overlay);
  p.scan = scan.Run();
  p.archive = planArchive(walked, deployExcludes(), overlay);
  p.questions = questionsOf(p);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  core::log::logger()
      .with("component", "deploy")
      .debug("planned", {{"entries", std::to_string(walked.entries().size())}, {"elapsed_ms", std::to_string(ms)}});
  return p;
}

ProjectSurvey surveyProject(const fs::path& dir) {
  TreeOnDemand tree(dir);
  detect::Detection detection = detectOver(dir, tree);
  return ProjectSurvey{std::move(tree).take(), std::move(detection)};
}

core::Result<DeployPlan> planFromAnswers(const fs::path& dir, appconfig::LocalConfig config,
                                         const detect::Detection& detection, const core::ProjectTree& tree) {
  DeployPlan p;
  p.directory = dir;
  p.config = std::move(config);
  p.configCreated = true;
  p.detected = detection;
  p.detection = detection;
  VT_TRY(planRecipe(p));
  p.archive = planArchive(tree, deployExcludes(), recipeOverlay(p));
  p.questions = questionsOf(p);
  return p;
}

}  // namespace vt::deploy

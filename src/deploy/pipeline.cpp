// The platform half of the deploy. Two things must hold on every way out
// after they were made: the temporary archive is deleted and the resource
// manager is closed; both are owned by guards for that reason.
#include "deploy/pipeline.h"

#include <algorithm>

#include "console/console.h"
#include "core/interrupt_cleanup.h"
#include "core/settings.h"
#include "core/utf8.h"
#include "deploy/archive.h"
#include "deploy/prepare.h"
#include "deploy/progress.h"
#include "deploy/submission.h"
#include "deploy/upload.h"
#include "resources/constraints.h"
#include "wizard/wizard.h"

namespace vt::deploy {
namespace {

struct ManagerGuard {
  std::unique_ptr<resources::ResourceManager> manager;
  ~ManagerGuard() {
    if (manager) manager->Close();
  }
};

struct ArchiveGuard {
  std::filesystem::path path;
  ~ArchiveGuard() {
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    forgetOnInterrupt(path);
  }
};

Result<Artifact> packProject(const std::filesystem::path& dir) {
  ProgressLine line("Packing");
  ArtifactOptions options;
  options.onProgress = [&line](const PackProgress& p) { line.update(p.inputBytes); };
  // A sensitive-file question must not share its line with the indicator.
  options.warn = [&line](std::string_view text) {
    line.clear();
    console::printWarn(text);
  };
  options.confirm = [&line](std::string_view question) {
    line.clear();
    return console::askConfirm(question);
  };
  auto artifact = ArtifactTarGz(dir, deployExcludes(), options);
  if (!artifact) return fail(Error::wrap("failed to create artifact", artifact.error()));
  return artifact;
}

Result<void> uploadProject(const Artifact& artifact, const std::string& token, const std::string& address) {
  console::printInfo(std::string_view("Uploading..."));
  std::error_code ec;
  const auto total = std::filesystem::file_size(artifact.path, ec);
  ProgressLine line("Uploading");
  auto sent = UploadArtifact(artifact.path, token, address,
                             [&line, total](std::uint64_t n) { line.update(n, static_cast<std::uint64_t>(total)); });
  if (!sent) return fail(Error::wrap("upload failed", sent.error()));
  return {};
}

// Host label, upload address and image of an app.
SubmittedSource sourceFor(const Uuid& userId, const Uuid& appId, const std::string& digest) {
  const ServiceSettings& s = serviceSettings();
  return {uploadAddress(s.storageUrl, userId.toString(), appId.toString()), digest,
          imageReference(s.registryHost, userId, appId)};
}

// The address, app and project between blank lines, after a deploy's
// success line.
void printAddressBlock(const appconfig::LocalConfig& config, const std::string& url) {
  console::writeOut("\n");
  console::printKeyValueCyan("URL:", url);
  console::printKeyValue("App:", config.appName);
  console::printKeyValue("Project:", config.project);
  console::writeOut("\n");
}

void printDeployed(const appconfig::LocalConfig& config, const std::string& url, const std::string& type) {
  if (console::jsonMode()) {
    console::printJSON(deploySummary(config.appName, config.project, url, config.appId, type));
    return;
  }
  console::printSuccess(std::string_view("Deploy complete!"));
  printAddressBlock(config, url);
  console::printTip(std::string_view("View logs:   vt logs"));
  console::printTip(std::string_view("Edit config: vt config"));
  console::printTip(std::string_view("Tunnel:      vt tunnel start <name>"));
}

// The platform's answer to a submission carries only the app's id: what
// the rollout does next shows in later snapshots, which a detached deploy
// does not wait for.
constexpr std::string_view kSubmittedStatus = "submitted";

void printSubmitted(const appconfig::LocalConfig& config, const std::string& url, const std::string& type) {
  if (console::jsonMode()) {
    json::Value summary = deploySummary(config.appName, config.project, url, config.appId, type);
    summary["status"] = std::string(kSubmittedStatus);
    console::printJSON(summary);
    return;
  }
  console::printSuccess("Submitted {} — the rollout goes on without waiting", config.appName);
  printAddressBlock(config, url);
  console::printTip("Follow the rollout: vt info {}", config.appName);
  console::printTip(std::string_view("View logs:          vt logs"));
}

Result<void> submitAndWait(resources::ResourceManager& mgr, const Context& ctx, const std::filesystem::path& dir,
                           PreparedDeploy& p, const Uuid& userId, const PlatformAccess& platform, bool detach) {
  appconfig::LocalConfig& config = p.config;
  auto projectId = ensureProject(mgr, ctx, config.project, userId);
  if (!projectId) return fail(Error::wrap("failed to set up project", projectId.error()));
  config.projectId = *projectId;
  chooseAppIdentity(mgr, ctx, config);

  console::printInfo(std::string_view("Building deployment artifact..."));
  VT_TRY_ASSIGN(const Artifact artifact, packProject(dir));
  ArchiveGuard archive{artifact.path};
  VT_TRY_ASSIGN(const std::string token, platform.accessToken());
  const SubmittedSource src = sourceFor(userId, config.appId, artifact.digest);
  VT_TRY(uploadProject(artifact, token, src.uploadAddress));
  console::printSuccess(std::string_view("Uploaded successfully"));

  console::printInfo("Deploying {}...", config.appName);
  if (config.publicAccess && config.publicAccess->enabled && config.publicAccess->domain.empty()) {
    config.publicAccess->domain = defaultPublicDomain(config.appName, config.appId);
  }
  const bool publicEnabled = config.publicAccess && config.publicAccess->enabled;
  const std::string domain = config.publicAccess ? config.publicAccess->domain : std::string();
  std::optional<std::map<std::string, std::string>> env;
  if (config.env && !config.env->empty()) env = config.env;
  const auto values = appValues(config.appName, config.projectId, src, config.port, publicEnabled, domain,
                                config.tier, env);
  auto appId = mgr.CreateTypedResource(ctx, resources::chartFor("app"), values, resources::AppConstraints{},
                                       config.appId);
  if (!appId) return fail(deploymentError(appId.error().text(), config.port));
  config.appId = *appId;
  (void)appconfig::saveConfig(dir, config);
  if (detach) {
    printSubmitted(config, appAddress(config.appName, config.appId), p.detection.type);
    return {};
  }

  console::printInfo(std::string_view("Waiting for deployment to complete (this can take a few minutes)..."));
  VT_TRY_ASSIGN(const resources::Resource app,
                rolloutResult(mgr.WaitForResourceSync(ctx, config.appId, kDeployWaitLimit, true), "'vt logs'"));
  VT_TRY(judgeRollout(app, config.port));

  printDeployed(config, appAddress(config.appName, config.appId), p.detection.type);
  if (p.created) (void)appconfig::saveConfig(dir, config);
  return {};
}

}  // namespace

Result<Uuid> ensureProject(resources::ResourceManager& manager, const Context& ctx, const std::string& name,
                           const Uuid& userId) {
  for (const auto& project : manager.Projects()) {
    if (project.Values.Name == name) {
      console::printInfo("Using existing project: {}", name);
      return project.Base.ID;
    }
  }
  console::printInfo("Creating project: {}", name);
  resources::ProjectValues values{name, userId};
  auto id = manager.CreateTypedResource(ctx, resources::chartFor("project"), values, resources::ProjectConstraints{});
  if (!id) return fail(Error::wrap(fmt::format("failed to create project '{}'", name), id.error()));
  console::printSuccess("Project '{}' created", name);
  return *id;
}

void chooseAppIdentity(resources::ResourceManager& manager, const Context& ctx, appconfig::LocalConfig& config) {
  if (!config.appId.isNil()) return;
  auto apps = manager.Apps({[&](const resources::AppResource& a) { return equalFold(a.Values.Name, config.appName); }});
  if (apps.empty()) {
    config.appId = Uuid::newV4();
    return;
  }
  sortAppsMostRecentFirst(apps);
  config.appId = apps.front().Base.ID;
  if (apps.size() < 2) return;
  console::printWarn("Found {} apps named '{}' — reusing the latest and removing failed leftovers.", apps.size(),
                     config.appName);
  for (std::size_t i = 1; i < apps.size(); ++i) {
    if (!isFailedStatus(apps[i].Base.Status)) continue;
    (void)manager.DeleteTypedResource(ctx, resources::Resource(apps[i]), resources::AppConstraints{});
  }
}

Result<void> runDeploy(const DeployFlags& flags, const std::filesystem::path& dir, const PlatformAccess& platform) {
  VT_TRY(validateDeployFlags(flags));
  if (!platform.isAuthenticated()) return fail("not authenticated — run 'vt login' first");
  const Context ctx;
  if (flags.wizard) return runWizardDeploy(ctx, dir, platform);

  VT_TRY_ASSIGN(PreparedDeploy prepared, prepareDeploy(flags, dir));
  VT_TRY_ASSIGN(auto connected, platform.connect(ctx));
  ManagerGuard guard{std::move(connected.first)};
  return submitAndWait(*guard.manager, ctx, dir, prepared, connected.second, platform, flags.detach);
}

Result<void> runWizardDeploy(const Context& ctx, const std::filesystem::path& dir, const PlatformAccess& platform) {
  VT_TRY_ASSIGN(const wizard::Config answers, wizard::Run(dir));
  VT_TRY_ASSIGN(auto connected, platform.connect(ctx));
  ManagerGuard guard{std::move(connected.first)};
  resources::ResourceManager& mgr = *guard.manager;
  const Uuid userId = connected.second;
  VT_TRY_ASSIGN(const Uuid projectId, ensureProject(mgr, ctx, answers.projectName, userId));

  VT_TRY(prepareBuildRecipe(dir, answers.detection,
                            "Auto-generated Dockerfile — please review it! A broken Dockerfile = failed deploy."));
  console::printWarn("Port is set to {}. If your app listens on a DIFFERENT port, the deploy WILL FAIL.", answers.port);

  // The wizard always submits a new app.
  const Uuid newId = Uuid::newV4();
  VT_TRY_ASSIGN(const std::string token, platform.accessToken());
  VT_TRY_ASSIGN(const Artifact artifact, packProject(dir));
  ArchiveGuard archive{artifact.path};
  const SubmittedSource src = sourceFor(userId, newId, artifact.digest);
  VT_TRY(uploadProject(artifact, token, src.uploadAddress));

  std::string domain;
  if (answers.publicAccess) domain = answers.domain.empty() ? defaultPublicDomain(answers.appName, newId) : answers.domain;
  const auto values = appValues(answers.appName, projectId, src, answers.port, answers.publicAccess, domain,
                                answers.resourceTier, answers.envVars.value_or(wizard::EnvMap{}));
  auto appId = mgr.CreateTypedResource(ctx, resources::chartFor("app"), values, resources::AppConstraints{}, newId);
  if (!appId) return fail(deploymentError(appId.error().text(), answers.port));

  VT_TRY_ASSIGN(const resources::Resource app,
                rolloutResult(mgr.WaitForResourceSync(ctx, *appId, kDeployWaitLimit, true), "the logs"));
  VT_TRY(judgeRollout(app, answers.port));

  appconfig::LocalConfig config;
  config.appName = answers.appName;
  config.project = answers.projectName;
  config.appId = *appId;
  config.projectId = projectId;
  config.port = answers.port;
  config.publicAccess = appconfig::PublicAccessCfg{answers.publicAccess, domain};
  if (answers.envVars && !answers.envVars->empty()) config.env = answers.envVars;
  config.tier = answers.resourceTier;
  config.detectedType = answers.detection.type;
  (void)appconfig::saveConfig(dir, config);

  console::printSuccess(std::string_view("Deploy complete!"));
  console::writeOut("\n");
  console::printKeyValueCyan("URL:", appAddress(answers.appName, *appId));
  console::writeOut("\n");
  return {};
}

}  // namespace vt::deploy

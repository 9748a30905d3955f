// The platform half of the deploy. Two things must hold on every way out
// after they were made: the temporary archive is deleted (a guard owns it)
// and the resource manager is closed (its destructor does that).
#include "deploy/pipeline.h"

#include <algorithm>

#include "auth/auth.h"
#include "console/console.h"
#include "core/files.h"
#include "core/settings.h"
#include "core/utf8.h"
#include "deploy/archive.h"
#include "deploy/prepare.h"
#include "deploy/progress.h"
#include "deploy/submission.h"
#include "deploy/upload.h"
#include "json/value.h"
#include "resources/session.h"
#include "wizard/wizard.h"

namespace vt::deploy {
namespace {

core::Result<Artifact> packProject(const std::filesystem::path& dir) {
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
  if (!artifact) return core::fail(core::Error::wrap("failed to create artifact", artifact.error()));
  return artifact;
}

core::Result<void> uploadProject(const Artifact& artifact, const std::string& token, const std::string& address) {
  console::printInfo(std::string_view("Uploading..."));
  std::error_code ec;
  const auto total = std::filesystem::file_size(artifact.path, ec);
  ProgressLine line("Uploading");
  auto sent = UploadArtifact(artifact.path, token, address,
                             [&line, total](std::uint64_t n) { line.update(n, static_cast<std::uint64_t>(total)); });
  if (!sent) return core::fail(core::Error::wrap("upload failed", sent.error()));
  return {};
}

// Host label, upload address and image of an app.
SubmittedSource sourceFor(const core::Uuid& userId, const core::Uuid& appId, const std::string& digest) {
  const core::ServiceSettings& s = core::serviceSettings();
  return {uploadAddress(s.storageUrl, userId.toString(), appId.toString()), digest,
          imageReference(s.registryHost, userId, appId)};
}

// The address between blank lines after a deploy's success line; with
// `names` also the app and the project.
void printAddressBlock(const appconfig::LocalConfig& config, const std::string& url, bool names) {
  console::writeOut("\n");
  console::printKeyValueCyan("URL:", url);
  if (names) {
    console::printKeyValue("App:", config.appName);
    console::printKeyValue("Project:", config.project);
  }
  console::writeOut("\n");
}

// What the guided deploy does differently from the plain one once both
// have a project, an app id and a build recipe.
struct SubmissionSteps {
  // The plain deploy's step lines, its JSON summary and its tips; the
  // wizard prints only the success line and the address.
  bool narrate = true;
  bool tokenBeforePack = false;  // the wizard asks for the token before packing
  bool alwaysSendEnv = false;    // the wizard sends an empty variable map too
  // The plain deploy records the ids as soon as the platform took the
  // values; the wizard only once the rollout succeeded.
  bool saveWhenAccepted = true;
  bool saveWhenDeployed = false;
  bool detach = false;  // stop once the platform took the values
  std::string_view logsHint = "'vt logs'";
};

SubmissionSteps plainSteps(bool detach, bool createdRecord) {
  SubmissionSteps steps;
  steps.detach = detach;
  steps.saveWhenDeployed = createdRecord;
  return steps;
}

SubmissionSteps wizardSteps() {
  SubmissionSteps steps;
  steps.narrate = false;
  steps.tokenBeforePack = true;
  steps.alwaysSendEnv = true;
  steps.saveWhenAccepted = false;
  steps.saveWhenDeployed = true;
  steps.logsHint = "the logs";
  return steps;
}

void printDeployed(const appconfig::LocalConfig& config, const std::string& url, const std::string& type,
                   bool narrate) {
  if (narrate && console::jsonMode()) {
    console::printJSON(deploySummary(config.appName, config.project, url, config.appId, type));
    return;
  }
  console::printSuccess(std::string_view("Deploy complete!"));
  printAddressBlock(config, url, narrate);
  if (!narrate) return;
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
  printAddressBlock(config, url, true);
  console::printTip("Follow the rollout: vt info {}", config.appName);
  console::printTip(std::string_view("View logs:          vt logs"));
}

core::Result<std::string> accessToken(const core::Context& ctx) {
  VT_TRY_ASSIGN(const auth::UserAndToken creds, auth::GetUserAndToken(ctx));
  return creds.accessToken;
}

// Packs, uploads and submits the app `config` describes (project and app id
// already chosen), then waits for the rollout and judges it. `type` is the
// project type the summary names.
core::Result<void> submitApp(resources::ResourceManager& mgr, const core::Context& ctx,
                             const std::filesystem::path& dir, const core::Uuid& userId, appconfig::LocalConfig& config,
                             const std::string& type, const SubmissionSteps& steps) {
  std::string token;
  if (steps.tokenBeforePack) {
    VT_TRY_ASSIGN(token, accessToken(ctx));
  }
  if (steps.narrate) console::printInfo(std::string_view("Building deployment artifact..."));
  VT_TRY_ASSIGN(const Artifact artifact, packProject(dir));
  // Listed for the interrupt path since ArtifactTarGz made it.
  core::TempFileGuard archive(artifact.path, core::TempFileGuard::OnInterrupt::remove);
  if (!steps.tokenBeforePack) {
    VT_TRY_ASSIGN(token, accessToken(ctx));
  }
  const SubmittedSource src = sourceFor(userId, config.appId, artifact.digest);
  VT_TRY(uploadProject(artifact, token, src.uploadAddress));
  if (steps.narrate) {
    console::printSuccess(std::string_view("Uploaded successfully"));
    console::printInfo("Deploying {}...", config.appName);
  }

  if (config.publicAccess && config.publicAccess->enabled && config.publicAccess->domain.empty()) {
    config.publicAccess->domain = resources::DefaultPublicDomain(config.appName, config.appId);
  }
  const bool publicEnabled = config.publicAccess && config.publicAccess->enabled;
  const std::string domain = config.publicAccess ? config.publicAccess->domain : std::string();
  std::optional<std::map<std::string, std::string>> env;
  if (config.env && !config.env->empty()) {
    env = config.env;
  } else if (steps.alwaysSendEnv) {
    env.emplace();
  }
  const auto values = appValues(config.appName, config.projectId, src, config.port, publicEnabled, domain, config.tier,
                                env);
  auto appId = mgr.CreateApp(ctx, values, config.appId);
  if (!appId) return core::fail(deploymentError(appId.error().text(), config.port));
  config.appId = *appId;
  if (steps.saveWhenAccepted) (void)appconfig::saveConfig(dir, config);
  if (steps.detach) {
    printSubmitted(config, resources::AppAddress(config.appName, config.appId), type);
    return {};
  }

  if (steps.narrate) {
    console::printInfo(std::string_view("Waiting for deployment to complete (this can take a few minutes)..."));
  }
  VT_TRY_ASSIGN(const resources::Resource app,
                rolloutResult(mgr.WaitForResourceSync(ctx, config.appId, kDeployWaitLimit, true), steps.logsHint));
  VT_TRY(judgeRollout(app, config.port));

  // Saving prints nothing, so before the summary is as good as after it.
  if (steps.saveWhenDeployed) (void)appconfig::saveConfig(dir, config);
  printDeployed(config, resources::AppAddress(config.appName, config.appId), type, steps.narrate);
  return {};
}

}  // namespace

core::Result<core::Uuid> ensureProject(resources::ResourceManager& manager, const core::Context& ctx,
                                       const std::string& name, const core::Uuid& userId) {
  for (const auto& project : manager.Projects()) {
    if (project.Values.Name == name) {
      console::printInfo("Using existing project: {}", name);
      return project.Base.ID;
    }
  }
  console::printInfo("Creating project: {}", name);
  resources::ProjectValues values{name, userId};
  auto id = manager.CreateProject(ctx, values);
  if (!id) return core::fail(core::Error::wrap(fmt::format("failed to create project '{}'", name), id.error()));
  console::printSuccess("Project '{}' created", name);
  return *id;
}

void chooseAppIdentity(resources::ResourceManager& manager, const core::Context& ctx, appconfig::LocalConfig& config) {
  if (!config.appId.isNil()) return;
  auto apps = manager.Apps(
      {[&](const resources::AppResource& a) { return core::equalFold(a.Values.Name, config.appName); }});
  if (apps.empty()) {
    config.appId = core::Uuid::newV4();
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

core::Result<void> runDeploy(const DeployFlags& flags, const std::filesystem::path& dir) {
  VT_TRY(validateDeployFlags(flags));
  const core::Context ctx;
  auth::AuthClient* client = auth::authClient();
  if (client == nullptr || !client->IsAuthenticated(ctx)) return core::fail("not authenticated — run 'vt login' first");
  if (flags.wizard) return runWizardDeploy(ctx, dir);

  VT_TRY_ASSIGN(PreparedDeploy prepared, prepareDeploy(flags, dir));
  VT_TRY_ASSIGN(const resources::ManagerSession session, resources::GetResourceManager(ctx));
  appconfig::LocalConfig& config = prepared.config;
  auto projectId = ensureProject(*session.manager, ctx, config.project, session.userID);
  if (!projectId) return core::fail(core::Error::wrap("failed to set up project", projectId.error()));
  config.projectId = *projectId;
  chooseAppIdentity(*session.manager, ctx, config);
  return submitApp(*session.manager, ctx, dir, session.userID, config, prepared.detection.type,
                   plainSteps(flags.detach, prepared.created));
}

core::Result<void> runWizardDeploy(const core::Context& ctx, const std::filesystem::path& dir) {
  VT_TRY_ASSIGN(const wizard::Config answers, wizard::Run(dir));
  VT_TRY_ASSIGN(const resources::ManagerSession session, resources::GetResourceManager(ctx));
  VT_TRY_ASSIGN(const core::Uuid projectId, ensureProject(*session.manager, ctx, answers.projectName, session.userID));

  VT_TRY(prepareBuildRecipe(dir, answers.detection,
                            "Auto-generated Dockerfile — please review it! A broken Dockerfile = failed deploy."));
  console::printWarn("Port is set to {}. If your app listens on a DIFFERENT port, the deploy WILL FAIL.", answers.port);

  appconfig::LocalConfig config;
  config.appName = answers.appName;
  config.project = answers.projectName;
  config.appId = core::Uuid::newV4();  // the wizard always submits a new app
  config.projectId = projectId;
  config.port = answers.port;
  // An empty custom domain becomes the generated one in submitApp.
  config.publicAccess = appconfig::PublicAccessCfg{answers.publicAccess,
                                                   answers.publicAccess ? answers.domain : std::string()};
  if (answers.envVars && !answers.envVars->empty()) config.env = answers.envVars;
  config.tier = answers.resourceTier;
  config.detectedType = answers.detection.type;
  return submitApp(*session.manager, ctx, dir, session.userID, config, answers.detection.type, wizardSteps());
}

}  // namespace vt::deploy

// Applying a deploy's plan: its questions first, then the recipe, then the
// platform half. Two things must hold on every way out after they were
// made: the temporary archive is deleted (the Artifact owns it) and the
// resource manager is closed (its destructor does that).
#include "deploy/pipeline.h"

#include <algorithm>

#include <fmt/ranges.h>

#include "auth/auth.h"
#include "console/console.h"
#include "console/terminal_text.h"
#include "core/files.h"
#include "core/quoted_text.h"
#include "core/settings.h"
#include "core/utf8.h"
#include "deploy/archive.h"
#include "deploy/progress.h"
#include "deploy/submission.h"
#include "deploy/upload.h"
#include "json/value.h"
#include "resources/session.h"
#include "scanner/report.h"
#include "wizard/wizard.h"

namespace vt::deploy {
namespace {

core::Result<Artifact> packProject(const ArchiveContents& contents) {
  ProgressLine line("Packing");
  ArtifactOptions options;
  options.onProgress = [&line](const PackProgress& p) { line.update(p.inputBytes); };
  auto artifact = ArtifactTarGz(contents, options);
  if (!artifact) return core::fail(core::Error::wrap("failed to create artifact", artifact.error()));
  return artifact;
}

// Once the recipe is on disk, the files the plan packed from the overlay
// are packed from there, like every other file; a recipe --dockerfile
// names stays where it was, and in the archive only.
void packRecipeFromDisk(ArchiveContents& contents, bool keepDockerfile) {
  std::erase_if(contents.overlay, [keepDockerfile](const auto& item) {
    return !(keepDockerfile && item.first == buildpack::kDockerfileName);
  });
  std::erase_if(contents.entries, [&contents](ArchiveEntry& e) {
    if (!e.overlay || contents.overlay.contains(e.path)) return false;
    e.overlay = false;
    core::native::FileInfo info;
    return !core::native::lstatPath(contents.root + "/" + e.path, info);  // a write that failed leaves nothing to pack
  });
}

void announceDetection(const DeployPlan& p) {
  console::printInfo("Detected: {}", p.detected.displayName);
  if (!p.detected.framework.empty()) console::printInfo("Framework: {}", p.detected.framework);
  if (!p.refinement.empty()) {
    // The commands among the changes are the model's words.
    console::printInfo("🤖 AI refined: {}",
                       console::terminalSafe(core::quotedText(fmt::format("{}", fmt::join(p.refinement, ", ")))));
  }
}

void announceRecipe(const DeployPlan& p, std::string_view alert) {
  if (p.recipe.build.generatedFiles.empty()) return;
  console::printInfo("Auto-generated: {}", fmt::join(p.recipe.build.generatedFiles, ", "));
  console::printAlert(alert);
}

core::Result<void> writeRecipe(DeployPlan& p) {
  auto written = buildpack::ApplyRecipePlan(p.directory, p.recipe);
  if (!written) return core::fail(core::Error::wrap("failed to prepare build", written.error()));
  packRecipeFromDisk(p.archive, p.givenDockerfileText.has_value());
  return {};
}

// A question the scanners ask before going on. --yes answers it; when it
// cannot be asked (JSON mode, or standard input at its end) the refusal
// names the flag that would have answered it.
core::Result<void> confirmOrAbort(const PlanQuestion& q, bool yes) {
  if (yes) {
    console::printInfo("{} yes (--yes)", q.question);
    return {};
  }
  switch (console::askQuestion(q.question)) {
    case console::Answer::Yes: return {};
    case console::Answer::No: return core::fail(q.refusal);
    case console::Answer::Unanswered: break;
  }
  return core::fail(q.refusal + " (nobody could answer the question: use --yes to proceed without it)");
}

// Asks the plan's questions of one kind, each after what it is about.
core::Result<void> ask(const DeployPlan& p, PlanQuestion::Kind kind) {
  for (const PlanQuestion& q : p.questions) {
    if (q.kind != kind) continue;
    switch (kind) {
      case PlanQuestion::Kind::aiSecrets:
        for (const auto& f : p.aiSecrets) {
          console::printWarn("🔍 [CWE-693] AI detected hardcoded secret: {}",
                             console::terminalSafe(core::quotedText(f)));
        }
        VT_TRY(confirmOrAbort(q, p.flags.yes));
        break;
      case PlanQuestion::Kind::scanWarnings:
        scanner::PrintHumanReport(p.scan);
        VT_TRY(confirmOrAbort(q, p.flags.yes));
        break;
      case PlanQuestion::Kind::sensitiveFile:
        // A file name is the project's text, whatever it holds.
        console::printWarn("Sensitive file detected in build context: {}", console::terminalSafe(q.path));
        // No --yes for these; the refusal reads as it did when the
        // packing itself asked.
        if (!console::askConfirm(q.question)) {
          return core::fail(core::Error::wrap("failed to create artifact",
                                              core::Error::wrap("failed to create archive", core::Error(q.refusal))));
        }
        break;
    }
  }
  return {};
}

core::Result<void> blockOnCriticalFindings(const scanner::ScanReport& report) {
  if (report.summary.critical == 0) return {};
  scanner::PrintHumanReport(report);
  return core::fail(
      fmt::format("deployment blocked: {} critical security issues found. Please fix them before deploying",
                  report.summary.critical));
}

void portCheck(long long configured, int detected) {
  if (configured <= 0 || configured == detected) {
    console::printWarn(
        "Auto-detected port: {}. If your app listens on a DIFFERENT port, the deploy WILL FAIL. Use: vt config set "
        "port <num>",
        configured);
  } else {
    console::printInfo("Using configured port: {}", configured);
  }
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
core::Result<void> submitApp(resources::ResourceManager& mgr, const core::Context& ctx, const DeployPlan& plan,
                             const core::Uuid& userId, appconfig::LocalConfig& config, const std::string& type,
                             const SubmissionSteps& steps) {
  const std::filesystem::path& dir = plan.directory;
  std::string token;
  if (steps.tokenBeforePack) {
    VT_TRY_ASSIGN(token, accessToken(ctx));
  }
  if (steps.narrate) console::printInfo(std::string_view("Building deployment artifact..."));
  // The artifact owns the archive: it is gone on every way out of here.
  VT_TRY_ASSIGN(const Artifact artifact, packProject(plan.archive));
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

core::Result<void> apply(const core::Context& ctx, DeployPlan& plan) {
  announceDetection(plan);
  announceRecipe(plan,
                 "We auto-generated a Dockerfile for you. It's a best guess — please review it to make sure your app "
                 "builds and starts correctly! A broken Dockerfile = broken deploy.");
  console::printInfo(std::string_view("Running Pre-Deployment Security Scan..."));
  VT_TRY(ask(plan, PlanQuestion::Kind::aiSecrets));
  VT_TRY(blockOnCriticalFindings(plan.scan));
  VT_TRY(ask(plan, PlanQuestion::Kind::scanWarnings));
  portCheck(plan.config.port, plan.detection.port);
  VT_TRY(ask(plan, PlanQuestion::Kind::sensitiveFile));
  VT_TRY(writeRecipe(plan));

  VT_TRY_ASSIGN(const resources::ManagerSession session, resources::GetResourceManager(ctx));
  appconfig::LocalConfig& config = plan.config;
  auto projectId = ensureProject(*session.manager, ctx, config.project, session.userID);
  if (!projectId) return core::fail(core::Error::wrap("failed to set up project", projectId.error()));
  config.projectId = *projectId;
  chooseAppIdentity(*session.manager, ctx, config);
  return submitApp(*session.manager, ctx, plan, session.userID, config, plan.detection.type,
                   plainSteps(plan.flags.detach, plan.configCreated));
}

core::Result<void> runDeploy(const DeployFlags& flags, const std::filesystem::path& dir) {
  VT_TRY(validateDeployFlags(flags));
  const core::Context ctx;
  auth::AuthClient* client = auth::authClient();
  if (client == nullptr || !client->IsAuthenticated(ctx)) return core::fail("not authenticated — run 'vt login' first");
  if (flags.wizard) return runWizardDeploy(ctx, dir);
  VT_TRY_ASSIGN(DeployPlan planned, plan(flags, dir));
  return apply(ctx, planned);
}

core::Result<void> runWizardDeploy(const core::Context& ctx, const std::filesystem::path& dir) {
  ProjectSurvey survey = surveyProject(dir);
  VT_TRY_ASSIGN(const wizard::Config answers, wizard::Run(dir, survey.detection));
  VT_TRY_ASSIGN(const resources::ManagerSession session, resources::GetResourceManager(ctx));
  VT_TRY_ASSIGN(const core::Uuid projectId, ensureProject(*session.manager, ctx, answers.projectName, session.userID));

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
  VT_TRY_ASSIGN(DeployPlan planned, planFromAnswers(dir, std::move(config), answers.detection, survey.tree));

  VT_TRY(writeRecipe(planned));
  announceRecipe(planned, "Auto-generated Dockerfile — please review it! A broken Dockerfile = failed deploy.");
  console::printWarn("Port is set to {}. If your app listens on a DIFFERENT port, the deploy WILL FAIL.", answers.port);
  VT_TRY(ask(planned, PlanQuestion::Kind::sensitiveFile));
  return submitApp(*session.manager, ctx, planned, session.userID, planned.config, answers.detection.type,
                   wizardSteps());
}

}  // namespace vt::deploy

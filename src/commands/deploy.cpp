// `vt deploy [PATH]`: reads the flags and hands the pipeline in src/deploy
// what it needs from the auth client and the resource manager.
#include <filesystem>

#include "auth/auth.h"
#include "commands/handlers.h"
#include "deploy/dry_run.h"
#include "deploy/pipeline.h"
#include "resources/session.h"

namespace vt::commands {
namespace {

deploy::DeployFlags readDeployFlags(const cli::Command& cmd) {
  deploy::DeployFlags f;
  f.overrides.name = cmd.getString("name");
  f.overrides.project = cmd.getString("project");
  f.overrides.port = cmd.getInt("port");
  f.overrides.publicAccess = cmd.getBool("public");
  f.overrides.publicGiven = cmd.changed("public");
  f.overrides.domain = cmd.getString("domain");
  f.overrides.tier = cmd.getString("tier");
  f.overrides.noAI = cmd.getBool("no-ai");
  f.overrides.aiKey = cmd.getString("ai-key");
  f.portGiven = cmd.changed("port");
  f.wizard = cmd.getBool("wizard");
  f.yes = cmd.getBool("yes");
  f.detach = cmd.getBool("detach");
  f.dockerfile = cmd.getString("dockerfile");
  f.dryRun = cmd.getBool("dry-run");
  return f;
}

deploy::PlatformAccess platformAccess() {
  deploy::PlatformAccess p;
  p.isAuthenticated = [] {
    auth::AuthClient* client = auth::authClient();
    return client != nullptr && client->IsAuthenticated(Context());
  };
  p.connect = [](const Context& ctx) -> Result<std::pair<std::unique_ptr<resources::ResourceManager>, Uuid>> {
    VT_TRY_ASSIGN(auto session, resources::GetResourceManager(ctx));
    return std::make_pair(std::move(session.manager), session.userID);
  };
  p.accessToken = []() -> Result<std::string> {
    VT_TRY_ASSIGN(auto ut, auth::GetUserAndToken(Context()));
    return ut.accessToken;
  };
  return p;
}

// The PATH argument (or ".") made absolute and cleaned.
std::filesystem::path targetDirectory(const Args& args) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::absolute(args.empty() ? std::string(".") : args.front(), ec);
  dir = dir.lexically_normal();
  if (dir.has_parent_path() && !dir.has_filename()) dir = dir.parent_path();
  return dir;
}

}  // namespace

Result<void> runDeploy(cli::Command& cmd, const Args& args) {
  const deploy::DeployFlags flags = readDeployFlags(cmd);
  // Before the login check: a dry run must not refresh a token or reach anything.
  if (flags.dryRun) return deploy::runDryRun(flags, targetDirectory(args));
  return deploy::runDeploy(flags, targetDirectory(args), platformAccess());
}

}  // namespace vt::commands

// `vt deploy [PATH]`: reads the flags and hands them to the pipeline in
// src/deploy.
#include <filesystem>

#include "commands/handlers.h"
#include "core/native_files.h"
#include "deploy/dry_run.h"
#include "deploy/pipeline.h"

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

// The PATH argument (or ".") made absolute and cleaned.
std::filesystem::path targetDirectory(const Args& args) {
  std::error_code ec;
  const std::string_view given = args.empty() ? std::string_view(".") : std::string_view(args.front());
  std::filesystem::path dir = std::filesystem::absolute(core::native::pathFromText(given), ec);
  dir = dir.lexically_normal();
  if (dir.has_parent_path() && !dir.has_filename()) dir = dir.parent_path();
  return dir;
}

}  // namespace

core::Result<void> runDeploy(cli::Command& cmd, const Args& args) {
  const deploy::DeployFlags flags = readDeployFlags(cmd);
  // Before the login check: a dry run must not refresh a token or reach anything.
  if (flags.dryRun) return deploy::runDryRun(flags, targetDirectory(args));
  return deploy::runDeploy(flags, targetDirectory(args));
}

}  // namespace vt::commands

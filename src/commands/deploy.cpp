// `vt deploy [PATH]`: hands its options to the pipeline in src/deploy.
#include <filesystem>

#include "commands/handlers.h"
#include "core/native_files.h"
#include "deploy/dry_run.h"
#include "deploy/pipeline.h"

namespace vt::commands {
namespace {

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

core::Result<void> runDeploy(CommandContext&, const deploy::DeployFlags& flags, const Args& args) {
  // Before the login check: a dry run must not refresh a token or reach anything.
  if (flags.dryRun) return deploy::runDryRun(flags, targetDirectory(args));
  return deploy::runDeploy(flags, targetDirectory(args));
}

}  // namespace vt::commands

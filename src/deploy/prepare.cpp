/*
 * Runs the local half of a deploy in a fixed order and stops at the first failure. It loads and
 * validates the app record, then runs detection. When an AI key is set, the refined detection
 * replaces the original. It then runs prepareBuildRecipe and the AI secret scan (only with a key),
 * then the rule scan, and ends with a port notice. The scans run after the recipe step, so they
 * see the project as that step leaves it. Every scan question goes through confirmOrAbort, so
 * --yes and an unanswerable prompt behave the same in both scans.
 */
#include "deploy/prepare.h"

#include <fmt/ranges.h>

#include "buildpack/generate.h"
#include "buildpack/hints.h"
#include "console/console.h"
#include "console/terminal_text.h"
#include "core/native_files.h"
#include "core/quoted_text.h"
#include "scanner/report.h"
#include "scanner/scanner.h"
#include "scanner/source_secrets.h"

namespace vt::deploy {
namespace {

void announceDetection(const detect::Detection& d) {
  console::printInfo("Detected: {}", d.displayName);
  if (!d.framework.empty()) console::printInfo("Framework: {}", d.framework);
}

// A question the scanners ask before going on. --yes answers it; when it
// cannot be asked (JSON mode, or standard input at its end) the refusal
// names the flag that would have answered it.
core::Result<void> confirmOrAbort(std::string_view question, const std::string& abortText, bool yes) {
  if (yes) {
    console::printInfo("{} yes (--yes)", question);
    return {};
  }
  // An unanswered question falls out of the switch to the longer refusal. It differs from a plain
  // no only by the hint about --yes.
  switch (console::askQuestion(question)) {
    case console::Answer::Yes: return {};
    case console::Answer::No: return core::fail(abortText);
    case console::Answer::Unanswered: break;
  }
  return core::fail(abortText + " (nobody could answer the question: use --yes to proceed without it)");
}

// With no findings nothing is printed or asked. Each finding passes through quotedText and
// terminalSafe before printing, as the refinement line does with the model's words.
core::Result<void> aiSecretScan(const std::filesystem::path& dir, const std::string& key, bool yes) {
  const auto findings = scanner::ScanSourceSecrets(dir, key);
  if (findings.empty()) return {};
  for (const auto& f : findings) {
    console::printWarn("🔍 [CWE-693] AI detected hardcoded secret: {}", console::terminalSafe(core::quotedText(f)));
  }
  return confirmOrAbort("The AI scanner found potential hardcoded secrets. Do you want to continue deploying?",
                        "deployment aborted: secrets detected by AI scanner", yes);
}

// Critical findings block the deploy with no question, even under --yes. Warnings alone lead to a
// question. The report is printed before either outcome, and nothing is printed when both counts
// are zero.
core::Result<void> ruleScan(const std::filesystem::path& dir, bool yes) {
  scanner::Scanner scan(core::native::textOfPath(dir));
  const scanner::ScanReport report = scan.Run();
  if (report.summary.critical > 0) {
    scanner::PrintHumanReport(report);
    return core::fail(
        fmt::format("deployment blocked: {} critical security issues found. Please fix them before deploying",
                    report.summary.critical));
  }
  if (report.summary.warning > 0) {
    scanner::PrintHumanReport(report);
    return confirmOrAbort("Security warnings were found. Are you sure you want to proceed with deployment?",
                          "deployment aborted by user due to security warnings", yes);
  }
  return {};
}

// An explicit port equal to the detected one still gets the auto-detected warning. For example,
// configured 3000 and detected 3000 warn, while configured 8080 and detected 3000 print "Using
// configured port: 8080".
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

}  // namespace

core::Result<void> prepareBuildRecipe(const std::filesystem::path& dir, const detect::Detection& d,
                                      std::string_view alert) {
  auto build = buildpack::WriteDockerfile(dir, d);
  if (!build) return core::fail(core::Error::wrap("failed to prepare build", build.error()));
  // When WriteDockerfile reports no generated files, neither the list nor the alert box is
  // printed.
  if (!build->generatedFiles.empty()) {
    console::printInfo("Auto-generated: {}", fmt::join(build->generatedFiles, ", "));
    console::printAlert(alert);
  }
  return {};
}

// A port change is listed whenever the ports differ, but a command only when it changed to
// something non-empty, so a cleared command is not listed. For example, port 3000→8080 plus a new
// start "node b.js" gives ["port 3000→8080", "start: node b.js"].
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

core::Result<PreparedDeploy> prepareDeploy(const DeployFlags& flags, const std::filesystem::path& dir) {
  PreparedDeploy p;
  auto loaded = appconfig::loadOrCreateConfig(flags.overrides, dir);
  p.config = std::move(loaded.config);
  p.created = loaded.created;
  // Validation runs before detection, so a bad record fails before anything about the project is
  // printed.
  if (auto valid = appconfig::validateLocalConfig(p.config); !valid) {
    return core::fail(core::Error::wrap("configuration error", valid.error()));
  }

  p.detection = detect::Analyze(dir);
  announceDetection(p.detection);
  p.aiKey = appconfig::aiKeyFor(flags.overrides);
  if (!p.aiKey.empty()) {
    detect::Detection refined = buildpack::EnhanceDetection(dir, p.detection, std::string_view(p.aiKey));
    const auto changes = refinementChanges(p.detection, refined);
    if (!changes.empty()) {
      // The commands among the changes are the model's words.
      console::printInfo("🤖 AI refined: {}",
                         console::terminalSafe(core::quotedText(fmt::format("{}", fmt::join(changes, ", ")))));
    }
    // The refined detection replaces the original even when no change was listed, for example when
    // only a command was cleared.
    p.detection = std::move(refined);
  }

  VT_TRY(prepareBuildRecipe(dir, p.detection,
                            "We auto-generated a Dockerfile for you. It's a best guess — please review it to make sure "
                            "your app builds and starts correctly! A broken Dockerfile = broken deploy."));
  console::printInfo(std::string_view("Running Pre-Deployment Security Scan..."));
  // The AI scan comes first, so refusing its question ends the deploy before the rule scan prints
  // its report.
  if (!p.aiKey.empty()) VT_TRY(aiSecretScan(dir, p.aiKey, flags.yes));
  VT_TRY(ruleScan(dir, flags.yes));
  // This compares the record's port with the detection's port after any AI refinement.
  portCheck(p.config.port, p.detection.port);
  return p;
}

}  // namespace vt::deploy

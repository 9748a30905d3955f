/*
 * Runs the interactive deploy dialogue over an Io and builds a Config from the answers. Run
 * resolves the project path and prints the banner. It then takes a detection (the caller's, or one
 * made here by detect::Analyze) and either keeps it once confirmed or replaces it with
 * manualConfig's typed project type and port. The questions run in a fixed order because later
 * ones take defaults from earlier answers: the port defaults to the detection's port, and the
 * domain is asked only after public access is chosen. printSummary shows the plan before the final
 * confirmation, and toJSON and toLocalConfig convert a finished Config.
 */
#include "wizard/wizard.h"

#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/native_files.h"
#include "core/utf8.h"
#include "json/value.h"

namespace vt::wizard {

namespace {

namespace fs = std::filesystem;

// Run prints this only after the project path resolves, so a path error shows no banner.
constexpr std::string_view kBanner =
    "\n╔═══════════════════════════════════════════╗\n"
    "║        Vantora Deployment Wizard           ║\n"
    "║     Deploy your app in seconds!            ║\n"
    "╚═══════════════════════════════════════════╝\n"
    "\n";

// The option lists carry a word to keep and a description after a space.
std::string firstWord(const std::string& option) { return option.substr(0, option.find(' ')); }

// Long values are cut so the summary box keeps its shape.
std::string fitSummaryCell(const std::string& text) { return text.size() > 30 ? text.substr(0, 27) + "..." : text; }

// Every label passed in is 10 characters, so rows differ only in the value, which is padded to 30
// columns to meet the right border.
std::string summaryRow(std::string_view label, std::string_view value) {
  return fmt::format("║  {}{} ║\n", label, core::padRight(value, 30));
}

// Declining the confirmation drops the shown detection entirely and returns manualConfig's result,
// including its failure.
core::Result<detect::Detection> confirmedDetection(Io& io, const fs::path& dir,
                                                   const std::optional<detect::Detection>& detected) {
  detect::Detection detection = detected ? *detected : detect::Analyze(dir);
  printDetection(io, detection);
  if (askConfirm(io, "Does this look right?", true)) return detection;
  return manualConfig(io, dir);
}

}  // namespace

// Keys match the Config field names. domain is written only when non-empty, and envVars only when
// present and non-empty, so to a reader absent and empty look alike.
json::Value toJSON(const Config& config) {
  json::Value obj = json::Value::object();
  obj["projectName"] = config.projectName;
  obj["appName"] = config.appName;
  obj["projectPath"] = config.projectPath;
  obj["port"] = config.port;
  obj["publicAccess"] = config.publicAccess;
  if (!config.domain.empty()) obj["domain"] = config.domain;
  if (config.envVars && !config.envVars->empty()) obj["envVars"] = json::objectFromMap(*config.envVars);
  obj["resourceTier"] = config.resourceTier;
  obj["detection"] = detect::toJSON(config.detection);
  return obj;
}

// The framework, build and start lines are skipped when empty; the port line is always printed.
void printDetection(Io& io, const detect::Detection& d) {
  io.write(fmt::format("We detected: {}\n", d.displayName));
  if (!d.framework.empty()) io.write(fmt::format("   Framework: {}\n", d.framework));
  if (!d.buildCommand.empty()) io.write(fmt::format("   Build:     {}\n", d.buildCommand));
  if (!d.startCommand.empty()) io.write(fmt::format("   Start:     {}\n", d.startCommand));
  io.write(fmt::format("   Port:      {}\n", d.port));
  io.write("\n");
}

core::Result<detect::Detection> manualConfig(Io& io, const fs::path&) {
  io.write("\nLet's configure your project manually.\n");
  // Only each option's first word is kept, as the Detection type; the rest is there for display.
  static const std::vector<std::string> kTypes = {
      "nodejs (Node.js / JavaScript / TypeScript)",
      "python (Python / Django / Flask / FastAPI)",
      "go (Go)",
      "rust (Rust)",
      "static (Static HTML/CSS/JS)",
      "dockerfile (I have my own Dockerfile)",
  };
  VT_TRY_ASSIGN(const std::string choice, askChoice(io, "Project type", kTypes, 0));
  detect::Detection d;
  d.type = firstWord(choice);
  // The type's first letter is upper-cased for display, e.g. "python" becomes "Python". type is
  // never empty, since every option starts with a word.
  d.displayName = core::toUpper(d.type.substr(0, 1)) + d.type.substr(1);
  // The answer comes back as long long and is narrowed to Detection's int port.
  VT_TRY_ASSIGN(const long long port, askInt(io, "Port", 8080));
  d.port = static_cast<int>(port);
  return d;
}

void printSummary(Io& io, const Config& c) {
  std::string box = "\n";
  box += "╔══════════════════════════════════════════╗\n";
  box += "║  Ready to deploy! Here's the plan:       ║\n";
  box += "╠══════════════════════════════════════════╣\n";
  // Only the free-text values go through fitSummaryCell; the port digits, true/false and the
  // tier's first word are short by construction.
  box += summaryRow("App:      ", fitSummaryCell(c.appName));
  box += summaryRow("Project:  ", fitSummaryCell(c.projectName));
  box += summaryRow("Type:     ", fitSummaryCell(c.detection.displayName));
  box += summaryRow("Port:     ", std::to_string(c.port));
  box += summaryRow("Public:   ", c.publicAccess ? "true" : "false");
  box += summaryRow("Tier:     ", c.resourceTier);
  box += "╚══════════════════════════════════════════╝\n";
  box += "\n";
  io.write(box);
}

// These overloads all funnel into the four-argument Run, using consoleIo() when no Io is given and
// std::nullopt when no detection is given.
core::Result<Config> Run(const fs::path& projectPath) { return Run(consoleIo(), projectPath); }

core::Result<Config> Run(Io& io, const fs::path& projectPath) { return Run(io, projectPath, std::nullopt); }

core::Result<Config> Run(const fs::path& projectPath, const detect::Detection& detected) {
  return Run(consoleIo(), projectPath, detected);
}

core::Result<Config> Run(Io& io, const fs::path& projectPath, const std::optional<detect::Detection>& detected) {
  std::error_code ec;
  // The error_code overload turns a failure into a Result instead of an exception; the message
  // names the path as the caller gave it.
  const fs::path dir = fs::absolute(projectPath, ec);
  if (ec) return core::fail(fmt::format("cannot resolve {}: {}", core::native::textOfPath(projectPath), ec.message()));
  io.write(kBanner);

  Config cfg;
  cfg.projectPath = core::native::textOfPath(dir);
  // Detection comes first because the port question below uses its port as the default.
  VT_TRY_ASSIGN(cfg.detection, confirmedDetection(io, dir, detected));
  VT_TRY_ASSIGN(cfg.appName, askName(io, "What should we call this app?", appconfig::directoryName(dir)));
  VT_TRY_ASSIGN(cfg.projectName, askName(io, "What project does this belong to?", "default"));
  VT_TRY_ASSIGN(cfg.port, askInt(io, "Which port does your app listen on?", cfg.detection.port));
  cfg.publicAccess = askConfirm(io, "Make this app publicly accessible on the internet?", true);
  // When public access is declined the domain stays empty, so toJSON leaves it out.
  if (cfg.publicAccess) {
    VT_TRY_ASSIGN(cfg.domain, askDomain(io, "Custom domain? (leave empty for auto-generated)", ""));
  }
  cfg.envVars = askEnvVars(io, cfg.detection.envVars);
  static const std::vector<std::string> kTiers = {"t1 (tiny - free)", "t2 (small)", "t3 (medium)"};
  VT_TRY_ASSIGN(const std::string tier, askChoice(io, "Resource tier", kTiers, 0));
  // Keeps only the tier code, e.g. "t2 (small)" becomes "t2".
  cfg.resourceTier = firstWord(tier);

  printSummary(io, cfg);
  if (!askConfirm(io, "Deploy now?", true)) {
    io.write("No problem! Run 'vt deploy' when you're ready.\n");
    return core::fail("deploy cancelled");
  }
  return cfg;
}

// The domain argument, not Config.domain, goes into the record, along with the caller's IDs; of
// the detection, only its type is kept.
appconfig::LocalConfig toLocalConfig(const Config& c, const core::Uuid& appId, const core::Uuid& projectId,
                                     const std::string& domain) {
  appconfig::LocalConfig lc;
  lc.appName = c.appName;
  lc.project = c.projectName;
  lc.appId = appId;
  lc.projectId = projectId;
  lc.port = c.port;
  lc.publicAccess = appconfig::PublicAccessCfg{.enabled = c.publicAccess, .domain = domain};
  lc.env = c.envVars;
  lc.tier = c.resourceTier;
  lc.detectedType = c.detection.type;
  return lc;
}

}  // namespace vt::wizard

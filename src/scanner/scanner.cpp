/*
 * Implements the Scanner's shared machinery: it reads project files from the overlay before the
 * disk, numbers findings and runs the checks in order into one report. Each check calls add, which
 * takes the next value of the single counter and copies a template. The order of calls in Run
 * therefore fixes every identifier.
 */
#include "scanner/scanner.h"

#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "core/native_files.h"
#include "core/time.h"
#include "scanner/secrets.h"

namespace vt::scanner {

Scanner::Scanner(std::string dir, FileOverlay overlay)
    : dir_(std::move(dir)), files_(core::native::pathFromText(dir_)), overlay_(std::move(overlay)) {}

std::filesystem::path Scanner::inDir(std::string_view name) const {
  return core::native::pathFromText(dir_) / core::native::pathFromText(name);
}

std::optional<std::string> Scanner::readInDir(std::string_view name) const {
  // An overlay entry wins even when the disk file exists, and its text is not held to
  // kCheckedFileLimit.
  if (auto it = overlay_.find(name); it != overlay_.end()) return it->second;
  auto text = files_.readWhole(name, input::kCheckedFileLimit);
  return text ? std::optional<std::string>(std::move(*text)) : std::nullopt;
}

input::Presence Scanner::presenceInDir(std::string_view name) const {
  if (overlay_.contains(name)) return input::Presence::Present;
  return input::presence(inDir(name));
}

Finding& Scanner::add(std::string_view prefix, const FindingTemplate& tpl) {
  ++idCounter_;
  Finding& f = findings_.emplace_back();
  // The counter is raised first, so the first finding is 001. Past 999 the number simply grows
  // wider, as in DF-1000.
  f.id = fmt::format("{}-{:03d}", prefix, idCounter_);
  f.category = tpl.category;
  f.severity = tpl.severity;
  f.title = tpl.title;
  f.description = tpl.description;
  f.remediation = tpl.remediation;
  f.file = tpl.file;
  return f;
}

void Scanner::scanDockerfileSecrets() {
  static constexpr FindingTemplate kHeuristicSecret{
      .category = "Dockerfile",
      .severity = Severity::Warning,
      .title = "Potential Hardcoded Secret (AI/Heuristic)",
      .description = "",
      .remediation = "",
      .file = "Dockerfile",
  };
  auto overlaid = overlay_.find(std::string_view("Dockerfile"));
  // The heuristic detector scans the overlaid recipe text when there is one, otherwise the
  // project's own Dockerfile.
  std::vector<std::string> messages = overlaid != overlay_.end() ? ScanDockerfileSecretsInText(overlaid->second)
                                                                 : ScanDockerfileSecrets(files_);
  for (std::string& message : messages) {
    add("DF-SEC", kHeuristicSecret).description = std::move(message);
  }
}

ScanReport Scanner::Run() {
  auto start = std::chrono::steady_clock::now();
  scanDockerfile();
  scanDockerfileSecrets();
  scanDockerignore();
  scanVtJSON();
  scanEnvFile();
  scanDotEnvLeakage();
  // The duration covers only the checks, not the assembly of the report.
  auto elapsed = std::chrono::steady_clock::now() - start;

  ScanReport report;
  report.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  report.timestamp = core::formatUTCSeconds(std::chrono::system_clock::now());
  report.directory = dir_;
  report.summary = summarize(findings_);
  // The report receives a copy, so findings() stays intact on the Scanner.
  report.findings = findings_;
  return report;
}

}  // namespace vt::scanner

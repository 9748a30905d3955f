#include "scanner/scanner.h"

#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "core/time.h"
#include "scanner/secrets.h"

namespace vt::scanner {

Scanner::Scanner(std::string dir) : dir_(std::move(dir)) {}

std::filesystem::path Scanner::inDir(std::string_view name) const {
  return std::filesystem::path(dir_) / name;
}

Finding& Scanner::add(std::string_view prefix, const FindingTemplate& tpl) {
  ++idCounter_;
  Finding& f = findings_.emplace_back();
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
  for (std::string& message : ScanDockerfileSecrets(inDir("Dockerfile"))) {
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
  auto elapsed = std::chrono::steady_clock::now() - start;

  ScanReport report;
  report.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  report.timestamp = formatUTCSeconds(std::chrono::system_clock::now());
  report.directory = dir_;
  report.summary = summarize(findings_);
  report.findings = findings_;
  return report;
}

}  // namespace vt::scanner

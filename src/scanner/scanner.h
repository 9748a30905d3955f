// The pre-deploy security scanner: one Scanner per scan of a project
// directory. Run executes the checks in a fixed order (the order decides the
// numbering) and every finding takes its identifier from one counter shared
// by all prefixes, so a report reads DF-001, DF-SEC-002, DI-003, ...
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/finding.h"
#include "scanner/input.h"

namespace vt::scanner {

// Files a scan reads from here instead of the disk, by name in the project
// directory: a dry run scans the Dockerfile and .dockerignore a real deploy
// would have written before its scan.
using FileOverlay = std::map<std::string, std::string, std::less<>>;

class Scanner {
 public:
  // `dir` is the project directory; it is reported exactly as given. The
  // recipe and ignore-file checks see `overlay`'s files as present regular
  // files with that content.
  explicit Scanner(std::string dir, FileOverlay overlay = {});

  // Runs every check once and returns the report. Never fails: missing or
  // unreadable files are skipped or become findings. Use once per Scanner.
  [[nodiscard]] ScanReport Run();

  // The individual checks, in the order Run calls them. Each adds findings.
  void scanDockerfile();
  void scanDockerfileSecrets();
  void scanDockerignore();
  void scanVtJSON();
  void scanEnvFile();
  void scanDotEnvLeakage();

  // Checks one EXPOSE value (everything after the keyword) of recipe `line`.
  void validateExposePorts(std::string_view value, int line);
  // Checks one app name of `.vt.json` (stricter than the command line's rule).
  void validateAppName(std::string_view name);
  // Checks one environment entry; `source` names its file (".env", ".vt.json").
  void validateEnvVar(std::string_view key, std::string_view value, std::string_view source);

  [[nodiscard]] const std::string& dir() const { return dir_; }
  [[nodiscard]] const std::vector<Finding>& findings() const { return findings_; }

 private:
  // Appends a finding filled from `tpl` under the next identifier for
  // `prefix` and returns it so the caller can set the varying fields.
  Finding& add(std::string_view prefix, const FindingTemplate& tpl);
  [[nodiscard]] std::filesystem::path inDir(std::string_view name) const;
  // The project reader's text (at most input::kCheckedFileLimit bytes) and
  // input::presence of a file in the directory, the overlay first.
  [[nodiscard]] std::optional<std::string> readInDir(std::string_view name) const;
  [[nodiscard]] input::Presence presenceInDir(std::string_view name) const;

  std::string dir_;
  core::ProjectFiles files_;
  FileOverlay overlay_;
  std::vector<Finding> findings_;
  int idCounter_ = 0;
};

}  // namespace vt::scanner

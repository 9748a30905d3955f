// `vt deploy --dry-run`: the deploy's plan (plan.h), made offline, and the
// packing, run without logging in, without the network, without writing
// into the project and without a temporary file. The recipe a real deploy
// would write is planned, not written; the scanner and the archive see it
// through an overlay; the archive goes into a sink that only counts.
//
// One record holds the facts, so the console and the JSON form cannot
// tell different stories.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appconfig/local_config.h"
#include "buildpack/generate.h"
#include "core/error.h"
#include "deploy/archive.h"
#include "deploy/flags.h"
#include "detect/detection.h"
#include "json/value.h"
#include "scanner/finding.h"

namespace vt::deploy {

struct FileSize {
  std::string path;
  std::uint64_t size = 0;
  bool operator==(const FileSize&) const = default;
};

struct UploadFacts {
  std::uint64_t files = 0;        // regular files
  std::uint64_t directories = 0;  // the root "." included
  std::uint64_t links = 0;
  std::uint64_t totalBytes = 0;  // content of the regular files
  std::uint64_t compressedBytes = 0;
  std::string digest;                  // SHA-256 of the archive, as a deploy sends it
  std::vector<FileSize> largest;       // largest first; equal sizes in walk order
  std::vector<FileSize> everyFile;     // walk order; only when asked for
  std::vector<std::string> sensitive;  // files that would stop a real deploy
};

// Adds up the entries of a walk in constant memory: counts, and the
// largest files in a bounded heap. Only `keepEveryFile` holds a list that
// grows with the project.
class UploadTally {
 public:
  static constexpr std::size_t kLargest = 10;

  explicit UploadTally(bool keepEveryFile) : keepEveryFile_(keepEveryFile) {}
  void add(const PackedEntry& entry);
  void addSensitive(std::string_view path) { facts_.sensitive.emplace_back(path); }
  // The facts so far, `largest` sorted.
  [[nodiscard]] UploadFacts facts() const;

 private:
  struct Ranked {
    FileSize file;
    std::uint64_t order = 0;  // place in the walk
  };
  bool keepEveryFile_;
  UploadFacts facts_;
  std::vector<Ranked> heap_;  // the smallest of the kept ones on top
  std::uint64_t seen_ = 0;
};

struct DryRunReport {
  std::filesystem::path directory;
  appconfig::LocalConfig config;
  bool configCreated = false;  // no usable .vt.json: a fresh record
  detect::Detection detection;
  bool aiRefinement = false;    // a real deploy would ask the AI service to refine the detection
  bool aiSecretScan = false;    // and to look for secrets in the source
  std::string aiNote;           // why not, when neither would run
  std::string givenDockerfile;  // --dockerfile, as given: the recipe used instead of the project's
  buildpack::RecipePlan recipe;
  bool dockerignoreCreated = false;  // recipe.dockerignore makes a new file (else appends to it)
  std::string dockerignoreAdded;     // the text that file would gain
  scanner::ScanReport scan;
  UploadFacts upload;
};

// The facts for `dir` (absolute). Refuses --wizard; flag, config, walk
// errors come back as a deploy would report them.
[[nodiscard]] core::Result<DryRunReport> collectDryRun(const DeployFlags& flags, const std::filesystem::path& dir);

// Why a real deploy would stop on these facts: critical findings, then
// sensitive files that no ignore rule leaves out. Empty: it would go on.
[[nodiscard]] std::vector<std::string> blockers(const DryRunReport& report);

// The JSON form (files listed one by one when the tally kept them).
[[nodiscard]] json::Value toJSON(const DryRunReport& report);

// The report in the console form, or as one JSON document in JSON mode.
void printDryRun(const DryRunReport& report);

// Collects, prints, and fails with "dry run: a real deploy would be
// blocked: <reasons>" when it would be.
[[nodiscard]] core::Result<void> runDryRun(const DeployFlags& flags, const std::filesystem::path& dir);

}  // namespace vt::deploy

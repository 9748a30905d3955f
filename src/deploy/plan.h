// A deploy in two steps. plan() works out the whole local half once and
// changes nothing, neither in the project nor on the platform: the app
// record (as read, or fresh), one detection with at most one AI refinement,
// the build recipe it would write, the security scans, what the archive
// will hold (from one walk of the tree) and the questions that must be
// answered before anything happens. A dry run prints a plan; apply()
// (pipeline.h) asks its questions, then writes, packs, uploads, submits,
// waits and saves.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "appconfig/local_config.h"
#include "buildpack/generate.h"
#include "core/error.h"
#include "deploy/archive.h"
#include "deploy/flags.h"
#include "detect/detection.h"
#include "scanner/finding.h"

namespace vt::deploy {

// A yes/no question the deploy asks before it changes anything, in the
// order it is asked.
struct PlanQuestion {
  enum class Kind { aiSecrets, scanWarnings, sensitiveFile };
  Kind kind;
  std::string question;
  std::string refusal;  // the error when the answer is no
  std::string path;     // the sensitive file (sensitiveFile only)
};

struct DeployPlan {
  std::filesystem::path directory;  // absolute
  DeployFlags flags;
  appconfig::LocalConfig config;
  bool configCreated = false;   // no usable .vt.json: a fresh record
  detect::Detection detected;   // what detection found
  detect::Detection detection;  // the same after the AI refinement, when it ran
  std::string aiKey;            // empty: AI assistance off
  bool aiRefinement = false;    // the detection is worth refining (and was, unless offline)
  // The items of the "🤖 AI refined: ..." line: the port change, then a new
  // start command, then a new build command.
  std::vector<std::string> refinement;
  // --dockerfile's file, as the user named it, and its text: the recipe,
  // packed as the archive's root Dockerfile (the project's own is left
  // alone on disk).
  std::string givenDockerfile;
  std::optional<std::string> givenDockerfileText;
  buildpack::RecipePlan recipe;
  bool dockerignoreCreated = false;    // recipe.dockerignore makes a new file (else appends to it)
  std::string dockerignoreAdded;       // the text that file would gain
  std::vector<std::string> aiSecrets;  // what the AI secret scan reported
  scanner::ScanReport scan;            // the rule-based scan, of the project as the recipe leaves it
  ArchiveContents archive;
  std::vector<PlanQuestion> questions;
};

// The items of the refinement line for `before` → `after`.
[[nodiscard]] std::vector<std::string> refinementChanges(const detect::Detection& before,
                                                         const detect::Detection& after);

// Whether the plan may reach the AI service (the refinement and the secret
// scan): a dry run plans offline and only says what would run.
enum class PlanNetwork { ai, offline };

// The plan of `vt deploy` for the absolute directory `dir`: the record
// ("configuration error: ..."), --dockerfile's file ("dockerfile <path>:
// <reason>"), detection, the recipe ("failed to prepare build: ..."), the
// scans and the archive's contents. The flags are checked before.
[[nodiscard]] core::Result<DeployPlan> plan(const DeployFlags& flags, const std::filesystem::path& dir,
                                            PlanNetwork network = PlanNetwork::ai);

// The plan of the guided deploy: the record and the detection are the
// wizard's answers; no scan, no questions beyond the wizard's own.
[[nodiscard]] core::Result<DeployPlan> planFromAnswers(const std::filesystem::path& dir, appconfig::LocalConfig config,
                                                       const detect::Detection& detection,
                                                       const core::ProjectTree& tree);

// The walk and the detection the wizard shows first: the same road as
// plan(), so the wizard's deploy walks the tree once too.
struct ProjectSurvey {
  core::ProjectTree tree;
  detect::Detection detection;
};
[[nodiscard]] ProjectSurvey surveyProject(const std::filesystem::path& dir);

}  // namespace vt::deploy

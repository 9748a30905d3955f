/*
 * Plans a deploy offline, measures the upload without making any file, and reports what a real
 * deploy would do. runDryRun calls collectDryRun, which rejects --wizard, validates the flags,
 * runs plan with no network and copies its results into a DryRunReport. It then packs the planned
 * archive contents through MeasureArtifact, feeding each packed entry to an UploadTally.
 * printDryRun shows the report as JSON or as console sections, and blockers decides from the
 * scan's critical count and the sensitive files whether the dry run ends in an error.
 */
#include "deploy/dry_run.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "console/console.h"
#include "console/terminal_text.h"
#include "core/native_files.h"
#include "deploy/plan.h"
#include "deploy/progress.h"
#include "json/value.h"
#include "scanner/report.h"

namespace vt::deploy {
namespace {

namespace fs = std::filesystem;

// Larger files rank first; equal sizes fall back to packing order, so the earlier file wins. For
// example, two 10-byte files with orders 3 and 5: the one with order 3 ranks above.
bool ranksAbove(const FileSize& a, std::uint64_t aOrder, const FileSize& b, std::uint64_t bOrder) {
  return a.size != b.size ? a.size > b.size : aOrder < bOrder;
}

// The checks run in this order: --no-ai wins even when a key is given, then a missing key, then
// whether the detection asked for refinement at all.
std::string aiNote(const DeployFlags& flags, bool keyGiven, bool refinement) {
  if (flags.overrides.noAI) return "off (--no-ai)";
  if (!keyGiven) return "off (no AI key: --ai-key or VT_AI_KEY)";
  if (!refinement) return "not needed for this detection";
  return "would run (not in a dry run: it needs the network; the port and commands may change)";
}

// Sensitive paths come from the plan and are recorded before packing, so they appear even though
// the measuring pass never asks about them; every packed entry reaches the tally through onEntry.
core::Result<UploadFacts> measureUpload(const ArchiveContents& contents) {
  // The JSON form lists every file, so a script can check what goes up; the
  // document holds them all anyway. The console shows only the largest and
  // keeps memory flat however big the project is.
  UploadTally tally(console::jsonMode());
  ArtifactOptions options;
  options.onEntry = [&tally](const PackedEntry& e) { tally.add(e); };
  for (const std::string& path : contents.sensitive) tally.addSensitive(path);
  auto measured = MeasureArtifact(contents, options);
  // A packing failure, including an unreadable ignore file kept in the contents, comes out under
  // this prefix.
  if (!measured) return core::fail(core::Error::wrap("failed to create artifact", measured.error()));
  UploadFacts facts = tally.facts();
  facts.compressedBytes = measured->compressedBytes;
  facts.digest = std::move(measured->digest);
  return facts;
}

// Shows the exact count beside the formatBytes form of the same number.
std::string byteCount(std::uint64_t n) { return fmt::format("{} bytes ({})", n, formatBytes(n)); }

// Multi-line text under a heading line, six spaces in.
void printIndented(std::string_view text) {
  // Each line gets six spaces and a newline, including a last line that had none. A trailing
  // newline adds no blank line: "a\nb\n" becomes two indented lines. Empty text writes nothing.
  std::string out;
  // Made terminal-safe before splitting, so control characters in the text cannot reach the
  // terminal.
  const std::string safe = console::terminalSafe(text);
  std::string_view rest = safe;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    out += "      ";
    out += rest.substr(0, nl);
    out += '\n';
    // When no newline is left, nl is npos; substr above then took the whole rest, and the whole
    // rest is dropped here, which ends the loop.
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
  }
  console::writeOut(out);
}

void printDetection(const DryRunReport& r) {
  const detect::Detection& d = r.detection;
  console::printHeader("Detection");
  console::printKeyValue("Type:", console::terminalSafe(fmt::format("{} ({})", d.displayName, d.type)));
  if (!d.framework.empty()) console::printKeyValue("Framework:", console::terminalSafe(d.framework));
  console::printKeyValue("Port:", std::to_string(d.port));
  // An empty start command is shown as "(none)" rather than an empty value.
  console::printKeyValue("Start:", d.startCommand.empty() ? "(none)" : console::terminalSafe(d.startCommand));
  if (!d.buildCommand.empty()) console::printKeyValue("Build:", console::terminalSafe(d.buildCommand));
  console::printKeyValue("AI refine:", r.aiNote);
  if (r.aiSecretScan) console::printKeyValue("AI scan:", "would run (not in a dry run: it needs the network)");

  console::printHeader("App");
  console::printKeyValue("App:", console::terminalSafe(r.config.appName));
  console::printKeyValue("Project:", console::terminalSafe(r.config.project));
  console::printKeyValue("Port:", fmt::format("{} ({})", r.config.port,
                                              r.configCreated ? "new config, written after the deploy" : ".vt.json"));
}

void printRecipe(const DryRunReport& r) {
  console::printHeader("Dockerfile");
  // Precedence: a generated Dockerfile, then a given path, then the project's own; toJSON's
  // "source" keeps the same order.
  if (r.recipe.dockerfile) {
    console::printInfo(std::string_view("Would write Dockerfile:"));
    printIndented(*r.recipe.dockerfile);
  } else if (!r.givenDockerfile.empty()) {
    console::printInfo("Uses {} as the Dockerfile (the project's own is left alone)",
                       console::terminalSafe(r.givenDockerfile));
  } else {
    console::printInfo(std::string_view("Uses the project's own Dockerfile"));
  }
  // r.dockerignoreCreated picks between creating and appending; the shown lines are only those the
  // plan adds.
  if (r.recipe.dockerignore) {
    console::printInfo(r.dockerignoreCreated ? std::string_view("Would create .dockerignore:")
                                             : std::string_view("Would append to .dockerignore:"));
    printIndented(r.dockerignoreAdded);
  }
  if (!r.recipe.build.generatedFiles.empty()) {
    console::printInfo("Auto-generated: {}", fmt::join(r.recipe.build.generatedFiles, ", "));
  }
}

void printUpload(const DryRunReport& r) {
  const UploadFacts& u = r.upload;
  console::printHeader("Upload");
  console::printKeyValue("Files:", std::to_string(u.files));
  console::printKeyValue("Dirs:", std::to_string(u.directories));
  console::printKeyValue("Links:", std::to_string(u.links));
  console::printKeyValue("Content:", byteCount(u.totalBytes));
  console::printKeyValue("Compressed:", byteCount(u.compressedBytes));
  console::printKeyValue("SHA-256:", u.digest);
  // u.largest is already sorted from largest down by UploadTally::facts.
  if (!u.largest.empty()) {
    console::printInfo("The {} largest files:", u.largest.size());
    std::string lines;
    for (const FileSize& f : u.largest) {
      lines += fmt::format("      {:>12}  {}\n", f.size, console::terminalSafe(f.path));
    }
    console::writeOut(lines);
  }
  for (const std::string& path : u.sensitive) {
    // ignoreLineFor gives an anchored, escaped pattern, so the suggested line leaves out only that
    // one file.
    console::printWarn("Sensitive file would stop the deploy: {} — add the line '{}' to .gitignore to leave it out",
                       console::terminalSafe(path), console::terminalSafe(ignoreLineFor(path)));
  }
}

// Builds the array of {path, size} objects used for both "largest" and "files".
json::Value fileList(const std::vector<FileSize>& files) {
  json::Value list = json::Value::array();
  for (const FileSize& f : files) {
    json::Value entry = json::Value::object();
    entry["path"] = f.path;
    entry["size"] = f.size;
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace

// Directories and links are only counted; only regular files add bytes, take a packing order and
// compete for the largest list.
void UploadTally::add(const PackedEntry& entry) {
  if (entry.kind == core::native::FileKind::directory) {
    ++facts_.directories;
    return;
  }
  if (entry.kind == core::native::FileKind::symlink) {
    ++facts_.links;
    return;
  }
  ++facts_.files;
  facts_.totalBytes += entry.size;
  // seen_ counts regular files only, so order is the file's position among the files in packing
  // order.
  const std::uint64_t order = seen_++;
  // Set in JSON mode by measureUpload, so memory grows with the project only when the full list is
  // wanted.
  if (keepEveryFile_) facts_.everyFile.push_back({std::string(entry.path), entry.size});
  // The heap's top is the file that ranks lowest: the first to make room.
  auto lower = [](const Ranked& a, const Ranked& b) { return ranksAbove(a.file, a.order, b.file, b.order); };
  // Once kLargest files are held, a new file must outrank the lowest one. Orders only increase, so
  // a new file of the same size as the lowest never gets in: with the lowest at 100 bytes, a new
  // 100-byte file is skipped.
  if (heap_.size() == kLargest) {
    const Ranked& last = heap_.front();
    if (!ranksAbove(FileSize{{}, entry.size}, order, last.file, last.order)) return;
    std::pop_heap(heap_.begin(), heap_.end(), lower);
    heap_.pop_back();
  }
  heap_.push_back({{std::string(entry.path), entry.size}, order});
  std::push_heap(heap_.begin(), heap_.end(), lower);
}

// Sorts a copy, so the heap is left intact and facts can be called again after more entries are
// added.
UploadFacts UploadTally::facts() const {
  UploadFacts out = facts_;
  std::vector<Ranked> ranked = heap_;
  std::sort(ranked.begin(), ranked.end(),
            [](const Ranked& a, const Ranked& b) { return ranksAbove(a.file, a.order, b.file, b.order); });
  for (Ranked& r : ranked) out.largest.push_back(std::move(r.file));
  return out;
}

core::Result<DryRunReport> collectDryRun(const DeployFlags& flags, const fs::path& dir) {
  // Checked before the flags are validated, so this message is given for --wizard whatever else
  // the flags hold.
  if (flags.wizard)
    return core::fail("--dry-run cannot be combined with --wizard: the wizard's answers shape the deploy");
  VT_TRY(validateDeployFlags(flags));
  // Offline: the AI service is only said to be asked.
  VT_TRY_ASSIGN(DeployPlan p, plan(flags, dir, PlanNetwork::offline));
  DryRunReport r;
  r.directory = dir;
  r.config = std::move(p.config);
  r.configCreated = p.configCreated;
  r.detection = std::move(p.detection);
  // With a key present, the dry run reports that the AI secret scan would run, even though it is
  // not run offline.
  const bool keyGiven = !p.aiKey.empty();
  r.aiSecretScan = keyGiven;
  r.aiRefinement = p.aiRefinement;
  r.aiNote = aiNote(flags, keyGiven, r.aiRefinement);
  r.givenDockerfile = std::move(p.givenDockerfile);
  r.recipe = std::move(p.recipe);
  r.dockerignoreCreated = p.dockerignoreCreated;
  r.dockerignoreAdded = std::move(p.dockerignoreAdded);
  r.scan = std::move(p.scan);
  // Measuring runs last, on the archive contents the plan worked out, overlay included.
  VT_TRY_ASSIGN(r.upload, measureUpload(p.archive));
  return r;
}

// Used both to print the report and to fail runDryRun, so the two always agree; one sensitive file
// is named alone, several are counted and listed.
std::vector<std::string> blockers(const DryRunReport& report) {
  std::vector<std::string> reasons;
  if (report.scan.summary.critical > 0) {
    reasons.push_back(fmt::format("{} critical security issues found", report.scan.summary.critical));
  }
  const auto& sensitive = report.upload.sensitive;
  if (sensitive.size() == 1) {
    reasons.push_back(fmt::format("sensitive file {} was not ignored", sensitive.front()));
  } else if (sensitive.size() > 1) {
    reasons.push_back(
        fmt::format("{} sensitive files were not ignored: {}", sensitive.size(), fmt::join(sensitive, ", ")));
  }
  return reasons;
}

json::Value toJSON(const DryRunReport& r) {
  json::Value config = json::Value::object();
  config["app"] = r.config.appName;
  config["project"] = r.config.project;
  config["port"] = r.config.port;
  config["created"] = r.configCreated;

  const detect::Detection& d = r.detection;
  json::Value detection = json::Value::object();
  detection["type"] = d.type;
  detection["name"] = d.displayName;
  detection["framework"] = d.framework;
  detection["port"] = d.port;
  detection["startCommand"] = d.startCommand;
  detection["buildCommand"] = d.buildCommand;
  detection["aiRefinement"] = r.aiRefinement;

  json::Value dockerfile = json::Value::object();
  // Same precedence as printRecipe: generated, then given, then the project's own Dockerfile.
  dockerfile["source"] = r.recipe.dockerfile ? "generated" : !r.givenDockerfile.empty() ? "given" : "project";
  if (!r.givenDockerfile.empty()) dockerfile["path"] = r.givenDockerfile;
  if (r.recipe.dockerfile) dockerfile["content"] = *r.recipe.dockerfile;

  json::Value dockerignore = json::Value::object();
  dockerignore["change"] = !r.recipe.dockerignore ? "none" : r.dockerignoreCreated ? "create" : "append";
  if (r.recipe.dockerignore) dockerignore["added"] = r.dockerignoreAdded;

  const UploadFacts& u = r.upload;
  json::Value upload = json::Value::object();
  upload["fileCount"] = u.files;
  upload["directoryCount"] = u.directories;
  upload["linkCount"] = u.links;
  upload["totalBytes"] = u.totalBytes;
  upload["compressedBytes"] = u.compressedBytes;
  upload["sha256"] = u.digest;
  upload["largest"] = fileList(u.largest);
  // u.everyFile is filled only when the tally keeps every file, which measureUpload asks for in
  // JSON mode.
  upload["files"] = fileList(u.everyFile);
  upload["sensitiveFiles"] = u.sensitive;

  const std::vector<std::string> reasons = blockers(r);
  json::Value v = json::Value::object();
  v["directory"] = core::native::textOfPath(r.directory);
  v["config"] = std::move(config);
  v["detection"] = std::move(detection);
  v["aiSecretScan"] = r.aiSecretScan;
  v["dockerfile"] = std::move(dockerfile);
  v["dockerignore"] = std::move(dockerignore);
  v["generatedFiles"] = r.recipe.build.generatedFiles;
  v["scan"] = scanner::toJSON(r.scan);
  v["upload"] = std::move(upload);
  // true exactly when runDryRun will fail, with blockedBy holding the same reasons.
  v["blocked"] = !reasons.empty();
  v["blockedBy"] = reasons;
  return v;
}

void printDryRun(const DryRunReport& report) {
  // In JSON mode only the document is printed; the console sections below are skipped.
  if (console::jsonMode()) {
    console::printJSON(toJSON(report));
    return;
  }
  console::printInfo("Dry run of {}: nothing is written, uploaded or sent",
                     console::terminalSafe(core::native::textOfPath(report.directory)));
  printDetection(report);
  printRecipe(report);
  console::printHeader("Security scan");
  scanner::PrintHumanReport(report.scan);
  printUpload(report);
  console::writeOut("\n");
  // A blocked run ends without the success line, and runDryRun then returns the error.
  if (!blockers(report).empty()) return;  // the error says why
  if (report.scan.summary.warning > 0) {
    console::printTip(std::string_view("A real deploy asks before going past the warnings (--yes answers yes)"));
  }
  console::printSuccess(std::string_view("A real deploy would go ahead"));
}

// The report is printed even when the deploy would be blocked, and only then does the run fail,
// with the reasons joined by "; ".
core::Result<void> runDryRun(const DeployFlags& flags, const fs::path& dir) {
  VT_TRY_ASSIGN(const DryRunReport report, collectDryRun(flags, dir));
  printDryRun(report);
  const std::vector<std::string> reasons = blockers(report);
  if (reasons.empty()) return {};
  return core::fail(fmt::format("dry run: a real deploy would be blocked: {}", fmt::join(reasons, "; ")));
}

}  // namespace vt::deploy

// The dry run's pure parts: the tally of what goes up and the reasons a
// real deploy would stop.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deploy/dry_run.h"

#include "json/value.h"

namespace vt::deploy {
namespace {

// Builds a regular-file entry; the kind matters, since the tally counts only regular entries as
// files and ranks only them by size.
PackedEntry file(const std::string& path, std::uint64_t size) { return {path, core::native::FileKind::regular, size}; }

// The reference ranking: largest first, equal sizes in walk order.
std::vector<FileSize> largestOf(std::vector<FileSize> all, std::size_t n) {
  // The strict ">" with a stable sort keeps equal sizes in walk order, so sizes {7, 3, 7} rank as
  // f0, f2, f1.
  std::stable_sort(all.begin(), all.end(), [](const FileSize& a, const FileSize& b) { return a.size > b.size; });
  // The min keeps short lists whole: three files with n = 10 stay three.
  all.resize(std::min(all.size(), n));
  return all;
}

TEST(UploadTally, KeepsTheTenLargestInWalkOrderOfEqualSizes) {
  struct TallyCase {
    const char* name;
    std::vector<std::uint64_t> sizes;
  };
  const std::vector<TallyCase> cases = {
      {"none", {}},
      {"fewer than ten", {5, 1, 9}},
      {"ties across the cut", {7, 3, 7, 7, 1, 7, 7, 7, 2, 7, 7, 7, 7, 9, 0}},
      {"ascending", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      {"descending", {20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"all equal", std::vector<std::uint64_t>(25, 4)},
  };
  for (const TallyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Passing true keeps the full file list, so everyFile can be compared below.
    UploadTally tally(true);
    std::vector<FileSize> all;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      // Paths f0, f1, ... follow walk order, so a tie is checked by which name survives.
      const std::string path = "f" + std::to_string(i);
      tally.add(file(path, c.sizes[i]));
      all.push_back({path, c.sizes[i]});
      total += c.sizes[i];
    }
    const UploadFacts facts = tally.facts();
    // In "ties across the cut" ten files weigh 7 and one weighs 9; with ten kept, f13 leads and
    // f12, the last 7 walked, falls off.
    EXPECT_EQ(facts.largest, largestOf(all, UploadTally::kLargest));
    EXPECT_EQ(facts.everyFile, all);
    EXPECT_EQ(facts.files, c.sizes.size());
    EXPECT_EQ(facts.totalBytes, total);
  }
}

TEST(UploadTally, CountsKindsAndListsFilesOnlyWhenAsked) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    UploadTally tally(keep);
    // The root "." counts as a directory, which is why two are expected below.
    tally.add({".", core::native::FileKind::directory, 0});
    tally.add({"a", core::native::FileKind::regular, 3});
    tally.add({"d", core::native::FileKind::directory, 0});
    tally.add({"d/l", core::native::FileKind::symlink, 0});
    tally.add({"d/b", core::native::FileKind::regular, 0});
    tally.addSensitive(".env");
    const UploadFacts f = tally.facts();
    EXPECT_EQ(f.files, 2u);
    EXPECT_EQ(f.directories, 2u);
    EXPECT_EQ(f.links, 1u);
    EXPECT_EQ(f.totalBytes, 3u);
    // The largest list holds regular files only, the zero-byte one included, whether or not every
    // file is kept.
    EXPECT_EQ(f.largest, (std::vector<FileSize>{{"a", 3}, {"d/b", 0}}));
    // everyFile fills only when the tally was built with true.
    EXPECT_EQ(f.everyFile, keep ? (std::vector<FileSize>{{"a", 3}, {"d/b", 0}}) : std::vector<FileSize>{});
    EXPECT_EQ(f.sensitive, std::vector<std::string>{".env"});
  }
}

TEST(DryRunBlockers, CriticalFindingsThenSensitiveFiles) {
  struct BlockCase {
    int critical;
    int warning;
    std::vector<std::string> sensitive;
    std::vector<std::string> reasons;
  };
  const std::vector<BlockCase> cases = {
      {0, 0, {}, {}},
      {0, 3, {}, {}},  // warnings ask, they do not block
      {2, 0, {}, {"2 critical security issues found"}},
      {0, 0, {".env"}, {"sensitive file .env was not ignored"}},
      {1,
       1,
       {".env", "keys/a.pem"},
       {"1 critical security issues found", "2 sensitive files were not ignored: .env, keys/a.pem"}},
  };
  for (const BlockCase& c : cases) {
    // The trace joins both counts into one number: 1 critical and 2 sensitive files show as 12.
    SCOPED_TRACE(c.critical * 10 + static_cast<int>(c.sensitive.size()));
    DryRunReport r;
    r.scan.summary.critical = c.critical;
    r.scan.summary.warning = c.warning;
    r.upload.sensitive = c.sensitive;
    EXPECT_EQ(blockers(r), c.reasons);
    const json::Value v = toJSON(r);
    // "blocked" is true exactly when blockers returned a reason, and "blockedBy" carries the same
    // list.
    EXPECT_EQ(v["blocked"], !c.reasons.empty());
    EXPECT_EQ(v["blockedBy"], json::Value(c.reasons));
  }
}

}  // namespace
}  // namespace vt::deploy

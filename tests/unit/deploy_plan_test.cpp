// The plan of a deploy: the AI refinement line, one detection and one
// refinement, the questions it finds.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "deploy/plan.h"
#include "detect/detection.h"
#include "temp_dir.h"

using namespace vt;
using namespace vt::deploy;

namespace {

TEST(Plan, RefinementLine) {
  detect::Detection before;
  before.port = 8080;
  before.startCommand = "npm start";
  detect::Detection after = before;
  EXPECT_TRUE(refinementChanges(before, after).empty());
  after.port = 3000;
  EXPECT_EQ(refinementChanges(before, after), std::vector<std::string>{"port 8080→3000"});
  after.startCommand = "node server.js";
  after.buildCommand = "npm run build";
  EXPECT_EQ(refinementChanges(before, after),
            (std::vector<std::string>{"port 8080→3000", "start: node server.js", "build: npm run build"}));
  after = before;
  after.startCommand = "";  // a command dropped by the model is not reported
  EXPECT_TRUE(refinementChanges(before, after).empty());
}

}  // namespace

namespace vt::deploy {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> diskOf(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::ifstream in(e.path(), std::ios::binary);
    out[e.path().lexically_relative(root).generic_string()] = e.is_regular_file()
                                                                  ? std::string(std::istreambuf_iterator<char>(in), {})
                                                                  : "";
  }
  return out;
}

// A new Node project with a .env: the plan makes the record from its one
// detection, plans the recipe, lists the archive with that recipe in it and
// the questions in the order they are asked, and leaves the disk alone.
TEST(Plan, ANewProjectIsPlannedWithoutTouchingIt) {
  vt::testing::TempDir dir("shop");
  const fs::path root = dir.path();
  std::ofstream(root / "package.json") << R"({"name": "shop", "scripts": {"start": "node server.js"}})";
  std::ofstream(root / "server.js") << "console.log(1)\n";
  std::ofstream(root / ".env") << "A=1\n";
  const auto before = diskOf(root);

  DeployFlags flags;
  flags.overrides.noAI = true;
  auto planned = plan(flags, root, PlanNetwork::offline);
  ASSERT_TRUE(planned) << planned.error().text();
  const DeployPlan& p = *planned;
  EXPECT_EQ(diskOf(root), before);

  EXPECT_TRUE(p.configCreated);
  EXPECT_EQ(p.config.appName, "shop");
  EXPECT_EQ(p.detection.type, "nodejs");
  EXPECT_EQ(p.config.port, p.detection.port);  // taken from the detection, since --port is not given
  EXPECT_EQ(p.config.detectedType, "nodejs");
  EXPECT_TRUE(p.refinement.empty());
  ASSERT_TRUE(p.recipe.dockerfile);

  std::vector<std::string> packed;
  for (const ArchiveEntry& e : p.archive.entries) packed.push_back(e.path + (e.overlay ? " (planned)" : ""));
  EXPECT_EQ(packed, (std::vector<std::string>{".", ".dockerignore (planned)", ".env", "Dockerfile (planned)",
                                              "package.json", "server.js"}));
  EXPECT_FALSE(p.archive.failure);

  std::vector<std::pair<PlanQuestion::Kind, std::string>> asked;
  for (const PlanQuestion& q : p.questions) asked.emplace_back(q.kind, q.path);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back(), std::make_pair(PlanQuestion::Kind::sensitiveFile, std::string(".env")));
  EXPECT_EQ(p.questions.back().refusal,
            "deployment aborted: sensitive file .env was not ignored — add the line '/.env' to .gitignore to leave it "
            "out");
  // The scan's question, when there is one, comes first.
  for (std::size_t i = 0; i + 1 < asked.size(); ++i) EXPECT_NE(asked[i].first, PlanQuestion::Kind::sensitiveFile);
}

}  // namespace
}  // namespace vt::deploy

// The AI refinement around the chat exchange: which detections are worth
// refining, how a hint fills the gaps, and what the model is told.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "buildpack/hints.h"
#include "llm/chat.h"
#include "llm/hints.h"
#include "project_fixture.h"

namespace vt::buildpack {
namespace {

using detect::Detection;
using llm::Client;
using llm::DockerfileHint;
using llm::ProjectContext;
using vt::testing::ProjectDir;

// Builds a hint in field order: port, start command, build command, image and explanation.
DockerfileHint hint(std::optional<int> port, std::string start, std::string build, std::string image,
                    std::string explanation) {
  return {port, std::move(start), std::move(build), std::move(image), std::move(explanation)};
}

// Sets only type, port, framework and start command; every other field keeps the default of
// Detection.
Detection det(std::string type, int port, std::string framework = "", std::string start = "") {
  Detection d;
  d.type = std::move(type);
  d.port = port;
  d.framework = std::move(framework);
  d.startCommand = std::move(start);
  return d;
}

// Pairs a detection with whether needsEnhancement should ask for it to be refined.
struct NeedCase {
  const char* name;
  Detection d;
  bool need;
};

class NeedsEnhancementTest : public ::testing::TestWithParam<NeedCase> {};

TEST_P(NeedsEnhancementTest, Rules) { EXPECT_EQ(needsEnhancement(GetParam().d), GetParam().need); }

// In these cases dockerfile, unknown and static types are not refined, and neither are Next.js,
// Rails or Express with a start command, nor plain Elixir. A framework without a start command,
// NestJS, Laravel and Phoenix are refined, as are Go and Python without a framework.
INSTANTIATE_TEST_SUITE_P(
    Detections, NeedsEnhancementTest,
    ::testing::Values(NeedCase{"GoOnDefaultPort", det("go", 8080, "", "./app"), true},
                      NeedCase{"Dockerfile", det("dockerfile", 8080), false},
                      NeedCase{"Unknown", det("unknown", 8080), false},
                      NeedCase{"Static", det("static", 80, "", "nginx"), false},
                      NeedCase{"NextByMatcher", det("nextjs", 3000, "Next.js", "npm run start"), false},
                      NeedCase{"Ruby", det("ruby", 3000, "Rails", "rails s"), false},
                      NeedCase{"FrameworkWithoutStart", det("ruby", 3000, "Sinatra"), true},
                      NeedCase{"NodeNest", det("nodejs", 3000, "NestJS", "npm run start"), true},
                      NeedCase{"NodeExpress", det("nodejs", 3000, "Express", "npm run start"), false},
                      NeedCase{"PythonWithoutFramework", det("python", 5000, "", "python main.py"), true},
                      NeedCase{"PhpFramework", det("php", 9000, "Laravel", "php"), true},
                      NeedCase{"ElixirPhoenix", det("elixir", 4000, "Phoenix"), true},
                      NeedCase{"ElixirPlain", det("elixir", 4000), false}),
    [](const auto& info) { return std::string(info.param.name); });

// An absent detection needs no refinement.
TEST(NeedsEnhancement, AbsentDetection) { EXPECT_FALSE(needsEnhancement(std::nullopt)); }

TEST(MergeHint, FillsGapsOnly) {
  Detection node = det("nodejs", 8080, "", "npm run start");
  // The hint replaces the default 8080 port and fills the empty build command, but the existing
  // start command wins over the hint's.
  const Detection merged = mergeHint(node, hint(3000, "node other.js", "npm run build", "node:22", "why"));
  EXPECT_EQ(merged.port, 3000);
  EXPECT_EQ(merged.startCommand, "npm run start");
  EXPECT_EQ(merged.buildCommand, "npm run build");
  EXPECT_EQ(node.buildCommand, "");  // the incoming record is untouched

  Detection ruby = det("ruby", 3000);
  // Port 3000 is not the default, so the hint's 9000 is ignored, while the empty start command is
  // filled.
  const Detection kept = mergeHint(ruby, hint(9000, "ruby app.rb", "", "", ""));
  EXPECT_EQ(kept.port, 3000);  // only the default port is replaced
  EXPECT_EQ(kept.startCommand, "ruby app.rb");
  // A hint port of 0 leaves the default port in place.
  EXPECT_EQ(mergeHint(node, hint(0, "", "", "", "")).port, 8080);
}

TEST(EnhanceDetection, NoKeyOrNothingToRefineReturnsTheSameRecord) {
  ProjectDir p;
  const Detection go = det("go", 8080);
  // With an empty key, the detection comes back unchanged.
  EXPECT_EQ(EnhanceDetection(p.path(), go, ""), go);
  const Detection dockerfile = det("dockerfile", 8080);
  // The client points at an address that cannot answer, so the result does not depend on a live
  // service.
  Client unreachable;
  unreachable.baseURL = "https://127.0.0.1:1";
  unreachable.apiKey = "key";
  EXPECT_EQ(EnhanceDetection(p.path(), dockerfile, unreachable), dockerfile);
}

// Names differing only in case are one file on Windows, and Wine makes no links.
#if !defined(_WIN32)
TEST(ProjectContext, KeyFilesAndExcerpts) {
  // Only recognised key files are listed, in byte order, so upper-case names sort first. README.md
  // is left out, and the package.json excerpt comes from the lower-case file.
  ProjectDir p;
  p.write("PACKAGE.JSON", std::string(5000, 'a'));
  p.write("package.json", "{\"name\":\"x\"}");
  p.write("README.md", "x");
  p.write("tsconfig.json", "{}");
  p.mkdir("Dockerfile");                                                    // directories are not listed
  std::filesystem::create_directory_symlink(".", p.path() / "nginx.conf");  // a symlink is, whatever it points to
  Detection node = det("nodejs", 8080);
  node.framework = "NestJS";
  node.packageManager = "npm";
  const ProjectContext ctx = BuildProjectContext(p.path(), node);
  EXPECT_EQ(ctx.language, "nodejs");
  EXPECT_EQ(ctx.framework, "NestJS");
  EXPECT_EQ(ctx.packageManager, "npm");
  EXPECT_EQ(ctx.files, (std::vector<std::string>{"PACKAGE.JSON", "nginx.conf", "package.json", "tsconfig.json"}));
  EXPECT_EQ(ctx.packageJSON, "{\"name\":\"x\"}");
  EXPECT_TRUE(ctx.requirements.empty());

  // readFileMax cuts at the limit and appends a truncation mark. A missing file reads as empty,
  // and a file exactly at the limit is returned without the mark.
  EXPECT_EQ(readFileMax(p.path(), "PACKAGE.JSON", 2000), std::string(2000, 'a') + "\n... (truncated)");
  EXPECT_EQ(readFileMax(p.path(), "absent", 10), "");
  p.write("exact", "12345");
  EXPECT_EQ(readFileMax(p.path(), "exact", 5), "12345");
}
#endif

// pyproject.toml takes precedence over requirements.txt once both exist. go.mod is cut to 500
// characters and read only for Go detections.
TEST(ProjectContext, PythonExcerptPrefersPyproject) {
  ProjectDir p;
  p.write("requirements.txt", "flask\n");
  EXPECT_EQ(BuildProjectContext(p.path(), det("python", 8080)).requirements, "flask\n");
  p.write("pyproject.toml", "[project]\n");
  EXPECT_EQ(BuildProjectContext(p.path(), det("python", 8080)).requirements, "[project]\n");
  p.write("go.mod", std::string(600, 'g'));
  EXPECT_EQ(BuildProjectContext(p.path(), det("go", 8080)).goMod, std::string(500, 'g') + "\n... (truncated)");
  EXPECT_TRUE(BuildProjectContext(p.path(), det("rust", 8080)).goMod.empty());
}

// Names match regardless of case but must match whole: .env.example counts, while .env.local and a
// .bak copy do not.
TEST(ProjectContext, ConfigFileNamesIgnoreCase) {
  EXPECT_TRUE(isConfigFile("CADDYFILE"));
  EXPECT_TRUE(isConfigFile(".env.example"));
  EXPECT_FALSE(isConfigFile(".env.local"));
  EXPECT_FALSE(isConfigFile("package.json.bak"));
}

TEST(LogLine, DatePrefix) {
  // The 20-byte prefix is a 19-character date and time plus a space; with the 19-character message
  // and the line feed the line is 40 bytes.
  const std::string line = datedLogLine("[llm] suggestion: x");
  // "2006/01/02 15:04:05 " then the text and a line feed.
  ASSERT_EQ(line.size(), 20 + 19 + 1);
  EXPECT_EQ(line[4], '/');
  EXPECT_EQ(line[7], '/');
  EXPECT_EQ(line[10], ' ');
  EXPECT_EQ(line[13], ':');
  EXPECT_EQ(line.substr(19), " [llm] suggestion: x\n");
}

}  // namespace
}  // namespace vt::buildpack

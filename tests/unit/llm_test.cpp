// links: buildpack detect
#include <string>

#include <gtest/gtest.h>

#include "buildpack/hints.h"
#include "core/json.h"
#include "llm/chat.h"
#include "llm/hints.h"
#include "project_fixture.h"

namespace vt::llm {
namespace {

using detect::Detection;
using vt::testing::ProjectDir;

struct ExtractCase {
  const char* name;
  const char* in;
  const char* out;
};

class ExtractJSONTest : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractJSONTest, RemovesFence) { EXPECT_EQ(extractJSON(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    Replies, ExtractJSONTest,
    ::testing::Values(ExtractCase{"Plain", "  {\"port\": 1}\n", "{\"port\": 1}"},
                      ExtractCase{"FenceWithTag", "```json\n{\"port\": 3000}\n```", "{\"port\": 3000}"},
                      ExtractCase{"FenceWithoutTag", "\n```\n[\"a\"]\n```\n\n", "[\"a\"]"},
                      ExtractCase{"NoClosingFence", "```json\n{\"a\":1}", "{\"a\":1}"},
                      ExtractCase{"NoLineFeed", "```{\"a\":1}```", "```{\"a\":1}"},
                      ExtractCase{"TextAfterFence", "```\n{}\n``` that is all", "{}"},
                      ExtractCase{"ProseAroundFenceIsKept", "Sure:\n```json\n{}\n```", "Sure:\n```json\n{}\n```"}),
    [](const auto& info) { return std::string(info.param.name); });

struct HintCase {
  const char* name;
  const char* reply;
  DockerfileHint want;
};

DockerfileHint hint(std::optional<int> port, std::string start, std::string build, std::string image,
                    std::string explanation) {
  return {port, std::move(start), std::move(build), std::move(image), std::move(explanation)};
}

class ParseHintTest : public ::testing::TestWithParam<HintCase> {};

TEST_P(ParseHintTest, Decodes) { EXPECT_EQ(parseHint(GetParam().reply), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    Replies, ParseHintTest,
    ::testing::Values(
        HintCase{"AllFields",
                 "{\"port\": 3000, \"startCommand\": \"node dist/main.js\", \"buildCommand\": \"npm run build\", "
                 "\"baseImage\": \"node:22-alpine\", \"explanation\": \"NestJS\", \"extra\": true}",
                 hint(3000, "node dist/main.js", "npm run build", "node:22-alpine", "NestJS")},
        HintCase{"KeysIgnoringCase", "{\"PORT\": 9000, \"StartCommand\": \"./app\"}", hint(9000, "./app", "", "", "")},
        HintCase{"Fenced", "```json\n{\"port\": 5000}\n```", hint(5000, "", "", "", "")},
        HintCase{"PortAsStringIsProse", "{\"port\": \"8080\"}", hint(std::nullopt, "", "", "", "{\"port\": \"8080\"}")},
        HintCase{"FractionalPortIsProse", "{\"port\": 80.5}", hint(std::nullopt, "", "", "", "{\"port\": 80.5}")},
        HintCase{"Prose", "  I think port 3000.  ", hint(std::nullopt, "", "", "", "I think port 3000.")},
        HintCase{"ArrayIsProse", "[1]", hint(std::nullopt, "", "", "", "[1]")},
        HintCase{"NullPortLeavesItAbsent", "{\"port\": null, \"explanation\": \"x\"}",
                 hint(std::nullopt, "", "", "", "x")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChatRecords, RequestEncodingAndURL) {
  ChatRequest r{"DeepSeek-V3-0324", {{"system", "be <brief>"}, {"user", "hi & bye"}}};
  EXPECT_EQ(encodeChatRequest(r),
            "{\"model\":\"DeepSeek-V3-0324\",\"messages\":[{\"role\":\"system\",\"content\":\"be \\u003cbrief\\u003e\"},"
            "{\"role\":\"user\",\"content\":\"hi \\u0026 bye\"}]}");
  EXPECT_EQ(completionsURL("https://ai.example/base///"), "https://ai.example/base/v1/chat/completions");
  EXPECT_EQ(completionsURL("https://ai.example"), "https://ai.example/v1/chat/completions");
  EXPECT_EQ(Client{}.model, "DeepSeek-V3-0324");
  EXPECT_EQ(Client{}.timeout, std::chrono::seconds(30));
}

TEST(ChatRecords, ResponseParsing) {
  auto ok = parseChatResponse(
      R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":"first"}},{"message":{"content":"second"}}]})");
  ASSERT_TRUE(ok.has_value());
  ASSERT_EQ(ok->choices.size(), 2u);
  EXPECT_EQ(ok->choices[0].content, "first");
  EXPECT_FALSE(ok->errorMessage);

  auto err = parseChatResponse(R"({"error":{"message":"quota exceeded","code":429}})");
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->errorMessage, "quota exceeded");
  EXPECT_TRUE(err->choices.empty());

  EXPECT_FALSE(parseChatResponse("not json").has_value());
  EXPECT_FALSE(parseChatResponse(R"({"choices": "none"})").has_value());
  EXPECT_FALSE(parseChatResponse(R"({"choices": [{"message": {"content": 5}}]})").has_value());
  EXPECT_FALSE(parseChatResponse("[]").has_value());
}

TEST(Prompt, SystemMessageIsExact) {
  const std::string_view s = hintSystemPrompt();
  EXPECT_TRUE(s.starts_with("You are a Dockerfile expert. Given information about a project, you suggest the "
                            "correct port, start command, build command, and base image for containerizing it.\n\n"
                            "Respond ONLY with a valid JSON object."));
  EXPECT_TRUE(s.ends_with("  \"explanation\": \"NestJS defaults to port 3000, builds to dist/main.js\"\n}"));
  EXPECT_NE(s.find("\n- \"port\": integer, the port the application listens on\n"), std::string_view::npos);
}

TEST(Prompt, OnlyKnownPartsAppear) {
  ProjectContext minimal;
  EXPECT_EQ(buildPrompt(minimal),
            "Analyze this project and suggest Dockerfile configuration:\n\nLanguage: \n"
            "\nSuggest the correct port, start command, build command, and base image. Respond with JSON only.");

  ProjectContext full{"python", "FastAPI", "pip", {"pyproject.toml", "requirements.txt"},
                      "P", "fastapi\n", "C", "G", "R"};
  EXPECT_EQ(buildPrompt(full),
            "Analyze this project and suggest Dockerfile configuration:\n\n"
            "Language: python\nFramework: FastAPI\nPackage Manager: pip\n"
            "Key files found: pyproject.toml, requirements.txt\n"
            "\npackage.json scripts/dependencies:\nP\n"
            "\nrequirements.txt:\nfastapi\n\n"
            "\ncomposer.json:\nC\n"
            "\ngo.mod:\nG\n"
            "\nGemfile:\nR\n"
            "\nSuggest the correct port, start command, build command, and base image. Respond with JSON only.");
}

// ---- The refinement around the exchange ------------------------------------

Detection det(std::string type, int port, std::string framework = "", std::string start = "") {
  Detection d;
  d.type = std::move(type);
  d.port = port;
  d.framework = std::move(framework);
  d.startCommand = std::move(start);
  return d;
}

struct NeedCase {
  const char* name;
  Detection d;
  bool need;
};

class NeedsEnhancementTest : public ::testing::TestWithParam<NeedCase> {};

TEST_P(NeedsEnhancementTest, Rules) { EXPECT_EQ(buildpack::needsEnhancement(GetParam().d), GetParam().need); }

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

TEST(NeedsEnhancement, AbsentDetection) { EXPECT_FALSE(buildpack::needsEnhancement(std::nullopt)); }

TEST(MergeHint, FillsGapsOnly) {
  Detection node = det("nodejs", 8080, "", "npm run start");
  const Detection merged =
      buildpack::mergeHint(node, hint(3000, "node other.js", "npm run build", "node:22", "why"));
  EXPECT_EQ(merged.port, 3000);
  EXPECT_EQ(merged.startCommand, "npm run start");
  EXPECT_EQ(merged.buildCommand, "npm run build");
  EXPECT_EQ(node.buildCommand, "");  // the incoming record is untouched

  Detection ruby = det("ruby", 3000);
  const Detection kept = buildpack::mergeHint(ruby, hint(9000, "ruby app.rb", "", "", ""));
  EXPECT_EQ(kept.port, 3000);  // only the default port is replaced
  EXPECT_EQ(kept.startCommand, "ruby app.rb");
  EXPECT_EQ(buildpack::mergeHint(node, hint(0, "", "", "", "")).port, 8080);
}

TEST(EnhanceDetection, NoKeyOrNothingToRefineReturnsTheSameRecord) {
  ProjectDir p;
  const Detection go = det("go", 8080);
  EXPECT_EQ(buildpack::EnhanceDetection(p.path(), go, ""), go);
  const Detection dockerfile = det("dockerfile", 8080);
  Client unreachable;
  unreachable.baseURL = "https://127.0.0.1:1";
  unreachable.apiKey = "key";
  EXPECT_EQ(buildpack::EnhanceDetection(p.path(), dockerfile, unreachable), dockerfile);
}

TEST(ProjectContext, KeyFilesAndExcerpts) {
  ProjectDir p;
  p.write("PACKAGE.JSON", std::string(5000, 'a'));
  p.write("package.json", "{\"name\":\"x\"}");
  p.write("README.md", "x");
  p.write("tsconfig.json", "{}");
  p.mkdir("Dockerfile");  // directories are not listed
  std::filesystem::create_directory_symlink(".", p.path() / "nginx.conf");  // a symlink is, whatever it points to
  Detection node = det("nodejs", 8080);
  node.framework = "NestJS";
  node.packageManager = "npm";
  const ProjectContext ctx = buildpack::BuildProjectContext(p.path(), node);
  EXPECT_EQ(ctx.language, "nodejs");
  EXPECT_EQ(ctx.framework, "NestJS");
  EXPECT_EQ(ctx.packageManager, "npm");
  EXPECT_EQ(ctx.files, (std::vector<std::string>{"PACKAGE.JSON", "nginx.conf", "package.json", "tsconfig.json"}));
  EXPECT_EQ(ctx.packageJSON, "{\"name\":\"x\"}");
  EXPECT_TRUE(ctx.requirements.empty());

  EXPECT_EQ(buildpack::readFileMax(p.path() / "PACKAGE.JSON", 2000), std::string(2000, 'a') + "\n... (truncated)");
  EXPECT_EQ(buildpack::readFileMax(p.path() / "absent", 10), "");
  p.write("exact", "12345");
  EXPECT_EQ(buildpack::readFileMax(p.path() / "exact", 5), "12345");
}

TEST(ProjectContext, PythonExcerptPrefersPyproject) {
  ProjectDir p;
  p.write("requirements.txt", "flask\n");
  EXPECT_EQ(buildpack::BuildProjectContext(p.path(), det("python", 8080)).requirements, "flask\n");
  p.write("pyproject.toml", "[project]\n");
  EXPECT_EQ(buildpack::BuildProjectContext(p.path(), det("python", 8080)).requirements, "[project]\n");
  p.write("go.mod", std::string(600, 'g'));
  EXPECT_EQ(buildpack::BuildProjectContext(p.path(), det("go", 8080)).goMod,
            std::string(500, 'g') + "\n... (truncated)");
  EXPECT_TRUE(buildpack::BuildProjectContext(p.path(), det("rust", 8080)).goMod.empty());
}

TEST(ProjectContext, ConfigFileNamesIgnoreCase) {
  EXPECT_TRUE(buildpack::isConfigFile("CADDYFILE"));
  EXPECT_TRUE(buildpack::isConfigFile(".env.example"));
  EXPECT_FALSE(buildpack::isConfigFile(".env.local"));
  EXPECT_FALSE(buildpack::isConfigFile("package.json.bak"));
}

TEST(LogLine, DatePrefix) {
  const std::string line = buildpack::datedLogLine("[llm] suggestion: x");
  // "2006/01/02 15:04:05 " then the text and a line feed.
  ASSERT_EQ(line.size(), 20 + 19 + 1);
  EXPECT_EQ(line[4], '/');
  EXPECT_EQ(line[7], '/');
  EXPECT_EQ(line[10], ' ');
  EXPECT_EQ(line[13], ':');
  EXPECT_EQ(line.substr(19), " [llm] suggestion: x\n");
}

}  // namespace
}  // namespace vt::llm

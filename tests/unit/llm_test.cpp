/*
 * Unit tests for the chat helpers, each standing alone. Two parameterised tables feed reply
 * strings to extractJSON and parseHint and compare the results. The remaining tests pin exact
 * outputs: the encoded chat request, the completions URL, the client defaults, chat response
 * parsing, fixed parts of the system prompt, and the prompt built from a ProjectContext.
 */
#include <string>

#include <gtest/gtest.h>

#include "json/value.h"
#include "llm/chat.h"
#include "llm/hints.h"

namespace vt::llm {
namespace {

// The name becomes the test's suffix through the lambda passed to INSTANTIATE_TEST_SUITE_P, so
// each name must be unique and a valid identifier.
struct ExtractCase {
  const char* name;
  const char* in;
  const char* out;
};

class ExtractJSONTest : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractJSONTest, RemovesFence) { EXPECT_EQ(extractJSON(GetParam().in), GetParam().out); }

// The cases expect outer whitespace to be trimmed. An opening fence is dropped only when a line
// break follows it: "```{\"a\":1}```" loses only its closing fence. A missing closing fence keeps
// the rest, and text after the closing fence is dropped. A reply that does not begin with a fence,
// like "Sure:\n```json...", comes back unchanged.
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

// Arguments follow the aggregate order port, start, build, image, explanation, so reordering
// DockerfileHint's fields silently breaks every expected value below.
DockerfileHint hint(std::optional<int> port, std::string start, std::string build, std::string image,
                    std::string explanation) {
  return {port, std::move(start), std::move(build), std::move(image), std::move(explanation)};
}

class ParseHintTest : public ::testing::TestWithParam<HintCase> {};

TEST_P(ParseHintTest, Decodes) { EXPECT_EQ(parseHint(GetParam().reply), GetParam().want); }

// Keys match whatever their case, unknown keys are ignored, and fenced replies are unwrapped. A
// port given as a string or a fraction, or a reply that is not an object, turns the whole trimmed
// reply into the explanation with every other field empty. A null port leaves only the port
// absent, so the explanation is still read.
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
  EXPECT_EQ(
      encodeChatRequest(r),
      "{\"model\":\"DeepSeek-V3-0324\",\"messages\":[{\"role\":\"system\",\"content\":\"be \\u003cbrief\\u003e\"},"
      "{\"role\":\"user\",\"content\":\"hi \\u0026 bye\"}]}");
  EXPECT_EQ(completionsURL("https://ai.example/base///"), "https://ai.example/base/v1/chat/completions");
  EXPECT_EQ(completionsURL("https://ai.example"), "https://ai.example/v1/chat/completions");
  EXPECT_EQ(Client{}.model, "DeepSeek-V3-0324");
  EXPECT_EQ(Client{}.timeout, std::chrono::seconds(30));
}

// A response is accepted with its choices in order, or with an error object whose message is
// exposed and no choices. Non-JSON, a top-level array, a choices value that is not an array, and
// non-string content all yield no value.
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

// Only the opening, the closing example and one field line are fixed, so edits elsewhere in the
// prompt pass unnoticed.
TEST(Prompt, SystemMessageIsExact) {
  const std::string_view s = hintSystemPrompt();
  EXPECT_TRUE(
      s.starts_with("You are a Dockerfile expert. Given information about a project, you suggest the "
                    "correct port, start command, build command, and base image for containerizing it.\n\n"
                    "Respond ONLY with a valid JSON object."));
  EXPECT_TRUE(s.ends_with("  \"explanation\": \"NestJS defaults to port 3000, builds to dist/main.js\"\n}"));
  EXPECT_NE(s.find("\n- \"port\": integer, the port the application listens on\n"), std::string_view::npos);
}

// Even an empty context emits "Language: " with a blank value; every other line appears only when
// its part is non-empty. The full context lists key files joined by ", ". Each file section is a
// blank line, a header, the content and a newline, so "fastapi\n" ends in two line breaks.
TEST(Prompt, OnlyKnownPartsAppear) {
  ProjectContext minimal;
  EXPECT_EQ(buildPrompt(minimal),
            "Analyze this project and suggest Dockerfile configuration:\n\nLanguage: \n"
            "\nSuggest the correct port, start command, build command, and base image. Respond with JSON only.");

  ProjectContext full{"python", "FastAPI", "pip", {"pyproject.toml", "requirements.txt"}, "P", "fastapi\n",
                      "C",      "G",       "R"};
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

}  // namespace
}  // namespace vt::llm

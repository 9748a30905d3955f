// links: buildpack detect
// The chat-completions exchange against the local fake platform: real HTTPS,
// the recorded request, and scripted answers (statuses, fences, error
// objects, delays).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "buildpack/hints.h"
#include "core/quoted_text.h"
#include "json/encode.h"
#include "json/parse.h"
#include "llm/chat.h"
#include "llm/hints.h"
#include "net/http.h"
#include "fake_platform.h"
#include "project_fixture.h"

namespace vt::llm {
namespace {

namespace fs = std::filesystem;
using detect::Detection;

// Starts one fake platform process for the whole test program and stops it after the last test.
class FakePlatform : public ::testing::Environment {
 public:
  void SetUp() override {
    // A port of 0 means the server did not start, which `up()` reports.
    port_ = server_.start("vt-llm-port");
    // This points TLS verification at the fake platform's own CA, so the HTTPS calls verify
    // against a local certificate.
    vt::testing::setEnv("SSL_CERT_FILE", std::string(VT_SOURCE_DIR) + "/tests/fake_platform/certs/ca.pem");
  }
  void TearDown() override { server_.stop(); }
  [[nodiscard]] std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] bool up() const { return port_ > 0; }

 private:
  vt::testing::FakePlatformProcess server_;
  int port_ = 0;
};

// The tests reach the environment through this pointer.
FakePlatform* platform = nullptr;
// The environment is registered during static initialization, so its `SetUp` runs before any test;
// gtest takes ownership of the object.
const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(platform = new FakePlatform);

// Sends a request to the fake platform's control API and returns the parsed body. A transport
// failure records a test failure and returns an empty `Value`, and so does a body that is not
// JSON.
json::Value control(const std::string& method, const std::string& path, const std::string& body = "") {
  net::Request r;
  r.method = method;
  r.url = platform->base() + path;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = body;
  r.timeout = std::chrono::seconds(10);
  auto resp = net::perform(r);
  EXPECT_TRUE(resp.has_value()) << (resp ? "" : resp.error().text());
  if (!resp) return {};
  auto doc = json::parse(resp->body);
  return doc ? *doc : json::Value();
}

// Installs a scripted answer. The definition's "path" selects the endpoint it applies to.
void script(const json::Value& definition) { control("POST", "/_control/script", json::encode(definition)); }

// Builds a chat-completions answer with a single assistant choice holding `content`.
json::Value reply(std::string_view content) {
  return {{"choices", json::Value::array({{{"message", {{"role", "assistant"}, {"content", content}}}}})}};
}

class Exchange : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(_WIN32)
    // On Windows a missing fake platform skips the test; elsewhere the assertion below fails it.
    if (!platform->up()) GTEST_SKIP() << vt::testing::kNoFakePlatform;
#endif
    ASSERT_TRUE(platform->up()) << "fake platform did not start";
    // Reset clears scripts and recorded requests, so counts such as the single recorded request
    // below see only this test.
    control("POST", "/_control/reset", "{}");
    client_.baseURL = platform->base() + "/ai/";
    client_.apiKey = "test-ai-key";
  }
  // Runs EnhanceDetection and returns what it logged.
  std::string enhance(const Detection& in, Detection& out) {
    ::testing::internal::CaptureStderr();
    // `EnhanceDetection` reports on stderr, which is captured around the call so its log can be
    // compared.
    out = buildpack::EnhanceDetection(project_.path(), in, client_);
    return ::testing::internal::GetCapturedStderr();
  }
  static Detection goProject() {
    Detection d;
    d.type = "go";
    d.displayName = "Go";
    d.port = 8080;
    d.buildCommand = "go build -o app .";
    d.startCommand = "./app";
    return d;
  }
  // Drops the first 20 characters, the date prefix. A log of 20 characters or fewer, such as an
  // empty one, is returned whole.
  static std::string afterDate(const std::string& log) { return log.size() > 20 ? log.substr(20) : log; }

  vt::testing::ProjectDir project_;
  Client client_;
};

TEST_F(Exchange, DefaultAnswerRefinesThePortAndSendsTheDocumentedRequest) {
  project_.write("go.mod", "module shop\n\ngo 1.22\n");
  Detection out;
  const std::string log = enhance(goProject(), out);
  // The fake's default answer suggests port 3000, replacing 8080, while the start command stays
  // "./app".
  EXPECT_EQ(out.port, 3000);
  EXPECT_EQ(out.startCommand, "./app");
  EXPECT_EQ(afterDate(log), "[llm] suggestion: fake platform default: the app listens on 3000\n");

  const json::Value recorded = control("GET", "/_control/requests?path=/ai/v1/chat/completions");
  ASSERT_EQ(recorded.size(), 1u);
  const auto& req = recorded[0];
  EXPECT_EQ(req["method"], "POST");
  EXPECT_EQ(req["headers"]["Authorization"], "Bearer test-ai-key");
  EXPECT_EQ(req["headers"]["Content-Type"], "application/json");
  auto body = json::parse(req["body"].get<std::string>());
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ((*body)["model"], "DeepSeek-V3-0324");
  ASSERT_EQ((*body)["messages"].size(), 2u);
  EXPECT_EQ((*body)["messages"][0]["role"], "system");
  EXPECT_EQ((*body)["messages"][0]["content"], std::string(hintSystemPrompt()));
  EXPECT_EQ((*body)["messages"][1]["role"], "user");
  // The user message lists the language and the key files found, followed by each file's content.
  EXPECT_EQ((*body)["messages"][1]["content"],
            "Analyze this project and suggest Dockerfile configuration:\n\nLanguage: go\n"
            "Key files found: go.mod\n\ngo.mod:\nmodule shop\n\ngo 1.22\n\n"
            "\nSuggest the correct port, start command, build command, and base image. Respond with JSON only.");
  // The API key must not appear anywhere in the log.
  EXPECT_EQ(log.find("test-ai-key"), std::string::npos);
}

// `name` becomes the test's suffix, `log` ending in "..." is checked as a prefix only, and `port`
// and `build` are the expected detection fields.
struct Scripted {
  const char* name;
  json::Value definition;  // the answer's status/body/json/delay
  std::string log;         // after the date prefix
  int port;
  std::string build;
};

class ScriptedExchange : public Exchange, public ::testing::WithParamInterface<Scripted> {};

TEST_P(ScriptedExchange, Outcome) {
  json::Value definition = GetParam().definition;
  // The path is added here so every scripted answer targets the chat-completions endpoint.
  definition["path"] = "/ai/v1/chat/completions";
  script(definition);
  Detection node = goProject();
  node.type = "nodejs";
  node.buildCommand.clear();
  node.startCommand = "npm run start";
  // The two-second limit is what makes the four-second delay in `SlowerThanTheLimit` fail.
  client_.timeout = std::chrono::seconds(2);
  Detection out;
  const std::string log = enhance(node, out);
  // The trailing "..." stands for text that varies, such as the parser or transport error wording,
  // so only the part before it is compared.
  if (GetParam().log.ends_with("...")) {
    EXPECT_TRUE(afterDate(log).starts_with(GetParam().log.substr(0, GetParam().log.size() - 3))) << log;
  } else {
    EXPECT_EQ(afterDate(log), GetParam().log);
  }
  // A failure or an unusable answer keeps 8080; only `FencedJson` changes it.
  EXPECT_EQ(out.port, GetParam().port);
  EXPECT_EQ(out.buildCommand, GetParam().build);
  // Even when the answer suggests "node x", an existing start command is kept. The empty build
  // command, by contrast, is filled.
  EXPECT_EQ(out.startCommand, "npm run start");
}

// In `FencedJson` the code fence is stripped and nothing is logged. In `PortAsString` a string
// port is not taken, so the raw reply is logged as a suggestion. The long replies are cut to
// `kQuotedTextLimit` characters followed by `kQuoteCutMark`.
INSTANTIATE_TEST_SUITE_P(
    Answers, ScriptedExchange,
    ::testing::Values(
        Scripted{"FencedJson",
                 {{"json", reply("```json\n{\"port\": 4000, \"startCommand\": \"node x\", \"buildCommand\": "
                                 "\"npm run build\"}\n```")}},
                 "",
                 4000,
                 "npm run build"},
        Scripted{"PortAsString",
                 {{"json", reply("{\"port\": \"8080\"}")}},
                 "[llm] suggestion: {\"port\": \"8080\"}\n",
                 8080,
                 ""},
        Scripted{"Status401",
                 {{"status", 401}, {"body", "bad key"}},
                 "[llm] enhancement failed (non-fatal): LLM API returned status 401: bad key\n",
                 8080,
                 ""},
        Scripted{"ErrorObject",
                 {{"json", {{"error", {{"message", "quota exceeded"}}}}}},
                 "[llm] enhancement failed (non-fatal): LLM API error: quota exceeded\n",
                 8080,
                 ""},
        Scripted{"NoChoices",
                 {{"json", {{"choices", json::Value::array()}}}},
                 "[llm] enhancement failed (non-fatal): LLM returned no choices\n",
                 8080,
                 ""},
        Scripted{"NotJson",
                 {{"body", "<html>"}},
                 "[llm] enhancement failed (non-fatal): failed to parse LLM response: ...",
                 8080,
                 ""},
        Scripted{"LongProseReply",
                 {{"json", reply(std::string(100000, 'p'))}},
                 "[llm] suggestion: " + std::string(vt::core::kQuotedTextLimit, 'p') +
                     std::string(vt::core::kQuoteCutMark) + "\n",
                 8080,
                 ""},
        Scripted{"LongErrorMessage",
                 {{"json", {{"error", {{"message", std::string(100000, 'q')}}}}}},
                 "[llm] enhancement failed (non-fatal): LLM API error: " +
                     std::string(vt::core::kQuotedTextLimit, 'q') + std::string(vt::core::kQuoteCutMark) + "\n",
                 8080,
                 ""},
        Scripted{"SlowerThanTheLimit",
                 {{"delay", 4}, {"json", reply("{\"port\": 1}")}},
                 "[llm] enhancement failed (non-fatal): LLM request failed: ...",
                 8080,
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Exchange, WrongKeyIsRefusedByTheService) {
  client_.apiKey = "wrong";
  // The fake service refuses the wrong key with status 401, and that is returned as an error
  // rather than an answer.
  auto reply = Complete(client_, "s", "u");
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().text().starts_with("LLM API returned status 401: ")) << reply.error().text();
}

TEST_F(Exchange, CompleteIsGeneralAndHonoursALongerLimit) {
  // The 2.5-second delay would exceed the two-second limit used above, but it stays well under the
  // 60 seconds set here, so the call succeeds.
  script({{"path", "/ai/v1/chat/completions"}, {"delay", 2.5}, {"json", reply("[\"a.js: key\"]")}});
  client_.timeout = std::chrono::seconds(60);
  // `Complete` returns the assistant's content as is, with no JSON handling applied to it.
  auto answer = Complete(client_, "You are a security expert specializing in secret detection.", "scan");
  ASSERT_TRUE(answer.has_value()) << answer.error().text();
  EXPECT_EQ(*answer, "[\"a.js: key\"]");
  // Unscripted secret scans get an empty finding list.
  auto none = Complete(client_, "You are a security expert specializing in secret detection.", "scan");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, "[]");
}

}  // namespace
}  // namespace vt::llm

// The AI secret scan against the local fake platform (real HTTPS on
// 127.0.0.1 with the test certificates), its answers scripted per case.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/encode.h"
#include "json/parse.h"
#include "net/http.h"
#include "scanner/source_secrets.h"
#include "fake_platform.h"
#include "scanner_fixture.h"

namespace vt::scanner {
namespace {

using ::testing::ElementsAreArray;
using testing::ProjectDir;

constexpr const char* kCompletionsPath = "/ai/v1/chat/completions";

class FakePlatform : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    port_ = server_.start("vt-scanner-ai");
    vt::testing::setEnv("SSL_CERT_FILE", std::string(VT_SOURCE_DIR) + "/tests/fake_platform/certs/ca.pem");
    // The trailing slashes must be dropped before the path is added.
    vt::testing::setEnv("VT_AI_URL", fmt::format("https://127.0.0.1:{}/ai//", port_));
  }
  static void TearDownTestSuite() { server_.stop(); }
  void SetUp() override {
#if defined(_WIN32)
    if (port_ == 0) GTEST_SKIP() << vt::testing::kNoFakePlatform;
#endif
    ASSERT_NE(port_, 0) << "fake platform did not start";
    ASSERT_EQ(control("POST", "/_control/reset", "{}").status, 200);
  }

  static net::Response control(const std::string& method, const std::string& path, const std::string& body) {
    net::Request r;
    r.method = method;
    r.url = fmt::format("https://127.0.0.1:{}{}", port_, path);
    r.headers = {{"Content-Type", "application/json"}};
    r.body = body;
    r.timeout = std::chrono::seconds(10);
    auto resp = net::perform(r);
    return resp ? *resp : net::Response{};
  }

  static void script(int status, const json::Value& answer) {
    json::Value definition = json::Value::object();
    definition["path"] = kCompletionsPath;
    definition["status"] = status;
    definition["json"] = answer;
    control("POST", "/_control/script", json::encode(definition));
  }

  static json::Value replyWith(const std::string& content) {
    json::Value message = json::Value::object();
    message["role"] = "assistant";
    message["content"] = content;
    json::Value choice = json::Value::object();
    choice["message"] = message;
    json::Value body = json::Value::object();
    body["choices"] = json::Value::array({choice});
    return body;
  }

  static inline vt::testing::FakePlatformProcess server_;
  static inline int port_ = 0;
};

TEST_F(FakePlatform, RequestCarriesKeyModelAndBothMessages) {
  ProjectDir dir;
  dir.write("app.js", "const apiKey = 'sk-abcdefghijklmnopqrstuvwx';\n");
  script(200, replyWith("```json\n[\"app.js: hardcoded API key found (line ~1)\"]\n```"));

  EXPECT_THAT(ScanSourceSecrets(dir.path(), "test-ai-key"),
              ElementsAreArray({"app.js: hardcoded API key found (line ~1)"}));

  net::Response recorded = control("GET", fmt::format("/_control/requests?path={}", kCompletionsPath), "");
  auto requests = json::parse(recorded.body);
  ASSERT_TRUE(requests && requests->is_array() && requests->size() == 1u) << recorded.body;
  const json::Value& req = (*requests)[0];
  EXPECT_EQ(req["method"], "POST");
  EXPECT_EQ(req["headers"]["Authorization"], "Bearer test-ai-key");
  EXPECT_EQ(req["headers"]["Content-Type"], "application/json");
  auto body = json::parse(req["body"].get<std::string>());
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(json::encode(*body).substr(0, 28), R"({"model":"DeepSeek-V3-0324",)");
  ASSERT_EQ((*body)["messages"].size(), 2u);
  EXPECT_EQ((*body)["messages"][0]["role"], "system");
  EXPECT_EQ((*body)["messages"][0]["content"], std::string(secretScanSystemPrompt()));
  EXPECT_EQ((*body)["messages"][1]["role"], "user");
  EXPECT_EQ((*body)["messages"][1]["content"], buildSecretScanPrompt(collectSnippets(dir.path())));
}

TEST_F(FakePlatform, SecretFilesNeverReachTheService) {
  ProjectDir dir;
  const std::map<std::string, std::string> secrets = {
      {".env", "STRIPE_KEY=sk_live_51Habcdefghijklmnop\nDB_PASSWORD=correct-horse-battery\n"},
      {"config/secrets.json", "{\"token\": \"ghp_0123456789abcdefghijklmnopqrstuvwxyz\"}\n"},
      {".env.production.json", "{\"SESSION_SECRET\": \"f00dcafe-deadbeef-1234\"}\n"},
  };
  for (const auto& [name, text] : secrets) dir.write(name, text);
  dir.write("app.js", "const port = 3000;\n");

  EXPECT_TRUE(ScanSourceSecrets(dir.path(), "test-ai-key").empty());  // the service's default: nothing found

  auto requests = json::parse(control("GET", fmt::format("/_control/requests?path={}", kCompletionsPath), "").body);
  ASSERT_TRUE(requests && requests->size() == 1u);
  const std::string prompt = json::parse((*requests)[0]["body"].get<std::string>()).value()["messages"][1]["content"];
  EXPECT_NE(prompt.find("=== app.js ===\nconst port = 3000;\n"), std::string::npos) << prompt;
  for (const auto& [name, text] : secrets) {
    EXPECT_EQ(prompt.find(name), std::string::npos) << name;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(prompt.find(line), std::string::npos) << line;
  }
}

TEST_F(FakePlatform, EveryFailureMeansNothingFound) {
  struct Case {
    std::string name;
    int status;
    json::Value answer;
    std::string key = "test-ai-key";
  };
  json::Value errorAnswer = json::parse(R"({"error": {"message": "overloaded"}, "choices": []})").value();
  json::Value noChoices = json::parse(R"({"choices": []})").value();
  const std::vector<Case> cases = {
      {"empty array", 200, replyWith("[]")},       {"prose", 200, replyWith("No secrets here, all good.")},
      {"error member", 200, errorAnswer},          {"no choices", 200, noChoices},
      {"server error", 500, replyWith("[\"x\"]")}, {"wrong key (401)", 0, json::Value(), "wrong-key"},
  };
  ProjectDir dir;
  dir.write("config.yml", "password: hunter2\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control("POST", "/_control/reset", "{}");
    if (c.status != 0) script(c.status, c.answer);
    EXPECT_TRUE(ScanSourceSecrets(dir.path(), c.key).empty());
    EXPECT_EQ(json::parse(control("GET", fmt::format("/_control/requests?path={}", kCompletionsPath), "").body)->size(),
              1u);
  }
}

}  // namespace
}  // namespace vt::scanner

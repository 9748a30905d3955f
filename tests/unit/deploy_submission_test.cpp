// The deploy's decisions that need no platform: flag checks, statuses,
// advice texts, app order, the values sent, the summary, the rollout wait's
// timeout (driven by a fake clock) and the AI refinement line.
#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/log.h"
#include "deploy/flags.h"
#include "deploy/prepare.h"
#include "deploy/progress.h"
#include "deploy/submission.h"
#include "resources/cache.h"
#include "resources/wait.h"

using namespace vt;
using namespace vt::deploy;

namespace {

TEST(DeployFlags, ValidatedInOrder) {
  struct Case {
    const char* name;
    const char* tier;
    long long port;
    bool portGiven;
    const char* domain;
    const char* error;  // "" = valid
  };
  const Case cases[] = {
      {"", "t1", 0, false, "", ""},
      {"my-app", "T2", 8080, true, "api.example.com", ""},
      {"", "t1", 0, true, "", "invalid port 0 — must be between 1 and 65535"},
      {"", "", 70000, true, "", "invalid port 70000 — must be between 1 and 65535"},
      {"bad_name", "t9", 0, true, "", "invalid app name 'bad_name' — use only letters, numbers, and hyphens (no spaces or slashes)"},
      {"", "t9", 0, true, "", "invalid tier 't9' — must be t1, t2, or t3"},
      {"", "", 0, false, "bad..domain", "invalid domain 'bad..domain' — must be a valid hostname like 'api.mydomain.com'"},
  };
  for (const auto& c : cases) {
    DeployFlags f;
    f.overrides.name = c.name;
    f.overrides.tier = c.tier;
    f.overrides.port = c.port;
    f.portGiven = c.portGiven;
    f.overrides.domain = c.domain;
    auto r = validateDeployFlags(f);
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(r) << r.error().text();
    } else {
      ASSERT_FALSE(r) << c.error;
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

TEST(DeployFlags, AIKeyChoice) {
  ::setenv("VT_AI_KEY", "from-env", 1);
  DeployFlags f;
  EXPECT_EQ(appconfig::aiKeyFor(f.overrides), "from-env");
  f.overrides.aiKey = "from-flag";
  EXPECT_EQ(appconfig::aiKeyFor(f.overrides), "from-flag");
  f.overrides.noAI = true;
  EXPECT_EQ(appconfig::aiKeyFor(f.overrides), "");
  ::unsetenv("VT_AI_KEY");
}

TEST(Submission, FailedStatuses) {
  for (const char* s : {"error", "failed", "backoff", "CrashLoopBackOff", " ImagePullBackOff\n", "FAILED"}) {
    EXPECT_TRUE(isFailedStatus(s)) << s;
  }
  for (const char* s : {"", "synced", "pending", "syncing", "failing", "back off"}) EXPECT_FALSE(isFailedStatus(s)) << s;
}

TEST(Submission, DeploymentErrorAdvice) {
  const std::string limitAdvice =
      "\n\n💡 Resource limit reached:\n   - Upgrade your tier: vt config set tier t2 (or t3)\n   - Delete unused apps: vt "
      "delete app <name>";
  for (const char* m : {"QuOtA reached", "memory LIMIT", "rate exceeded"}) {
    EXPECT_EQ(deploymentError(m, 3000).text(), std::string("❌  deployment failed: ") + m + limitAdvice) << m;
  }
  EXPECT_EQ(deploymentError("back-off restarting failed container (CrashLoopBackOff)", 8080).text(),
            "❌  deployment failed: back-off restarting failed container (CrashLoopBackOff)\n\n💡 Check:\n   - Does your "
            "app listen on port 8080?\n   - Is your Dockerfile correct?\n   - Run 'vt logs' to see what went wrong");
}

resources::AppResource app(const char* id, const char* updated, const char* status) {
  resources::AppResource a;
  a.Base.ID = Uuid::parse(id).value();
  a.Base.UpdatedAt = updated;
  a.Base.Status = status;
  return a;
}

TEST(Submission, NewestAppFirst) {
  std::vector<resources::AppResource> apps = {
      app("00000000-0000-4000-8000-00000000000a", "2024-01-01T00:00:00Z", "failed"),
      app("00000000-0000-4000-8000-00000000000c", "2024-03-01T00:00:00Z", "failed"),
      app("00000000-0000-4000-8000-00000000000b", "2024-02-01T00:00:00Z", "synced"),
  };
  sortAppsMostRecentFirst(apps);
  EXPECT_EQ(apps[0].Base.ID.toString(), "00000000-0000-4000-8000-00000000000c");
  EXPECT_EQ(apps[1].Base.ID.toString(), "00000000-0000-4000-8000-00000000000b");
  EXPECT_EQ(apps[2].Base.ID.toString(), "00000000-0000-4000-8000-00000000000a");
}

TEST(Submission, AppValuesSent) {
  const Uuid project = Uuid::parse("11111111-1111-4111-8111-111111111111").value();
  const SubmittedSource src{"https://s/files/u/a.tar.gz", "abc123", "reg.test/u/a:latest"};
  const auto noEnv = appValues("web", project, src, 3000, true, "web-1.apps.test", "t1", std::nullopt);
  EXPECT_EQ(json::encode(resources::toJSON(noEnv)),
            R"({"name":"web","projectId":"11111111-1111-4111-8111-111111111111","source":{"enabled":true,)"
            R"("url":"https://s/files/u/a.tar.gz","ref":"abc123","type":"artifact"},"container":{"image":"reg.test/u/a:latest"},)"
            R"("ports":[{"expose":true,"number":3000}],"publicAccess":{"enabled":true,"domain":"web-1.apps.test"},)"
            R"("resourceTier":"t1"})");
  const auto withEnv = appValues("web", project, src, 3000, false, "", "t2", std::map<std::string, std::string>{{"B", "2"}, {"A", "1"}});
  const std::string text = json::encode(resources::toJSON(withEnv));
  EXPECT_NE(text.find(R"("env":{"A":"1","B":"2"})"), std::string::npos) << text;
}

TEST(Submission, SummaryHasSixKeys) {
  const Uuid id = Uuid::parse("22222222-2222-4222-8222-222222222222").value();
  EXPECT_EQ(json::encodeIndent(deploySummary("web", "prod", "https://web-x.apps.test", id, "nodejs")),
            "{\n  \"app\": \"web\",\n  \"appId\": \"22222222-2222-4222-8222-222222222222\",\n  \"project\": \"prod\",\n"
            "  \"status\": \"deployed\",\n  \"type\": \"nodejs\",\n  \"url\": \"https://web-x.apps.test\"\n}");
}

// Time moves only when the wait sleeps.
class FakeClock : public resources::WaitClock {
 public:
  time_point now() override { return t_; }
  bool sleepUntil(const Context&, time_point t) override {
    if (t > t_) t_ = t;
    return true;
  }

 private:
  time_point t_{};
};

TEST(Submission, RolloutThatNeverEndsTimesOutAfterFifteenMinutes) {
  resources::ResourceCache cache;
  resources::AppResource pending = app("33333333-3333-4333-8333-333333333333", "x", "pending");
  cache.replace({resources::Resource(pending)});
  FakeClock clock;
  const auto start = clock.now();
  auto waited = resources::waitForSync(cache, Context(), pending.Base.ID, kDeployWaitLimit, true, clock, log::logger());
  EXPECT_GE(clock.now() - start, std::chrono::minutes(15));
  auto r = rolloutResult(std::move(waited), "'vt logs'");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "❌  deployment timed out after 15 minutes\n\n💡 Your app might be stuck building. Check 'vt logs' for details.");
  EXPECT_EQ(waitTimeoutError("the logs").text(),
            "❌  deployment timed out after 15 minutes\n\n💡 Your app might be stuck building. Check the logs for details.");
}

TEST(Submission, RolloutJudgement) {
  resources::AppResource a = app("44444444-4444-4444-8444-444444444444", "x", "synced");
  EXPECT_TRUE(judgeRollout(resources::Resource(a), 80));
  a.Base.Status = "failed";
  EXPECT_EQ(judgeRollout(resources::Resource(a), 80).error().text().rfind("❌  deployment failed: unknown error\n", 0), 0u);
  a.Base.Message = "Quota exceeded";
  EXPECT_NE(judgeRollout(resources::Resource(a), 80).error().text().find("Resource limit reached"), std::string::npos);
}

TEST(Prepare, RefinementLine) {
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

TEST(Progress, Text) {
  EXPECT_EQ(progressText("Uploading", 1500000, 3000000, 0.5), "  Uploading 1.5 MB / 3.0 MB (3.0 MB/s)");
  EXPECT_EQ(progressText("Packing", 999, 0, 0), "  Packing 999 B");
}

}  // namespace

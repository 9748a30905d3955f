// The submission's decisions that need no platform: statuses, advice texts,
// app order, the values sent, the summary and the rollout wait's timeout
// (driven by a fake clock).
#include <chrono>

#include <gtest/gtest.h>

#include "core/log.h"
#include "deploy/submission.h"
#include "json/encode.h"
#include "resources/cache.h"
#include "resources/manager.h"
#include "resources/wait.h"

using namespace vt;
using namespace vt::deploy;

namespace {

// Letter case and surrounding whitespace do not matter, so " ImagePullBackOff\n" and "FAILED"
// count as failed.
TEST(Submission, FailedStatuses) {
  for (const char* s : {"error", "failed", "backoff", "CrashLoopBackOff", " ImagePullBackOff\n", "FAILED"}) {
    EXPECT_TRUE(isFailedStatus(s)) << s;
  }
  // Near misses must not count: an empty status, "failing", and "back off" written with a space
  // all stay unfailed.
  for (const char* s : {"", "synced", "pending", "syncing", "failing", "back off"})
    EXPECT_FALSE(isFailedStatus(s)) << s;
}

// Each of these three messages, whatever its letter case, gets the resource-limit advice; any
// other message gets the checklist instead, which names the port passed in (8080 here).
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

// Fills only ID, update time and status; value() assumes the literal is a valid UUID.
resources::AppResource app(const char* id, const char* updated, const char* status) {
  resources::AppResource a;
  a.Base.ID = vt::core::Uuid::parse(id).value();
  a.Base.UpdatedAt = updated;
  a.Base.Status = status;
  return a;
}

// Input order and status are both mixed up, so only UpdatedAt can produce the expected order:
// March, February, January.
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

// The JSON shows the field order and the fixed parts: source type "artifact", one exposed port,
// and the domain under publicAccess.
TEST(Submission, AppValuesSent) {
  const vt::core::Uuid project = vt::core::Uuid::parse("11111111-1111-4111-8111-111111111111").value();
  const SubmittedSource src{"https://s/files/u/a.tar.gz", "abc123", "reg.test/u/a:latest"};
  // With std::nullopt as env, no "env" key appears in the encoded object at all.
  const auto noEnv = appValues("web", project, src, 3000, true, "web-1.apps.test", "t1", std::nullopt);
  EXPECT_EQ(
      json::encode(resources::toJSON(noEnv)),
      R"({"name":"web","projectId":"11111111-1111-4111-8111-111111111111","source":{"enabled":true,)"
      R"("url":"https://s/files/u/a.tar.gz","ref":"abc123","type":"artifact"},"container":{"image":"reg.test/u/a:latest"},)"
      R"("ports":[{"expose":true,"number":3000}],"publicAccess":{"enabled":true,"domain":"web-1.apps.test"},)"
      R"("resourceTier":"t1"})");
  // The env map is given B before A yet encodes as A then B, because std::map keeps its keys
  // sorted.
  const auto withEnv = appValues("web", project, src, 3000, false, "", "t2",
                                 std::map<std::string, std::string>{{"B", "2"}, {"A", "1"}});
  const std::string text = json::encode(resources::toJSON(withEnv));
  EXPECT_NE(text.find(R"("env":{"A":"1","B":"2"})"), std::string::npos) << text;
}

// The keys come out in alphabetical order with two-space indentation, and "status" reads
// "deployed" although no status is passed in.
TEST(Submission, SummaryHasSixKeys) {
  const vt::core::Uuid id = vt::core::Uuid::parse("22222222-2222-4222-8222-222222222222").value();
  EXPECT_EQ(json::encodeIndent(deploySummary("web", "prod", "https://web-x.apps.test", id, "nodejs")),
            "{\n  \"app\": \"web\",\n  \"appId\": \"22222222-2222-4222-8222-222222222222\",\n  \"project\": \"prod\",\n"
            "  \"status\": \"deployed\",\n  \"type\": \"nodejs\",\n  \"url\": \"https://web-x.apps.test\"\n}");
}

// Time moves only when the wait sleeps.
class FakeClock : public resources::WaitClock {
 public:
  // Time never moves on its own, so the wait loop cannot end through elapsed real time.
  time_point now() override { return t_; }
  // Each sleep jumps straight to its target and only moves forward; returning true lets the wait
  // carry on, so a fifteen-minute limit passes at once.
  bool sleepUntil(const vt::core::Context&, time_point t) override {
    if (t > t_) t_ = t;
    return true;
  }

 private:
  // Starts at the clock's epoch; the tests only look at differences from it.
  time_point t_{};
};

// The cached app stays "pending" and nothing updates the cache, so the wait can only end at
// kDeployWaitLimit.
TEST(Submission, RolloutThatNeverEndsTimesOutAfterFifteenMinutes) {
  resources::ResourceCache cache;
  resources::AppResource pending = app("33333333-3333-4333-8333-333333333333", "x", "pending");
  cache.replace({resources::Resource(pending)});
  FakeClock clock;
  const auto start = clock.now();
  auto waited = resources::waitForSync(cache, vt::core::Context(), pending.Base.ID, kDeployWaitLimit, true, clock,
                                       vt::core::log::logger());
  // The fake clock must have advanced by at least the full limit, which shows the wait slept up to
  // its deadline rather than giving up early.
  EXPECT_GE(clock.now() - start, std::chrono::minutes(15));
  // A wait that ran out becomes the timed-out error, with the second argument placed after "Check
  // " in the hint.
  auto r = rolloutResult(std::move(waited), "'vt logs'");
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error().text(),
      "❌  deployment timed out after 15 minutes\n\n💡 Your app might be stuck building. Check 'vt logs' for details.");
  // The hint is built from the argument verbatim, so "the logs" and "'vt logs'" give the two
  // spellings.
  EXPECT_EQ(
      waitTimeoutError("the logs").text(),
      "❌  deployment timed out after 15 minutes\n\n💡 Your app might be stuck building. Check the logs for details.");
}

TEST(Submission, RolloutWaitEndedByARefusedConnectionSaysWhy) {
  // The refusal is the cause under an outer message; rolloutResult recognises the cause and
  // reports the outer text as the failure reason.
  vt::core::Result<std::optional<resources::Resource>> refused = vt::core::fail(
      vt::core::Error::withCause("server shutting down", resources::ErrConnectionRefused()));
  auto r = rolloutResult(std::move(refused), "'vt logs'");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "❌  deployment failed: server shutting down");
  // Any other failure of the wait keeps the time-out text.
  vt::core::Result<std::optional<resources::Resource>> other = vt::core::fail("timeout waiting for resource x");
  EXPECT_EQ(rolloutResult(std::move(other), "'vt logs'").error().text(), waitTimeoutError("'vt logs'").text());
}

// A synced app passes whatever the port; a failed app with no message is reported as "unknown
// error"; a set message goes through deploymentError.
TEST(Submission, RolloutJudgement) {
  resources::AppResource a = app("44444444-4444-4444-8444-444444444444", "x", "synced");
  EXPECT_TRUE(judgeRollout(resources::Resource(a), 80));
  a.Base.Status = "failed";
  // rfind with position 0 is a prefix check: the error must begin with this line, and the advice
  // after it is not compared.
  EXPECT_EQ(judgeRollout(resources::Resource(a), 80).error().text().rfind("❌  deployment failed: unknown error\n", 0),
            0u);
  a.Base.Message = "Quota exceeded";
  // "Quota exceeded" is one of the limit messages, so the failed rollout carries the
  // resource-limit advice.
  EXPECT_NE(judgeRollout(resources::Resource(a), 80).error().text().find("Resource limit reached"), std::string::npos);
}

}  // namespace

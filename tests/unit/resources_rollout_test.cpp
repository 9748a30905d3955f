// The lines a followed rollout shows, driven through the sync wait by a
// fake clock: one per new status or message, none for a repeat.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/parse.h"
#include "json/value.h"
#include "resources/cache.h"
#include "resources/status_changes.h"
#include "resources/wait.h"

namespace vt::resources {
namespace {

const std::string kApp = "55555555-5555-4555-8555-555555555551";

struct Look {
  std::optional<std::string> status;  // nullopt: the row is not there
  std::optional<std::string> message;
};

json::Value payloadWith(const Look& look) {
  json::Value rows = json::Value::array();
  if (look.status) {
    json::Value row = json::Value::object();
    row["id"] = kApp;
    row["user_id"] = "11111111-1111-4111-8111-111111111111";
    row["chart_name"] = "vantora-app";
    row["chart_version"] = "0.0";
    row["status"] = *look.status;
    row["message"] = look.message ? json::Value(*look.message) : json::Value();
    row["created_at"] = "2024-01-01T00:00:00Z";
    row["updated_at"] = "2024-01-02T00:00:00Z";
    row["deleted"] = false;
    row["values"] = *json::parse(R"({"name":"web","projectId":"44444444-4444-4444-8444-444444444444"})");
    rows.push_back(row);
  }
  json::Value data = json::Value::object();
  data["vantora_cloud_resources"] = rows;
  json::Value payload = json::Value::object();
  payload["data"] = data;
  return payload;
}

// Each sleep brings the next look into the cache (the last one repeats).
class LooksClock final : public WaitClock {
 public:
  LooksClock(ResourceCache& cache, std::vector<Look> looks) : cache_(cache), looks_(std::move(looks)) {}
  time_point now() override { return now_; }
  bool sleepUntil(const core::Context& ctx, time_point t) override {
    now_ = t;
    (void)processSubscriptionData(cache_, payloadWith(looks_[std::min(next_++, looks_.size() - 1)]), core::log::logger());
    return !ctx.done();
  }

 private:
  ResourceCache& cache_;
  std::vector<Look> looks_;
  std::size_t next_ = 0;
  time_point now_{};
};

TEST(RolloutStatusLines, OnePerChangeAsTheWaitSeesThem) {
  struct Case {
    const char* name;
    bool isNew;
    std::string shownStatus;  // what the user saw before the wait
    std::optional<std::string> shownMessage;
    std::string knownStatus;  // handed to the wait as its first look
    std::vector<Look> looks;
    std::vector<std::string> lines;
    std::optional<std::string> endStatus;  // nullopt: timed out
  };
  const Case cases[] = {
      {"a new app: not there yet, then each phase once",
       true, "", std::nullopt, "",
       {{std::nullopt, {}}, {"pending", {}}, {"pending", {}}, {"syncing", {}}, {"syncing", {}}, {"synced", {}}},
       {"pending", "syncing", "synced"}, "synced"},
      {"a message change is news, its repeat is not",
       true, "", std::nullopt, "",
       {{"syncing", {}}, {"syncing", "pulling image"}, {"syncing", "pulling image"}, {"crashloopbackoff", "exit 1"}},
       {"syncing", "syncing — pulling image", "crashloopbackoff — exit 1"}, "crashloopbackoff"},
      {"a message that goes away is news",
       true, "", std::nullopt, "",
       {{"pending", "queued"}, {"pending", {}}, {"synced", {}}},
       {"pending — queued", "pending", "synced"}, "synced"},
      {"a redeploy: the old synced state was shown already",
       true, "synced", std::nullopt, "",
       {{"synced", {}}, {"pending", {}}, {"syncing", {}}, {"synced", {}}},
       {"pending", "syncing", "synced"}, "synced"},
      {"an empty status shows nothing",
       false, "", std::nullopt, "",
       {{"", {}}, {"pending", {}}, {"failed", "no space"}},
       {"pending", "failed — no space"}, "failed"},
      {"info --wait: from the shown pending, over before the first look",
       false, "pending", std::nullopt, "pending",
       {{"synced", {}}},
       {"synced"}, "synced"},
      {"info --wait: shown syncing, the same message again is no news",
       false, "syncing", "building", "syncing",
       {{"syncing", "building"}, {"syncing", "pushing"}, {"imagepullbackoff", "not found"}},
       {"syncing — pushing", "imagepullbackoff — not found"}, "imagepullbackoff"},
      {"info --wait: still syncing at the limit",
       false, "syncing", std::nullopt, "syncing",
       {{"syncing", {}}},
       {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResourceCache cache;
    LooksClock clock(cache, c.looks);
    std::vector<std::string> lines;
    WaitWatch watch;
    watch.knownStatus = c.knownStatus;
    watch.onLook = [&lines, changes = StatusChanges(c.shownStatus, c.shownMessage)](const Resource& r) mutable {
      if (auto line = changes.next(r)) lines.push_back(*line);
    };
    core::Context ctx;
    auto r = waitForSync(cache, ctx, *core::Uuid::parse(kApp), std::chrono::seconds(10), c.isNew, clock, core::log::logger(), {},
                         watch);
    EXPECT_EQ(lines, c.lines);
    if (c.endStatus) {
      ASSERT_TRUE(r && r->has_value()) << (r ? "no resource" : r.error().text());
      EXPECT_EQ((*r)->GetStatus(), *c.endStatus);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), "timeout waiting for resource " + kApp);
    }
  }
}

TEST(RolloutStatusLines, WithoutAKnownStatusAnEarlySyncedIsAnOldState) {
  // The wait's own rule for an app it knows nothing about: a first look at
  // "synced" waits for a new rollout. A caller that saw "pending" must say
  // so, or that rollout's end is taken for the old state.
  ResourceCache cache;
  LooksClock clock(cache, {{"synced", {}}});
  core::Context ctx;
  auto r = waitForSync(cache, ctx, *core::Uuid::parse(kApp), std::chrono::seconds(3), false, clock, core::log::logger());
  EXPECT_FALSE(r);
}

}  // namespace
}  // namespace vt::resources

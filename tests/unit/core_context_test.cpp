// Waits on a Context end with what ends them: a cancel of the context or of
// any ancestor, its deadline, a value, a close, each waking the waiter
// itself (nothing polls any more, so a lost wake-up would hang the wait and
// fail here), and a finished wait leaves nothing behind that a later cancel
// could reach.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/channel.h"
#include "core/context.h"

namespace {

using namespace std::chrono_literals;
using vt::core::Channel;
using vt::core::Context;

// Three generations: the waiter waits on `leaf`.
struct Family {
  Context root;
  Context parent = root.child();
  Context leaf = parent.child();
};

struct Shared {
  Family family;
  Channel<int> channel{1};
};

TEST(ContextWake, ABlockedWaitEndsWithTheEventThatEndsIt) {
  struct Case {
    const char* name;
    // What the waiter does; its outcome as text.
    std::function<std::string(Shared&)> wait;
    std::function<void(Shared&)> event;
    std::string outcome;
  };
  auto receive = [](Shared& s) {
    auto v = s.channel.receive(&s.family.leaf);
    return v ? "value " + std::to_string(*v) : std::string("none");
  };
  auto sleepLong = [](Shared& s) { return std::string(s.family.leaf.waitFor(1h) ? "slept" : "woken"); };
  const std::vector<Case> cases = {
      {"receive, own cancel", receive, [](Shared& s) { s.family.leaf.cancel(); }, "none"},
      {"receive, parent's cancel", receive, [](Shared& s) { s.family.parent.cancel(); }, "none"},
      {"receive, root's cancel", receive, [](Shared& s) { s.family.root.cancel(); }, "none"},
      {"receive, a value", receive, [](Shared& s) { (void)s.channel.trySend(7); }, "value 7"},
      {"receive, closed", receive, [](Shared& s) { s.channel.close(); }, "none"},
      {"waitFor, own cancel", sleepLong, [](Shared& s) { s.family.leaf.cancel(); }, "woken"},
      {"waitFor, parent's cancel", sleepLong, [](Shared& s) { s.family.parent.cancel(); }, "woken"},
      {"waitFor, root's cancel", sleepLong, [](Shared& s) { s.family.root.cancel(); }, "woken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto shared = std::make_shared<Shared>();
    std::promise<std::string> result;
    auto outcome = result.get_future();
    std::thread waiter([shared, wait = c.wait, r = std::move(result)]() mutable { r.set_value(wait(*shared)); });
    std::this_thread::sleep_for(5ms);  // most often the waiter blocks first; either order must work
    c.event(*shared);
    // Bounded, so that a lost wake-up fails the test instead of hanging it.
    if (outcome.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the wait was not woken";
      shared->family.root.cancel();
      shared->channel.close();
    }
    waiter.join();
    EXPECT_EQ(outcome.get(), c.outcome);
  }
}

TEST(ContextWake, DeadlinesEndWaitsWithoutACancel) {
  Context root;
  const Context soon = root.withTimeout(30ms);
  Channel<int> channel(1);
  EXPECT_FALSE(channel.receive(&soon).has_value());
  EXPECT_TRUE(soon.done());
  EXPECT_FALSE(root.withTimeout(30ms).waitFor(1h));
  // The shorter of the two bounds decides.
  EXPECT_TRUE(root.waitFor(1ms));
  EXPECT_FALSE(channel.receive(&root, 1ms).has_value());
  EXPECT_FALSE(root.done());
}

// A wait registers its wake-up on the context chain only while it waits: a
// cancel after the channel is gone touches nothing of it (the sanitizers
// see the use after free that a leftover would be).
TEST(ContextWake, AFinishedWaitLeavesNothingForALaterCancel) {
  Family family;
  for (int i = 0; i < 100; ++i) {
    Channel<int> channel(1);
    (void)channel.trySend(i);
    EXPECT_EQ(channel.receive(&family.leaf), i);
    EXPECT_FALSE(channel.receive(&family.leaf, 1us).has_value());
    EXPECT_TRUE(family.leaf.waitFor(1us));
  }
  family.root.cancel();
  EXPECT_TRUE(family.leaf.done());
  EXPECT_FALSE(family.leaf.waitFor(1h));
}

}  // namespace

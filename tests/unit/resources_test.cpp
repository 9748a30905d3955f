/*
 * Unit tests for the resource model: rows decoded by chart name, repeated keys, the env boolean
 * rewrite, the deterministic address prefix and its check, JSON encoding with masked secrets, the
 * cache, constraints, name resolution and the sync wait. Rows are written as text by row and
 * appRow, wrapped by payloadOf into the subscription's shape and applied with
 * processSubscriptionData. Constraints, resolution and the wait then read that cache. In the wait
 * tests, ScriptedClock stands in for real sleeping. Each sleepUntil jumps time to the wake-up
 * point and replaces the cache's contents with the next scripted status, so every look of the wait
 * sees a new state.
 */
#include <gtest/gtest.h>

#include <deque>

#include "crypto/crypto.h"
#include "json/encode.h"
#include "json/parse.h"
#include "resources/cache.h"
#include "resources/constraints.h"
#include "resources/model.h"
#include "resources/resolve.h"
#include "resources/wait.h"

namespace vt::resources {
namespace {

// The user id placed in every row built here.
const char* kUser = "11111111-1111-4111-8111-111111111111";

// A subscription row with the given chart and values text (or none).
std::string row(const std::string& id, const std::string& chart, const std::optional<std::string>& values,
                const std::string& status = "synced") {
  // A row with the given id, chart and status, a null message and not deleted.
  std::string r =
      R"({"id":")" + id + R"(","user_id":")" + kUser + R"(","chart_name":")" + chart +
      R"(","chart_version":"0.0","status":")" + status +
      R"(","message":null,"created_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-02T00:00:00Z","deleted":false)";
  // With no values the key is left out entirely, which differs from a "values" of null.
  if (values) r += R"(,"values":)" + *values;
  return r + "}";
}

// Dereferences the parse result without checking it, so it takes only well-formed literals.
core::Uuid uuid(const char* text) { return *core::Uuid::parse(text); }

// A record and an error can come back together. An unknown chart such as "vantora-cert" still
// gives a record along with an "unknown chart type" error. Volume rows need no values, and dns
// rows take any values.
TEST(ParseResource, RowsByChartName) {
  const std::string id = "22222222-2222-4222-8222-222222222222";
  struct Case {
    const char* name;
    std::string chart;
    std::optional<std::string> values;
    bool resource;      // a resource comes back
    const char* error;  // error text prefix, or "" for none
  };
  const Case cases[] = {
      {"app", "vantora-app", R"({"name":"web","projectId":"33333333-3333-4333-8333-333333333333"})", true, ""},
      {"app with bad project id", "vantora-app", R"({"name":"web","projectId":"nope"})", false,
       "failed to unmarshal app values: "},
      {"app without values", "vantora-app", std::nullopt, false, "failed to unmarshal app values: "},
      {"project without values", "vantora-project", std::nullopt, false, "failed to unmarshal project values: "},
      {"integration without values", "vantora-credential", std::nullopt, false,
       "failed to unmarshal integration values: "},
      {"integration with wrong type", "vantora-credential", R"({"provider":7})", false,
       "failed to unmarshal integration values: "},
      {"volume without values", "vantora-volume", std::nullopt, true, ""},
      {"dns", "vantora-dns", R"({"anything":1})", true, ""},
      {"cert is unknown", "vantora-cert", R"({})", true, "unknown chart type: vantora-cert"},
      {"other chart", "mystery", R"({})", true, "unknown chart type: mystery"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parseResource(row(id, c.chart, c.values));
    EXPECT_EQ(parsed.resource.has_value(), c.resource);
    // An empty prefix means the row must decode without an error.
    if (std::string(c.error).empty()) {
      EXPECT_FALSE(parsed.error.has_value()) << parsed.error->text();
    } else {
      ASSERT_TRUE(parsed.error.has_value());
      // rfind with position 0 tests that the text starts with the prefix.
      EXPECT_EQ(parsed.error->text().rfind(c.error, 0), 0u) << parsed.error->text();
    }
  }
}

TEST(ParseResource, TypedRecordsCarryTheirValues) {
  auto app = parseResource(row("22222222-2222-4222-8222-222222222222", "vantora-app",
                               R"({"name":"web","projectId":"33333333-3333-4333-8333-333333333333",
                                   "env":{"A":"1"},"ports":[{"expose":true,"number":8080}],
                                   "publicAccess":{"enabled":true,"domain":""}})"));
  ASSERT_TRUE(app.resource);
  // The app alternative is reached through as<AppResource>, which is null for any other kind.
  const auto* a = app.resource->as<AppResource>();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Values.Name, "web");
  ASSERT_TRUE(a->Values.Env);
  EXPECT_EQ(a->Values.Env->at("A"), "1");
  ASSERT_TRUE(a->Values.Ports);
  EXPECT_EQ(a->Values.Ports->at(0).Number, 8080);
  EXPECT_EQ(app.resource->GetUserID(), uuid(kUser));

  // A row of an unknown chart still yields a record, of the base kind.
  auto cert = parseResource(row("22222222-2222-4222-8222-222222222222", "vantora-cert", "{}"));
  ASSERT_TRUE(cert.resource);
  EXPECT_NE(cert.resource->as<BaseResource>(), nullptr);
}

// Keys match regardless of case, and the later member wins. Name "a" and then "NAME":"web" gives
// web. The env maps merge: {A:1,B:1}, then {B:2}, then {C:3} gives {A:1,B:2,C:3}. Container and
// source objects merge too, but ports arrays replace each other. A null url or resourceTier leaves
// that field absent.
TEST(ParseResource, RepeatedKeysDecodeAsGoDecodesThem) {
  // Later members win, objects for one record or map merge, null makes an
  // optional field absent again; -0 is a port number like 0.
  std::string text = row("22222222-2222-4222-8222-222222222222", "vantora-app",
                         R"({"name":"a","NAME":"web","env":{"A":"1","B":"1"},"ENV":{"B":"2"},"env":{"C":"3"},
                             "container":{"image":"img"},"Container":{"pullSecretName":"pull"},
                             "source":{"url":"u","ref":"main"},"SOURCE":{"url":null,"enabled":true},
                             "ports":[{"number":1},{"number":2}],"Ports":[{"expose":true,"number":-0}],
                             "resourceTier":"t1","resourceTier":null})");
  // Puts a second, upper-case status key at the row level, just before the closing brace. Being
  // later, it wins over "synced".
  text.insert(text.size() - 1, R"(,"STATUS":"deploying")");
  auto parsed = parseResource(text);
  ASSERT_FALSE(parsed.error) << parsed.error->text();
  ASSERT_TRUE(parsed.resource);
  EXPECT_EQ(parsed.resource->GetStatus(), "deploying");
  const AppValues& v = parsed.resource->as<AppResource>()->Values;
  EXPECT_EQ(v.Name, "web");
  EXPECT_EQ(v.Env, (std::map<std::string, std::string>{{"A", "1"}, {"B", "2"}, {"C", "3"}}));
  EXPECT_EQ(v.Container.Image, "img");
  EXPECT_EQ(v.Container.PullSecretName, "pull");
  ASSERT_TRUE(v.Source);
  EXPECT_TRUE(v.Source->Enabled);
  EXPECT_FALSE(v.Source->URL);
  EXPECT_EQ(v.Source->Ref, "main");
  ASSERT_TRUE(v.Ports);
  ASSERT_EQ(v.Ports->size(), 1u);
  EXPECT_TRUE(v.Ports->at(0).Expose);
  // The later ports array holds one port, and its -0 reads as 0.
  EXPECT_EQ(v.Ports->at(0).Number, 0);
  EXPECT_FALSE(v.ResourceTier);

  // A later, case-differing PORTS with 80.5 fails the whole app decode, even though the earlier
  // ports were valid. The error is worded as Go's decoder words it.
  auto refused = parseResource(row("22222222-2222-4222-8222-222222222222", "vantora-app",
                                   R"({"ports":[{"number":80}],"PORTS":[{"number":80.5}]})"));
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(
      refused.error->text(),
      "failed to unmarshal app values: json: cannot unmarshal number 80.5 into Go struct field .number of type int");
}

TEST(ParseResource, BooleanEnvDecodesAsNoMap) {
  // true, false, and a value after a leading space all leave Env absent without an error.
  for (const char* env : {"true", "false", " true"}) {
    SCOPED_TRACE(env);
    auto parsed = parseResource(
        row("22222222-2222-4222-8222-222222222222", "vantora-app", std::string(R"({"name":"web","env":)") + env + "}"));
    ASSERT_FALSE(parsed.error) << parsed.error->text();
    EXPECT_FALSE(parsed.resource->as<AppResource>()->Values.Env.has_value());
  }
}

// "env" followed by a boolean becomes null at any depth, and the spacing after the colon is kept.
// A string "true" inside an env map is left alone.
TEST(FixEnvBoolean, ReplacesEveryForm) {
  EXPECT_EQ(fixEnvBoolean(R"({"env": false,"x":{"env":true},"y":{"env": true},"z":{"env":false}})"),
            R"({"env": null,"x":{"env":null},"y":{"env": null},"z":{"env":null}})");
  EXPECT_EQ(fixEnvBoolean(R"({"env":{"A":"true"}})"), R"({"env":{"A":"true"}})");
}

TEST(DeterministicPrefix, Vectors) {
  const core::Uuid id = uuid("123e4567-e89b-12d3-a456-426614174000");
  // For "!!!", the expected digits are the first 12 hex digits of SHA-256 over "!!!-" followed by
  // the id.
  const std::string oddDigits =
      crypto::hexEncode(crypto::sha256("!!!-123e4567-e89b-12d3-a456-426614174000")).substr(0, 12);
  struct Case {
    std::string name;
    core::Uuid id;
    std::string want;
  };
  // Letters are lowered and spaces become hyphens, so " My App " gives "-my-app-", and "-" then
  // the 12 digits follow. Both forms of "My App" expect the same digits. "!!!" leaves an empty
  // part before the "-". An empty name or a nil id gives an empty prefix.
  const Case cases[] = {
      {"My App", id, "my-app-477c034092d4"}, {" My App ", id, "-my-app--477c034092d4"},
      {"!!!", id, "-" + oddDigits},          {"", id, ""},
      {"My App", core::Uuid(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetDeterministicPrefix(c.name, c.id), c.want) << c.name;
}

// What may be handed to a browser: the address form vt builds, nothing a
// hostile name or a wrong hosting domain setting could turn into a local
// file, an option or another site.
TEST(AppAddressCheck, OnlyTheBuiltForm) {
  // Passes only an https address with a lower-case first label, a dot and then exactly the given
  // domain. It must have no user part, path or trailing slash. The domain must be non-empty, must
  // not start with a hyphen, must have no empty label and must contain no space or '&'.
  const std::string domain = "apps.example.com";
  const core::Uuid id = uuid("123e4567-e89b-12d3-a456-426614174000");
  struct Case {
    std::string url;
    std::string domain;
    bool want;
  };
  const Case cases[] = {
      {"https://my-app-477c034092d4.apps.example.com", domain, true},
      {"https://-my-app--477c034092d4.apps.example.com", domain, true},
      {"https://x.Apps-1.example.com", "Apps-1.example.com", true},
      {"https://.apps.example.com", domain, false},
      {"http://my-app.apps.example.com", domain, false},
      {"file:///etc/passwd", domain, false},
      {"--foo", domain, false},
      {"https://evil.test/x.apps.example.com", domain, false},
      {"https://user@x.apps.example.com", domain, false},
      {"https://My-App.apps.example.com", domain, false},
      {"https://x.apps.example.com/", domain, false},
      {"https://xapps.example.com", domain, false},
      {"https://x.apps.example.com", "", false},
      {"https://x.-apps.example.com", "-apps.example.com", false},
      {"https://x.apps..example.com", "apps..example.com", false},
      {"https://x.apps.example.com/a b", "apps.example.com/a b", false},
      {"https://x.a&calc", "a&calc", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " on " + c.domain);
    EXPECT_EQ(isAppAddress(c.url, c.domain), c.want);
  }
  // Whatever the name, the address built for it passes.
  for (const char* name : {"web", "My App", " x ", "!!!", "ünï", "a/b?c#d"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(isAppAddress("https://" + GetDeterministicPrefix(name, id) + "." + domain, domain));
  }
}

// The order is name, projectId, container, then env, ports, publicAccess and resourceTier. Unset
// ports encode as null, while the other unset optionals are left out.
TEST(Encoding, AppValuesFieldOrderAndOmissions) {
  AppValues v;
  v.Name = "web";
  v.ProjectID = uuid("33333333-3333-4333-8333-333333333333");
  v.Container.Image = "img";
  EXPECT_EQ(
      json::encode(toJSON(v)),
      R"({"name":"web","projectId":"33333333-3333-4333-8333-333333333333","container":{"image":"img"},"ports":null})");
  // The env keys are given as B then A but encode sorted, A then B.
  v.Env = std::map<std::string, std::string>{{"B", "2"}, {"A", "1"}};
  v.Ports = std::vector<PortConfig>{{true, 80}};
  v.PublicAccess = PublicAccessConfig{true, "", std::nullopt};
  v.ResourceTier = "t2";
  EXPECT_EQ(json::encode(toJSON(v)),
            R"({"name":"web","projectId":"33333333-3333-4333-8333-333333333333","container":{"image":"img"},)"
            R"("env":{"A":"1","B":"2"},"ports":[{"expose":true,"number":80}],)"
            R"("publicAccess":{"enabled":true,"domain":""},"resourceTier":"t2"})");
}

TEST(Encoding, TypedResourceAndMaskedSecrets) {
  auto parsed = parseResource(row("22222222-2222-4222-8222-222222222222", "vantora-credential",
                                  R"({"provider":"github","access_token":"gho_secret","refresh_token":"r1",
                                      "ssh":{"keyName":"k","privateKey":"-----BEGIN"}})"));
  ASSERT_TRUE(parsed.resource);
  // The plain encoding starts with id and user_id and keeps the token values.
  const std::string plain = json::encode(toJSON(*parsed.resource));
  EXPECT_EQ(plain.rfind(R"({"id":"22222222-2222-4222-8222-222222222222","user_id":")", 0), 0u);
  EXPECT_NE(plain.find("gho_secret"), std::string::npos);
  // The display form hides the access token and SSH private key behind "[REDACTED]", and no quoted
  // refresh-token value appears in it.
  const std::string shown = json::encode(toDisplayJSON(*parsed.resource));
  for (const char* secret : {"gho_secret", "\"r1\"", "-----BEGIN"}) EXPECT_EQ(shown.find(secret), std::string::npos);
  EXPECT_NE(shown.find(R"("access_token":"[REDACTED]")"), std::string::npos);
  EXPECT_NE(shown.find(R"("privateKey":"[REDACTED]")"), std::string::npos);
}

// ---- cache and constraints --------------------------------------------------

json::Value payloadOf(const std::vector<std::string>& rows) {
  // Rows are joined as text and the result is parsed. The dereference takes each row to be valid
  // JSON.
  std::string text = R"({"data":{"vantora_cloud_resources":[)";
  for (std::size_t i = 0; i < rows.size(); ++i) text += (i ? "," : "") + rows[i];
  return *json::parse(text + "]}}");
}

// An app row whose values hold just a name and a project id, with status "synced" unless given.
std::string appRow(const std::string& id, const std::string& name, const std::string& project,
                   const std::string& status = "synced") {
  return row(id, "vantora-app", R"({"name":")" + name + R"(","projectId":")" + project + R"("})", status);
}

const std::string kProject = "44444444-4444-4444-8444-444444444444";
const std::string kApp1 = "55555555-5555-4555-8555-555555555551";
const std::string kApp2 = "55555555-5555-4555-8555-555555555552";

// Data that is not an object, or rows that are not an array, make processing report false. In the
// good set, the app with a bad project id is skipped. The cert row is kept, so three of the four
// rows remain.
TEST(Cache, AppliesResultSetsAndSkipsBadRows) {
  ResourceCache cache;
  const core::log::Logger& logger = core::log::logger();
  EXPECT_FALSE(processSubscriptionData(cache, *json::parse(R"({"data":[]})"), logger));
  EXPECT_FALSE(processSubscriptionData(cache, *json::parse(R"({"data":{"vantora_cloud_resources":{}}})"), logger));
  ASSERT_TRUE(processSubscriptionData(
      cache,
      payloadOf({appRow(kApp1, "web", kProject), row(kApp2, "vantora-app", R"({"projectId":"bad"})"),
                 row("66666666-6666-4666-8666-666666666666", "vantora-cert", "{}"),
                 row(kProject, "vantora-project", R"({"name":"proj"})")}),
      logger));
  ASSERT_EQ(cache.Resources().size(), 3u);
  EXPECT_TRUE(cache.AppByID(uuid(kApp1.c_str())));
  EXPECT_FALSE(cache.ResourceByID(uuid(kApp2.c_str())));
  // The cert row exists but is not an app, so AppByID reports a type error and not a missing id.
  auto wrongKind = cache.AppByID(uuid("66666666-6666-4666-8666-666666666666"));
  ASSERT_FALSE(wrongKind);
  EXPECT_EQ(wrongKind.error().text(), "resource is not the expected type: 66666666-6666-4666-8666-666666666666");
  auto missing = cache.ResourceByID(uuid(kApp2.c_str()));
  EXPECT_EQ(missing.error().text(), "resource not found: " + kApp2);

  // An empty result set empties the cache.
  ASSERT_TRUE(processSubscriptionData(cache, payloadOf({}), logger));
  EXPECT_TRUE(cache.Resources().empty());
}

// Two apps in one project, one of them syncing, and a second project that is pending and has no
// apps.
TEST(Constraints, Rules) {
  ResourceCache cache;
  ASSERT_TRUE(processSubscriptionData(
      cache,
      payloadOf({appRow(kApp1, "a", kProject), appRow(kApp2, "b", kProject, "syncing"),
                 row(kProject, "vantora-project", R"({"name":"proj"})"),
                 row("77777777-7777-4777-8777-777777777777", "vantora-project", R"({"name":"empty"})", "pending")}),
      core::log::logger()));
  AppConstraints apps;
  ProjectConstraints projects;
  EXPECT_TRUE(apps.CanUpdate(*cache.ResourceByID(uuid(kApp1.c_str()))));
  auto syncing = apps.CanUpdate(*cache.ResourceByID(uuid(kApp2.c_str())));
  ASSERT_FALSE(syncing);
  // An app that is syncing cannot be updated. A pending project can.
  EXPECT_EQ(syncing.error().text(), "cannot update resource while it's syncing");
  EXPECT_TRUE(projects.CanUpdate(*cache.ResourceByID(uuid("77777777-7777-4777-8777-777777777777"))));

  EXPECT_TRUE(apps.ValidateCreation(cache, AppValues{}));
  // Creating an app checks that the values are app values.
  auto wrong = apps.ValidateCreation(cache, ProjectValues{});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text(), "invalid values type for app");

  auto busy = projects.ValidateDeletion(cache, *cache.ResourceByID(uuid(kProject.c_str())));
  ASSERT_FALSE(busy);
  // Both apps name the project, so deletion is refused with the count of 2.
  EXPECT_EQ(busy.error().text(),
            "cannot delete project 'proj': it still has 2 associated apps — delete the apps first (vt delete app "
            "<name>, or vt delete app --id <id>)");
  EXPECT_TRUE(projects.ValidateDeletion(cache, *cache.ResourceByID(uuid("77777777-7777-4777-8777-777777777777"))));
}

TEST(NameResolution, CaseFoldingAndDuplicates) {
  ResourceCache cache;
  ASSERT_TRUE(processSubscriptionData(cache,
                                      payloadOf({appRow(kApp1, "my-app", kProject), appRow(kApp2, "my-app", kProject),
                                                 appRow("55555555-5555-4555-8555-555555555553", "kilo", kProject),
                                                 row(kProject, "vantora-project", R"({"name":"Proj"})")}),
                                      core::log::logger()));
  EXPECT_EQ(*resolveAppByName(cache, "\u212Ailo"), uuid("55555555-5555-4555-8555-555555555553"));
  auto many = resolveAppByName(cache, "MY-APP");
  ASSERT_FALSE(many);
  // Two apps share the name with case ignored. The error lists both ids in row order.
  EXPECT_EQ(many.error().text(),
            "multiple apps named 'MY-APP' (2 found) — delete a specific one with 'vt delete app --id <id>'. IDs: " +
                kApp1 + ", " + kApp2);
  EXPECT_EQ(resolveAppByName(cache, "none").error().text(), "app 'none' not found — deploy it first with 'vt deploy'");
  // Project names match regardless of case: "proj" finds "Proj".
  EXPECT_EQ(*resolveProjectByName(cache, "proj"), uuid(kProject.c_str()));
  EXPECT_EQ(resolveProjectByName(cache, "x").error().text(),
            "project 'x' not found — create it with 'vt deploy' or check the name");
}

// ---- the sync wait -------------------------------------------------------------

// Jumps to each wake-up time at once and shows the next scripted status
// (nullopt: the row is absent) on every tick; the last entry repeats.
class ScriptedClock final : public WaitClock {
 public:
  ScriptedClock(ResourceCache& cache, std::vector<std::optional<std::string>> statuses)
      : cache_(cache), statuses_(std::move(statuses)) {}
  time_point now() override { return now_; }
  bool sleepUntil(const core::Context& ctx, time_point t) override {
    now_ = t;
    // The index is clamped so the last scripted status repeats once the script runs out.
    const auto& s = statuses_[std::min(ticks_, statuses_.size() - 1)];
    ++ticks_;
    std::vector<std::string> rows;
    // An absent status applies an empty result set, which empties the cache, so the row
    // disappears.
    if (s) rows.push_back(appRow(kApp1, "web", kProject, *s));
    (void)processSubscriptionData(cache_, payloadOf(rows), core::log::logger());
    // Returns false once the context is done, which ends the wait.
    return !ctx.done();
  }
  std::size_t ticks() const { return ticks_; }
  std::chrono::milliseconds elapsed() const {
    // now_ starts at a zero time_point, so this is the total time skipped.
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - time_point());
  }

 private:
  ResourceCache& cache_;
  std::vector<std::optional<std::string>> statuses_;
  std::size_t ticks_ = 0;
  time_point now_{};
};

// A new app waits through absence and pending states and ends at synced or failed. A new app first
// seen synced must pass through a non-synced state first. An existing app first seen failed never
// ends. An existing app that is gone returns success with no resource after one look.
TEST(WaitForResourceSync, StateMachine) {
  using S = std::optional<std::string>;
  struct Case {
    const char* name;
    bool isNew;
    std::vector<S> statuses;
    std::optional<std::string> returned;  // status returned; nullopt: timeout or none
    bool timeout;
    std::size_t ticks;  // ticks seen when it returned
  };
  const Case cases[] = {
      {"new: arrives, pending, syncing, synced", true, {S(), "pending", "syncing", "synced"}, "synced", false, 4},
      {"new: first seen failed", true, {"failed"}, "failed", false, 1},
      {"new: first synced waits for a rollout", true, {"synced", "synced", "pending", "synced"}, "synced", false, 4},
      {"new: synced forever", true, {"synced"}, std::nullopt, true, 20},
      {"existing: synced, pending, synced", false, {"synced", "pending", "synced"}, "synced", false, 3},
      {"existing: synced, syncing, failed", false, {"synced", "syncing", "failed"}, "failed", false, 3},
      {"existing: synced forever", false, {"synced"}, std::nullopt, true, 20},
      {"existing: first failed never ends", false, {"failed", "pending", "synced"}, std::nullopt, true, 20},
      {"existing: gone", false, {S()}, std::nullopt, false, 1},
      {"existing: first pending then synced", false, {"pending", "synced"}, "synced", false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResourceCache cache;
    ScriptedClock clock(cache, c.statuses);
    core::Context ctx;
    auto r = waitForSync(cache, ctx, uuid(kApp1.c_str()), std::chrono::seconds(10), c.isNew, clock,
                         core::log::logger());
    if (c.timeout) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), "timeout waiting for resource " + kApp1);
      // On a timeout, the clock lands exactly on the 10-second limit.
      EXPECT_EQ(clock.elapsed(), std::chrono::seconds(10));
    } else {
      ASSERT_TRUE(r) << r.error().text();
      ASSERT_EQ(r->has_value(), c.returned.has_value());
      if (c.returned) {
        EXPECT_EQ((*r)->GetStatus(), *c.returned);
      }
    }
    // A timeout takes one sleep more than the looks counted for it.
    EXPECT_EQ(clock.ticks(), c.ticks + (c.timeout ? 1 : 0));
  }
}

TEST(WaitForResourceSync, FirstLookAfterHalfASecondAndCancel) {
  ResourceCache cache;
  ScriptedClock clock(cache, {"failed"});
  core::Context ctx;
  auto r = waitForSync(cache, ctx, uuid(kApp1.c_str()), std::chrono::seconds(5), true, clock, core::log::logger());
  ASSERT_TRUE(r);
  // The first look comes 500 ms after the start.
  EXPECT_EQ(clock.elapsed(), std::chrono::milliseconds(500));

  core::Context cancelled;
  cancelled.cancel();
  ScriptedClock clock2(cache, {"pending"});
  auto c = waitForSync(cache, cancelled, uuid(kApp1.c_str()), std::chrono::seconds(5), true, clock2,
                       core::log::logger());
  ASSERT_FALSE(c);
  // A cancelled context still sleeps once, then the wait fails.
  EXPECT_EQ(clock2.ticks(), 1u);

  ScriptedClock clock3(cache, {"pending"});
  // The optional check runs during the wait, and an error from it ends the wait with that same
  // error.
  auto refused = waitForSync(cache, ctx, uuid(kApp1.c_str()), std::chrono::seconds(5), true, clock3,
                             core::log::logger(),
                             [] { return std::optional<core::Error>(core::Error("refused: bad token")); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "refused: bad token");
}

}  // namespace
}  // namespace vt::resources

/*
 * Table tests for pullSettings, which writes platform settings into a LocalConfig and reports by
 * field name what it added, changed or skipped. Each case starts from record() or from a copy
 * edited through with, and runs the pull on its own copy. It then compares both the reports and
 * the whole resulting record. A second test checks that no report carries a variable's value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appconfig/pull.h"

namespace vt::appconfig {
namespace {

using Names = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

LocalConfig record() {
  LocalConfig c;
  c.appName = "web";
  c.project = "proj";
  c.port = 3000;
  c.publicAccess = PublicAccessCfg{.enabled = true, .domain = ""};
  c.env = Env{{"A", "1"}, {"LOCAL_ONLY", "x"}};
  c.tier = "t1";
  return c;
}

TEST(ConfigPull, NamesWhatItAddsOrChanges) {
  struct Case {
    const char* name;
    LocalConfig start;
    PlatformSettings platform;
    Names added, changed, skipped;
    LocalConfig want;
  };
  auto with = [](auto change) {
    LocalConfig c = record();
    change(c);
    return c;
  };
  // In "the same values" the platform lacks LOCAL_ONLY, yet the record keeps it: a variable absent
  // from the platform is not removed.
  const Case cases[] = {
      {"the platform says nothing", record(), {}, {}, {}, {}, record()},
      {"the same values", record(), {3000, true, "", "t1", Env{{"A", "1"}}}, {}, {}, {}, record()},
      {"every kind of change",
       record(),
       {8080, false, "api.example.com", "t2", Env{{"A", "2"}, {"B", "secret"}}},
       {"domain", "env.B"},
       {"port", "public", "tier", "env.A"},
       {},
       with([](LocalConfig& c) {
         c.port = 8080;
         // The domain is reported as added because the record's was empty, while enabled, which
         // had a value, is reported among the changes as "public".
         c.publicAccess = PublicAccessCfg{.enabled = false, .domain = "api.example.com"};
         c.tier = "t2";
         (*c.env)["A"] = "2";
         (*c.env)["B"] = "secret";
       })},
      {"a port where the record had none is added",
       with([](LocalConfig& c) { c.port = 0; }),
       {8080, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
       {"port"},
       {},
       {},
       with([](LocalConfig& c) { c.port = 8080; })},
      {"values the record cannot hold are left out",
       record(),
       {70000, std::nullopt, "not a domain", "t9", Env{{"VT_AI_KEY", "k"}, {"1BAD", "v"}, {"OK", "v"}}},
       {"env.OK"},
       {},
       {"port: ", "domain: ", "tier: ", "env.1BAD: ", "env.VT_AI_KEY: "},
       with([](LocalConfig& c) { (*c.env)["OK"] = "v"; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LocalConfig cfg = c.start;
    const PullResult r = pullSettings(cfg, c.platform);
    EXPECT_EQ(r.added, c.added);
    EXPECT_EQ(r.changed, c.changed);
    ASSERT_EQ(r.skipped.size(), c.skipped.size());
    // Skipped entries are matched only by prefix, so the reason after "port: " may change without
    // failing the test.
    for (std::size_t i = 0; i < c.skipped.size(); ++i) EXPECT_EQ(r.skipped[i].rfind(c.skipped[i], 0), 0u) << r.skipped[i];
    EXPECT_EQ(cfg, c.want);
  }
}

TEST(ConfigPull, NeverNamesAValue) {
  LocalConfig cfg = record();
  PlatformSettings p;
  // The markers "s3cr" and "v4lue" appear in every value. BAD KEY is an invalid key, so the
  // skipped list is covered as well.
  p.env = Env{{"TOKEN", "s3cr3t-v4lue"}, {"A", "changed-s3cret"}, {"BAD KEY", "hidden-v4lue"}};
  const PullResult r = pullSettings(cfg, p);
  for (const auto* list : {&r.added, &r.changed, &r.skipped}) {
    for (const auto& text : *list) {
      EXPECT_EQ(text.find("s3cr"), std::string::npos) << text;
      EXPECT_EQ(text.find("v4lue"), std::string::npos) << text;
    }
  }
  EXPECT_EQ((*cfg.env)["TOKEN"], "s3cr3t-v4lue");  // stored as the file keeps variables
}

}  // namespace
}  // namespace vt::appconfig

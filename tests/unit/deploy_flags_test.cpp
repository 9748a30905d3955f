// The deploy flags' first check and the AI key in force.
#include <string>

#include <gtest/gtest.h>

#include "deploy/flags.h"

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
  // The rows show the order of checks: name before tier and tier before port, since "bad_name"
  // with tier t9 and port 0 reports only the name.
  const Case cases[] = {
      {"", "t1", 0, false, "", ""},
      {"my-app", "T2", 8080, true, "api.example.com", ""},
      {"", "t1", 0, true, "", "invalid port 0 — must be between 1 and 65535"},
      {"", "", 70000, true, "", "invalid port 70000 — must be between 1 and 65535"},
      {"bad_name", "t9", 0, true, "",
       "invalid app name 'bad_name' — use only letters, numbers, and hyphens (no spaces or slashes)"},
      {"", "t9", 0, true, "", "invalid tier 't9' — must be t1, t2, or t3"},
      {"", "", 0, false, "bad..domain",
       "invalid domain 'bad..domain' — must be a valid hostname like 'api.mydomain.com'"},
  };
  for (const auto& c : cases) {
    DeployFlags f;
    f.overrides.name = c.name;
    f.overrides.tier = c.tier;
    // A port is checked only when portGiven is set, so port 0 in the first row passes.
    f.overrides.port = c.port;
    f.portGiven = c.portGiven;
    f.overrides.domain = c.domain;
    auto r = validateDeployFlags(f);
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(r) << r.error().text();
    } else {
      // ASSERT stops the row before error() is read from a success.
      ASSERT_FALSE(r) << c.error;
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

}  // namespace

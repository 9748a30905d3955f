#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/validate.h"

namespace vt {
namespace {

struct Case {
  std::string value;
  std::string error;  // empty: accepted
};

void check(const std::function<Result<void>(std::string_view)>& validator, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto r = validator(c.value);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << "'" << c.value << "': " << (r ? "" : r.error().text());
    } else {
      ASSERT_FALSE(r.has_value()) << "'" << c.value << "'";
      EXPECT_EQ(r.error().text(), c.error) << "'" << c.value << "'";
    }
  }
}

std::string badName(const std::string& v) {
  return "invalid app name '" + v + "' — use only letters, numbers, and hyphens (no spaces or slashes)";
}

TEST(Validate, AppName) {
  check(validateAppName, {
                             {"a", ""},
                             {"7", ""},
                             {"my-app-2", ""},
                             {std::string(63, 'x'), ""},
                             {std::string(64, 'x'), "app name is too long (max 63 characters)"},
                             {"", "app name cannot be empty"},
                             {"   ", "app name cannot be empty"},
                             {"-app", badName("-app")},
                             {"app-", badName("app-")},
                             {"my app", badName("my app")},
                             {"my_app", badName("my_app")},
                             {"a/b", badName("a/b")},
                             {" app", badName(" app")},
                             {"ápp", badName("ápp")},
                         });
}

TEST(Validate, Domain) {
  auto bad = [](const std::string& v) {
    return "invalid domain '" + v + "' — must be a valid hostname like 'api.mydomain.com'";
  };
  std::string label(63, 'a');
  std::string d253 = label + "." + label + "." + label + "." + std::string(61, 'b');  // 253 bytes
  ASSERT_EQ(d253.size(), 253u);
  check(validateDomain, {
                            {"api.mydomain.com", ""},
                            {"localhost", ""},
                            {d253, ""},
                            {d253 + "c", "domain is too long (max 253 characters)"},
                            {"", "domain cannot be empty"},
                            {" \t", "domain cannot be empty"},
                            {"a..b", bad("a..b")},
                            {".a.com", bad(".a.com")},
                            {"a.com.", bad("a.com.")},
                            {"-a.com", bad("-a.com")},
                            {"a.-b.com", bad("a.-b.com")},
                            {"a_b.com", bad("a_b.com")},
                        });
}

TEST(Validate, EnvKey) {
  auto bad = [](const std::string& v) {
    return "invalid env key '" + v +
           "' — must start with a letter or underscore and contain only letters, numbers, and underscores";
  };
  const std::string security =
      "security error: VT_AI_KEY is a local CLI credential and must not be deployed to the remote server";
  check(validateEnvKey, {
                            {"_a1", ""},
                            {"DATABASE_URL", ""},
                            {"x", ""},
                            {"", "env key cannot be empty — use KEY=VALUE"},
                            {"  ", "env key cannot be empty — use KEY=VALUE"},
                            {"1A", bad("1A")},
                            {"A-B", bad("A-B")},
                            {"A B", bad("A B")},
                            {"VT_AI_KEY", security},
                            {"vt_ai_key", security},
                            {"Vt_Ai_Key", security},
                        });
}

TEST(Validate, TierPasswordEmail) {
  check(validateTier, {
                          {"t1", ""},
                          {"t3", ""},
                          {" T2 ", ""},
                          {"t4", "invalid tier 't4' — must be t1, t2, or t3"},
                          {"", "invalid tier '' — must be t1, t2, or t3"},
                          {" t9 ", "invalid tier ' t9 ' — must be t1, t2, or t3"},
                      });
  check(validatePassword, {
                              {"12345678", ""},
                              {"1234567", "password must be at least 8 characters long"},
                              {"", "password must be at least 8 characters long"},
                          });
  check(validateEmail, {
                           {"a.b+c@example.co", ""},
                           {"x_y%z@sub.example.org", ""},
                           {"", "email is required"},
                           {"  ", "email is required"},
                           {"nobody", "invalid email address: nobody"},
                           {"a@b.c", "invalid email address: a@b.c"},
                           {" a@b.com", "invalid email address:  a@b.com"},
                           {"a@b.c0m", "invalid email address: a@b.c0m"},
                       });
}

TEST(Validate, Port) {
  for (std::int64_t ok : {1, 80, 65535}) EXPECT_TRUE(validatePort(ok).has_value()) << ok;
  for (std::int64_t bad : {0, -1, 65536}) {
    auto r = validatePort(bad);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "invalid port " + std::to_string(bad) + " — must be between 1 and 65535");
  }
}

TEST(Validate, NormalizeString) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"My_Cool  App!!", "my-cool-app"},
      {"__--x--__", "x"},
      {"Ünïcödé", "ncd"},
      {"___", ""},
      {"a\t\r\n\fb", "a-b"},
      {"a _!_ b", "a-b"},
      {"Already-fine-42", "already-fine-42"},
      {"\u212Aelvin", "kelvin"},  // the Kelvin sign lower-cases to an ASCII k
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(NormalizeString(in), want) << in;
}

}  // namespace
}  // namespace vt

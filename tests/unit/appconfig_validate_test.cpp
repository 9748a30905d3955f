/*
 * Table checks of the single-field validators through checkValidator, where an empty expected
 * string means the value is accepted, and of NormalizeString's output. badName builds the
 * invalid-name message once for the app-name rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "appconfig/validate.h"
#include "validator_cases.h"

namespace vt::appconfig {
namespace {

using vt::testing::checkValidator;

std::string badName(const std::string& v) {
  return "invalid app name '" + v + "' — use only letters, numbers, and hyphens (no spaces or slashes)";
}

TEST(Validate, AppName) {
  // 63 characters pass and 64 fail. A whitespace-only value counts as empty, but a value with
  // other characters is not trimmed, so " app" is an invalid name. Hyphens may not start or end a
  // name, and underscores, slashes and non-ASCII letters are refused.
  checkValidator(validateAppName, {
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

TEST(Validate, EnvKey) {
  auto bad = [](const std::string& v) {
    return "invalid env key '" + v +
           "' — must start with a letter or underscore and contain only letters, numbers, and underscores";
  };
  const std::string security =
      "security error: VT_AI_KEY is a local CLI credential and must not be deployed to the remote server";
  // Whitespace-only keys count as empty, and the reserved VT_AI_KEY is refused in any letter case
  // with its own security message.
  checkValidator(validateEnvKey, {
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

TEST(Validate, Tier) {
  // Letter case and surrounding spaces are ignored when checking, but the error quotes the value
  // exactly as given.
  checkValidator(validateTier, {
                                   {"t1", ""},
                                   {"t3", ""},
                                   {" T2 ", ""},
                                   {"t4", "invalid tier 't4' — must be t1, t2, or t3"},
                                   {"", "invalid tier '' — must be t1, t2, or t3"},
                                   {" t9 ", "invalid tier ' t9 ' — must be t1, t2, or t3"},
                               });
}

TEST(Validate, NormalizeString) {
  // Letters are lower-cased, each run of other ASCII characters becomes one hyphen, and hyphens at
  // either end are dropped, so "___" gives "". Non-ASCII characters that do not lower-case to
  // ASCII disappear without leaving a hyphen, as "Ünïcödé" giving "ncd" shows.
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
}  // namespace vt::appconfig

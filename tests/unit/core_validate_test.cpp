/*
 * Checks the input validators for domain, password, email and port against exact messages.
 * checkValidator pairs each input with the expected error, with an empty string meaning it is
 * accepted. Whitespace-only input counts as empty for domain and email, but is not trimmed before
 * the format check.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/validate.h"
#include "validator_cases.h"

namespace vt::core {
namespace {

using testing::checkValidator;

TEST(Validate, Domain) {
  auto bad = [](const std::string& v) {
    return "invalid domain '" + v + "' — must be a valid hostname like 'api.mydomain.com'";
  };
  std::string label(63, 'a');
  // 63 × 3 bytes plus three dots plus 61 bytes makes exactly 253, the largest accepted length. One
  // more byte gives the length error instead of the format error.
  std::string d253 = label + "." + label + "." + label + "." + std::string(61, 'b');  // 253 bytes
  ASSERT_EQ(d253.size(), 253u);
  checkValidator(validateDomain, {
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

TEST(Validate, PasswordEmail) {
  // The limit is a byte count of at least 8. Empty input gets the same message as short input
  // rather than a separate one.
  checkValidator(validatePassword, {
                                       {"12345678", ""},
                                       {"1234567", "password must be at least 8 characters long"},
                                       {"", "password must be at least 8 characters long"},
                                   });
  checkValidator(validateEmail, {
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
  // Accepted ports run from 1 to 65535 inclusive. The message repeats the value as given, negative
  // included.
  for (std::int64_t ok : {1, 80, 65535}) EXPECT_TRUE(validatePort(ok).has_value()) << ok;
  for (std::int64_t bad : {0, -1, 65536}) {
    auto r = validatePort(bad);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "invalid port " + std::to_string(bad) + " — must be between 1 and 65535");
  }
}

}  // namespace
}  // namespace vt::core

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/duration.h"

namespace vt::core {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

TEST(GoDuration, ParsesTheForms) {
  struct Case {
    std::string text;
    nanoseconds want;
  };
  const Case cases[] = {
      {"0", 0ns},
      {"+0", 0ns},
      {"0s", 0ns},
      {"90s", 90s},
      {"10m", 10min},
      {"15m", 15min},
      {"1h30m", 90min},
      {"1h30m15s", 90min + 15s},
      {"1.5h", 90min},
      {".5s", 500ms},
      {"1.s", 1s},
      {"300ms", 300ms},
      {"2us", 2us},
      {"2\xc2\xb5s", 2us},
      {"2\xce\xbcs", 2us},
      {"7ns", 7ns},
      {"-5m", -5min},
      {"1.0000000001s", 1s},  // past the nanosecond: precision lost, as Go loses it
      {"2562047h47m16.854775807s", nanoseconds(INT64_MAX)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = parseGoDuration(c.text);
    ASSERT_TRUE(d.has_value()) << d.error().text();
    EXPECT_EQ(d->count(), c.want.count());
  }
}

TEST(GoDuration, RefusesWithTheTimePackageTexts) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "time: invalid duration \"\""},
      {"abc", "time: invalid duration \"abc\""},
      {"-", "time: invalid duration \"-\""},
      {".s", "time: invalid duration \".s\""},
      {"10", "time: missing unit in duration \"10\""},
      {"1h30", "time: missing unit in duration \"1h30\""},
      {"10x", "time: unknown unit \"x\" in duration \"10x\""},
      {"5 m", "time: unknown unit \" m\" in duration \"5 m\""},
      {"1d", "time: unknown unit \"d\" in duration \"1d\""},
      {"9999999999h", "time: invalid duration \"9999999999h\""},
      {"2562047h47m16.854775808s", "time: invalid duration \"2562047h47m16.854775808s\""},
      {"99999999999999999999s", "time: invalid duration \"99999999999999999999s\""},
      {"1\x01s", "time: unknown unit \"\\x01s\" in duration \"1\\x01s\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = parseGoDuration(c.text);
    ASSERT_FALSE(d.has_value()) << d->count();
    EXPECT_EQ(d.error().text(), c.error);
  }
}

TEST(GoDuration, FormatsAsGoPrintsThem) {
  struct Case {
    nanoseconds d;
    std::string text;
  };
  const Case cases[] = {
      {0ns, "0s"},
      {15min, "15m0s"},
      {90s, "1m30s"},
      {90min, "1h30m0s"},
      {1h, "1h0m0s"},
      {1500ms, "1.5s"},
      {300ms, "300ms"},
      {1500us, "1.5ms"},
      {2us, "2\xc2\xb5s"},
      {7ns, "7ns"},
      {-5min, "-5m0s"},
      {26h + 3s + 1ns, "26h0m3.000000001s"},
      {nanoseconds(INT64_MIN), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatGoDuration(c.d), c.text);
  }
}

TEST(GoDuration, RoundTrips) {
  for (const char* text : {"15m0s", "1m30s", "1h30m0s", "1.5s", "300ms", "0s"}) {
    SCOPED_TRACE(text);
    auto d = parseGoDuration(text);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(formatGoDuration(*d), text);
  }
}

}  // namespace
}  // namespace vt::core

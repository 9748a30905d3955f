// RFC 3339 times as Go's time package writes and reads them (RFC3339Nano on
// output, RFC3339 with an optional fraction on input), over a nanosecond
// count since the Unix epoch and the offset the time was written in.
#include "core/time.h"

#include <limits>
#include <optional>

#include <fmt/format.h>

#include "core/time_platform.h"

namespace vt::core {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
// Go's reference layout, quoted only in parse error messages.
constexpr std::string_view kRFC3339Layout = "2006-01-02T15:04:05Z07:00";

// Division rounding toward negative infinity: floorDiv(-1, 86400) is -1 where plain division gives
// 0, so times before 1970 land on the previous day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Calendar fields of one instant in some offset; nanos is the sub-second part, 0 to 999999999.
struct Civil {
  int year, month, day, hour, minute, second;
  std::int64_t nanos;
};

// Days since 1970-01-01 to a proleptic Gregorian date and back
// (Howard Hinnant's algorithms).
Civil civilFromUnix(std::int64_t secs, std::int64_t nanos) {
  // Days are shifted to start at 0000-03-01 so the leap day is last in each 146097-day era; secs 0
  // gives era 4, doe 135080, yoe 369, doy 306, mp 10, hence month 1, day 1, year 1970.
  std::int64_t days = floorDiv(secs, 86400);
  // rem is the second of the day, 0 to 86399, because days was floored.
  std::int64_t rem = secs - days * 86400;
  days += 719468;
  std::int64_t era = floorDiv(days, 146097);
  std::int64_t doe = days - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return Civil{static_cast<int>(y),
               static_cast<int>(m),
               static_cast<int>(d),
               static_cast<int>(rem / 3600),
               static_cast<int>(rem % 3600 / 60),
               static_cast<int>(rem % 60),
               nanos};
}

// Months are counted from March, so January and February belong to the year before;
// daysFromCivil(1970, 1, 1) is 0.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  std::int64_t era = floorDiv(y, 400);
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Month length under the Gregorian leap rule; month must be 1 to 12.
int daysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Only sign, hours and minutes are written; seconds in an offset are dropped. Example: -19800
// gives "-05:30".
std::string formatZone(int offsetSeconds) {
  if (offsetSeconds == 0) return "Z";
  char sign = offsetSeconds < 0 ? '-' : '+';
  int abs = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  return fmt::format("{}{:02}:{:02}", sign, abs / 3600, abs % 3600 / 60);
}

std::string formatCivil(const Civil& c) {
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

// Splitting with floor keeps nanos non-negative: unixNanos -1 gives secs -1 and nanos 999999999.
// The offset is added to the seconds so the fields show that zone's wall time.
Civil civilAt(std::int64_t unixNanos, int offsetSeconds) {
  std::int64_t secs = floorDiv(unixNanos, kNanosPerSecond);
  std::int64_t nanos = unixNanos - secs * kNanosPerSecond;
  return civilFromUnix(secs + offsetSeconds, nanos);
}

std::int64_t toUnixNanos(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Reads the RFC 3339 layout element by element so that failures name the
// element the way Go's parser does.
class Rfc3339Reader {
 public:
  explicit Rfc3339Reader(std::string_view text) : text_(text), rest_(text) {}

  // All syntax through the zone and the end of text is checked before any field range, so a month
  // of 13 is reported only after the whole text has parsed.
  Result<TimePoint> read() {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!number(4, "2006", year) || !literal("-") || !number(2, "01", month) || !literal("-") ||
        !number(2, "02", day) || !literal("T") || !number(2, "15", hour) || !literal(":") || !number(2, "04", minute) ||
        !literal(":") || !number(2, "05", second)) {
      // The failing step has set error_, and the chain stops at the first failure.
      return fail(*error_);
    }
    std::int64_t nanos = 0;
    // A fraction needs at least one digit. Digits past the ninth are consumed but add nothing once
    // scale reaches 0; ".5" gives 500000000 nanos.
    if (!rest_.empty() && rest_[0] == '.') {
      std::size_t n = 1;
      while (n < rest_.size() && rest_[n] >= '0' && rest_[n] <= '9') ++n;
      if (n == 1) return fail(cannotParse("Z07:00"));
      std::int64_t scale = kNanosPerSecond / 10;
      for (std::size_t i = 1; i < n && scale > 0; ++i, scale /= 10) nanos += (rest_[i] - '0') * scale;
      rest_.remove_prefix(n);
    }
    int offset = 0;
    if (!zone(offset)) return fail(*error_);
    if (!rest_.empty()) return fail(rangeError(fmt::format("extra text: \"{}\"", rest_)));
    if (month < 1 || month > 12) return fail(rangeError("month out of range"));
    if (day < 1 || day > daysIn(year, month)) return fail(rangeError("day out of range"));
    if (hour > 23) return fail(rangeError("hour out of range"));
    if (minute > 59) return fail(rangeError("minute out of range"));
    if (second > 59) return fail(rangeError("second out of range"));
    // The zero time written in UTC with no fraction reads back as the zero TimePoint, matching
    // what formatRFC3339 writes for it.
    if (year == 1 && month == 1 && day == 1 && hour == 0 && minute == 0 && second == 0 && nanos == 0 && offset == 0) {
      return TimePoint{};
    }
    std::int64_t secs = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    // Keeps secs * kNanosPerSecond + nanos inside int64, which limits readable times to about 292
    // years either side of 1970.
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / kNanosPerSecond - 1;
    if (secs > kLimit || secs < -kLimit) return fail(rangeError("year out of range"));
    return TimePoint::fromUnixNanos(secs * kNanosPerSecond + nanos, offset);
  }

 private:
  Error cannotParse(std::string_view element) const {
    return Error(fmt::format("parsing time \"{}\" as \"{}\": cannot parse \"{}\" as \"{}\"", text_, kRFC3339Layout,
                             rest_, element));
  }
  Error rangeError(std::string_view what) const { return Error(fmt::format("parsing time \"{}\": {}", text_, what)); }

  // Reads exactly width digits; on failure the error names the layout element and the unread text.
  bool number(std::size_t width, std::string_view element, int& out) {
    if (rest_.size() < width) return setError(cannotParse(element));
    int v = 0;
    for (std::size_t i = 0; i < width; ++i) {
      char c = rest_[i];
      if (c < '0' || c > '9') return setError(cannotParse(element));
      v = v * 10 + (c - '0');
    }
    out = v;
    rest_.remove_prefix(width);
    return true;
  }

  bool literal(std::string_view lit) {
    if (!rest_.starts_with(lit)) return setError(cannotParse(lit));
    rest_.remove_prefix(lit.size());
    return true;
  }

  // Accepts "Z" or a sign with hh:mm, hours up to 23 and minutes up to 59; "+05:30" gives 19800
  // and "-05:30" gives -19800.
  bool zone(int& offset) {
    if (rest_.starts_with("Z")) {
      rest_.remove_prefix(1);
      return true;
    }
    if (rest_.size() < 6 || (rest_[0] != '+' && rest_[0] != '-') || rest_[3] != ':') {
      return setError(cannotParse("Z07:00"));
    }
    int hh = 0, mm = 0;
    for (std::size_t i : {1, 2, 4, 5}) {
      if (rest_[i] < '0' || rest_[i] > '9') return setError(cannotParse("Z07:00"));
    }
    hh = (rest_[1] - '0') * 10 + (rest_[2] - '0');
    mm = (rest_[4] - '0') * 10 + (rest_[5] - '0');
    if (hh > 23 || mm > 59) return setError(rangeError("time zone offset out of range"));
    offset = (hh * 3600 + mm * 60) * (rest_[0] == '-' ? -1 : 1);
    rest_.remove_prefix(6);
    return true;
  }

  // Always returns false so a failing check can return it directly.
  bool setError(Error e) {
    error_ = std::move(e);
    return false;
  }

  std::string_view text_;
  std::string_view rest_;
  std::optional<Error> error_;
};

}  // namespace

// The offset is the local one at this very instant.
TimePoint TimePoint::now() {
  auto t = std::chrono::system_clock::now();
  return fromUnixNanos(toUnixNanos(t), detail::localOffset(std::chrono::system_clock::to_time_t(t)));
}

// Every time made here is non-zero, including unixNanos 0, which is 1970-01-01T00:00:00Z.
TimePoint TimePoint::fromUnixNanos(std::int64_t ns, int offsetSeconds) { return TimePoint{ns, offsetSeconds, false}; }

TimePoint TimePoint::plusSeconds(std::int64_t s) const {
  if (zero) return *this;  // stays before every representable time
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  TimePoint out = *this;
  std::int64_t delta = 0;
  // If the product or the sum overflows, the result saturates at the int64 end in the direction of
  // s instead of wrapping.
  if (__builtin_mul_overflow(s, kNanosPerSecond, &delta) || __builtin_add_overflow(unixNanos, delta, &out.unixNanos)) {
    out.unixNanos = s > 0 ? kMax : kMin;
  }
  return out;
}

bool TimePoint::before(const TimePoint& other) const {
  // The zero time precedes every non-zero time and is not before itself.
  if (zero || other.zero) return zero && !other.zero;
  return unixNanos < other.unixNanos;
}

std::string formatRFC3339(const TimePoint& t) {
  if (t.zero) return "0001-01-01T00:00:00Z";
  Civil c = civilAt(t.unixNanos, t.offsetSeconds);
  std::string out = formatCivil(c);
  if (c.nanos != 0) {
    // Nine padded digits with trailing zeros dropped: 120000000 nanos gives ".12".
    std::string frac = fmt::format("{:09}", c.nanos);
    while (frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  return out + formatZone(t.offsetSeconds);
}

Result<TimePoint> parseRFC3339(std::string_view text) { return Rfc3339Reader(text).read(); }

std::string formatLogTime(std::chrono::system_clock::time_point t) {
  int offset = detail::localOffset(std::chrono::system_clock::to_time_t(t));
  Civil c = civilAt(toUnixNanos(t), offset);
  // Milliseconds always take three digits, zero included.
  return fmt::format("{}.{:03}{}", formatCivil(c), c.nanos / 1'000'000, formatZone(offset));
}

std::string formatUTCSeconds(std::chrono::system_clock::time_point t) {
  // The fraction is dropped, not rounded.
  return formatCivil(civilAt(toUnixNanos(t), 0)) + "Z";
}

}  // namespace vt::core

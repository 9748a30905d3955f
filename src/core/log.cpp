// The debug logger writes key=value lines that users paste into support
// requests, so every record passes through the redacting writer, which masks
// UUIDs and bearer tokens on the way out. Without --debug nothing is
// formatted at all. The line layout and its quoting follow the usual Go
// structured-logging text form so that existing log tooling reads it.
#include "core/log.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include <re2/re2.h>

#include "core/files.h"
#include "core/time.h"
#include "core/utf8.h"

namespace vt::core::log {

namespace {

std::atomic<bool> g_debug{false};

std::mutex& writeLock() {
  static std::mutex m;
  return m;
}

std::string_view levelName(Level level) {
  switch (level) {
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  return "INFO";
}

bool needsQuoting(std::string_view s) {
  if (s.empty()) return true;
  while (!s.empty()) {
    auto b = static_cast<unsigned char>(s[0]);
    if (b < 0x80) {
      // A backslash alone stays bare; anything JSON would escape, a space
      // or "=" forces quotes.
      if (b != '\\' && (b == ' ' || b == '=' || b == '"' || b < 0x20)) return true;
      s.remove_prefix(1);
      continue;
    }
    DecodedRune d = decodeRune(s);
    if (d.rune == kReplacementChar || isSpace(d.rune) || !isPrint(d.rune)) return true;
    s.remove_prefix(d.size);
  }
  return false;
}

void appendText(std::string& out, std::string_view s) {
  if (needsQuoting(s)) {
    out += quoteGo(s);
  } else {
    out.append(s);
  }
}

void appendAttr(std::string& out, std::string_view key, std::string_view value) {
  out.push_back(' ');
  appendText(out, key);
  out.push_back('=');
  appendText(out, value);
}

}  // namespace

Logger Logger::with(std::string key, std::string value) const {
  Logger copy = *this;
  copy.base_.push_back(Attr{std::move(key), std::move(value)});
  return copy;
}

void Logger::debug(std::string_view msg, std::initializer_list<Attr> attrs) const {
  if (g_debug.load(std::memory_order_relaxed)) log(Level::Debug, msg, std::vector<Attr>(attrs));
}
void Logger::info(std::string_view msg, std::initializer_list<Attr> attrs) const {
  if (g_debug.load(std::memory_order_relaxed)) log(Level::Info, msg, std::vector<Attr>(attrs));
}
void Logger::warn(std::string_view msg, std::initializer_list<Attr> attrs) const {
  if (g_debug.load(std::memory_order_relaxed)) log(Level::Warn, msg, std::vector<Attr>(attrs));
}
void Logger::error(std::string_view msg, std::initializer_list<Attr> attrs) const {
  if (g_debug.load(std::memory_order_relaxed)) log(Level::Error, msg, std::vector<Attr>(attrs));
}

void Logger::log(Level level, std::string_view msg, const std::vector<Attr>& attrs) const {
  // Without --debug the sink discards everything, whatever the level.
  if (!g_debug.load(std::memory_order_relaxed)) return;
  std::vector<Attr> all = base_;
  all.insert(all.end(), attrs.begin(), attrs.end());
  std::string line = formatRecord(formatLogTime(std::chrono::system_clock::now()), level, msg, all);
  line.push_back('\n');
  std::lock_guard<std::mutex> lock(writeLock());
  (void)redactingWrite(STDERR_FILENO, line);  // a failed debug write must not disturb the command
}

void InitializeLogger(bool debug) { g_debug.store(debug, std::memory_order_relaxed); }

const Logger& logger() {
  static const Logger instance;
  return instance;
}

std::string formatRecord(std::string_view timeText, Level level, std::string_view msg, const std::vector<Attr>& attrs) {
  std::string out = "time=";
  appendText(out, timeText);
  out += " level=";
  out += levelName(level);
  appendAttr(out, "msg", msg);
  for (const auto& a : attrs) appendAttr(out, a.key, a.value);
  return out;
}

std::string redact(std::string_view text) {
  static const RE2 uuid("(?i)[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  static const RE2 bearer("(?i)Bearer\\s+[a-zA-Z0-9\\-\\._~\\+\\/]+=*");
  std::string out(text);
  RE2::GlobalReplace(&out, uuid, "[REDACTED_UUID]");
  RE2::GlobalReplace(&out, bearer, "Bearer [REDACTED_TOKEN]");
  return out;
}

Result<std::size_t> redactingWrite(int fd, std::string_view bytes) {
  std::string masked = redact(bytes);
  if (const int err = writeAll(fd, masked); err != 0) return fail("write: " + errnoText(err));
  return bytes.size();
}

}  // namespace vt::core::log

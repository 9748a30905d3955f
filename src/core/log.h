// The one structured logger: key=value text lines on standard error through
// the redacting writer with --debug, silent otherwise. One lock per record.
//   vt::core::log::logger().with("component", "graphql").debug("connected", {{"url", url}});
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vt::core::log {

enum class Level { Debug = -4, Info = 0, Warn = 4, Error = 8 };

struct Attr {
  std::string key;
  std::string value;  // already text (an error's text, a number's digits ...)
};

class Logger {
 public:
  // A logger that adds these attributes to every record, after the built-in
  // keys and before the record's own.
  [[nodiscard]] Logger with(std::string key, std::string value) const;

  void debug(std::string_view msg, std::initializer_list<Attr> attrs = {}) const;
  void info(std::string_view msg, std::initializer_list<Attr> attrs = {}) const;
  void warn(std::string_view msg, std::initializer_list<Attr> attrs = {}) const;
  void error(std::string_view msg, std::initializer_list<Attr> attrs = {}) const;
  void log(Level level, std::string_view msg, const std::vector<Attr>& attrs) const;

 private:
  std::vector<Attr> base_;
};

// Builds the process-wide logger from the --debug flag.
void InitializeLogger(bool debug);
// The process-wide logger (silent until InitializeLogger(true)).
[[nodiscard]] const Logger& logger();

// Formats one record the way the handler writes it (no line break); exposed
// for tests. `timeText` is the record time already formatted.
[[nodiscard]] std::string formatRecord(std::string_view timeText, Level level, std::string_view msg,
                                       const std::vector<Attr>& attrs);

// Masks canonical UUIDs and bearer tokens, as the debug writer does.
[[nodiscard]] std::string redact(std::string_view text);

// The redacting writer over file descriptor `fd`: masks `bytes` and writes
// the result whole. Reports the length of `bytes` received (not of the masked
// text), or the target's error (a count of 0).
[[nodiscard]] Result<std::size_t> redactingWrite(int fd, std::string_view bytes);

}  // namespace vt::core::log

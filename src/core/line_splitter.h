// Splits a byte stream that arrives in arbitrary pieces into lines.
//
// A line is handed out in pieces when it grows past `maxPending` bytes, so
// an endless line never makes memory grow: callers that print pieces as
// they come produce exactly the bytes they would have printed whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vt::core {

class LineSplitter {
 public:
  explicit LineSplitter(std::size_t maxPending = 1 << 20) : maxPending_(maxPending) {}

  // Feeds `chunk`. For every complete line calls onLine(text, true) with the
  // text before its line feed (the part not yet handed out); for an
  // over-long line's early part calls onLine(text, false).
  template <typename F>
  void feed(std::string_view chunk, F&& onLine) {
    while (!chunk.empty()) {
      auto lf = chunk.find('\n');
      if (lf == std::string_view::npos) {
        pending_.append(chunk);
        if (pending_.size() >= maxPending_) {
          onLine(std::string_view(pending_), false);
          pending_.clear();
          midLine_ = true;
        }
        return;
      }
      pending_.append(chunk.substr(0, lf));
      onLine(std::string_view(pending_), true);
      pending_.clear();
      midLine_ = false;
      chunk.remove_prefix(lf + 1);
    }
  }

  // Text after the last line feed that has not been handed out.
  [[nodiscard]] const std::string& pending() const { return pending_; }
  // True when part of the current line was already handed out.
  [[nodiscard]] bool midLine() const { return midLine_; }
  void clear() {
    pending_.clear();
    midLine_ = false;
  }

 private:
  std::size_t maxPending_;
  std::string pending_;
  bool midLine_ = false;
};

}  // namespace vt::core

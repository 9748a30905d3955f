// A one-line progress indicator on standard error for packing and
// uploading: shown only when standard error is a terminal and JSON mode is
// off, redrawn at most ten times a second, erased when done. Standard
// output is never touched.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vt::deploy {

class ProgressLine {
 public:
  explicit ProgressLine(std::string label);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // `total` 0 means unknown.
  void update(std::uint64_t done, std::uint64_t total = 0);
  // Erases the line (before a question or warning is shown); the next
  // update draws it again.
  void clear();
  [[nodiscard]] bool enabled() const { return enabled_; }

 private:
  std::string label_;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

// "12.3 MB" (decimal units, as transfer rates are usually shown).
[[nodiscard]] std::string formatBytes(std::uint64_t n);
// The line drawn for `done` of `total` bytes after `seconds`.
[[nodiscard]] std::string progressText(const std::string& label, std::uint64_t done, std::uint64_t total,
                                       double seconds);

}  // namespace vt::deploy

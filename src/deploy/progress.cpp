/*
 * Formats byte counts and transfer rates, and draws a throttled status line through the console's
 * status-line calls. ProgressLine records its start time when built, so the rate is bytes done
 * over the time since then. The destructor and clear erase the line only if one was drawn.
 */
#include "deploy/progress.h"

#include <fmt/format.h>

#include "console/console.h"

namespace vt::deploy {

// Decimal steps: 999 gives "999 B", 1500 gives "1.5 kB", and 2,500,000 gives "2.5 MB".
std::string formatBytes(std::uint64_t n) {
  if (n < 1000) return fmt::format("{} B", n);
  if (n < 1000 * 1000) return fmt::format("{:.1f} kB", static_cast<double>(n) / 1e3);
  if (n < 1000ull * 1000 * 1000) return fmt::format("{:.1f} MB", static_cast<double>(n) / 1e6);
  return fmt::format("{:.2f} GB", static_cast<double>(n) / 1e9);
}

std::string progressText(const std::string& label, std::uint64_t done, std::uint64_t total, double seconds) {
  std::string text = fmt::format("  {} {}", label, formatBytes(done));
  if (total > 0) text += " / " + formatBytes(total);
  // Within the first 50 ms no rate is shown, so a near-zero elapsed time never yields a rate.
  if (seconds > 0.05)
    text += fmt::format(" ({}/s)", formatBytes(static_cast<std::uint64_t>(static_cast<double>(done) / seconds)));
  return text;
}

ProgressLine::ProgressLine(std::string label)
    : label_(std::move(label)),
      enabled_(console::statusLineEnabled()),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::clear() {
  if (!drawn_) return;
  console::eraseStatusLine();
  drawn_ = false;
}

void ProgressLine::update(std::uint64_t done, std::uint64_t total) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first update always draws. Later ones within 100 ms of the last draw are dropped, and a
  // dropped call does not move last_.
  if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  drawn_ = true;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  console::drawStatusLine(progressText(label_, done, total, seconds));
}

}  // namespace vt::deploy

/*
 * Optionally refines a build detection with the AI model's hints and logs the outcome as dated
 * lines on standard error. The key overload turns the key into a default client and forwards to
 * the client overload. That overload sends the project context, merges the hint into a copy of the
 * detection, and logs any explanation. Every failure is logged and returns the detection
 * unchanged.
 */
#include <ctime>

#include <fmt/format.h>

#include "buildpack/hints.h"
#include "console/console.h"
#include "console/terminal_text.h"
#include "core/quoted_text.h"
#include "core/time.h"

namespace vt::buildpack {

using detect::Detection;

std::string datedLogLine(std::string_view text) {
  const std::time_t now = std::time(nullptr);
  const std::tm local = core::localCivilTime(now);
  char stamp[32];
  // The trailing space in the format separates the stamp from the text. strftime returns the
  // number of characters written, not counting the terminator, and 0 when the result does not fit
  // in 32 bytes.
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  return std::string(stamp, n) + std::string(text) + "\n";
}

namespace {

// These lines show in JSON mode too, on standard error. They carry the
// model's explanation or the AI service's error text.
void logLine(std::string_view text) { console::writeErr(datedLogLine(console::terminalSafe(text))); }

}  // namespace

Detection EnhanceDetection(const std::filesystem::path& dir, const Detection& detection, const llm::Client& client) {
  // The key is checked again here because callers may pass a client directly. An empty key returns
  // the detection without any exchange.
  if (client.apiKey.empty() || !needsEnhancement(detection)) return detection;
  auto hint = llm::FillDockerfileHints(client, BuildProjectContext(dir, detection));
  if (!hint) {
    logLine(fmt::format("[llm] enhancement failed (non-fatal): {}", hint.error().text()));
    return detection;
  }
  Detection refined = mergeHint(detection, *hint);
  // The explanation goes through quotedText, and logLine then makes it terminal-safe, so model
  // text cannot inject terminal control sequences.
  if (!hint->explanation.empty()) logLine(fmt::format("[llm] suggestion: {}", core::quotedText(hint->explanation)));
  return refined;
}

Detection EnhanceDetection(const std::filesystem::path& dir, const Detection& detection, std::string_view aiKey) {
  // The checks run before a client is built, so nothing is constructed when there is no work to
  // do.
  if (aiKey.empty() || !needsEnhancement(detection)) return detection;
  return EnhanceDetection(dir, detection, llm::defaultClient(std::string(aiKey)));
}

}  // namespace vt::buildpack

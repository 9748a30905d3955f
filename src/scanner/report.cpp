/*
 * Builds the coloured, human-readable scan report as one string and writes it to standard output.
 * formatHumanReport lays out a header and full blocks for critical and warning findings. It then
 * gives one-line entries for pass and info findings, a summary line and a verdict. Every text
 * taken from a finding passes through terminalSafe, while the colours come from paintAlways
 * whatever the console mode.
 */
#include "scanner/report.h"

#include <string_view>

#include <fmt/format.h>

#include "console/console.h"
#include "console/terminal_text.h"

namespace vt::scanner {
namespace {

// SGR parameters handed to paintAlways: bold with a colour, or faint for kDim.
constexpr std::string_view kRed = "1;31";
constexpr std::string_view kYellow = "1;33";
constexpr std::string_view kGreen = "1;32";
constexpr std::string_view kCyan = "1;36";
constexpr std::string_view kDim = "2";

using console::paintAlways;

// One horizontal line of 67 copies of `piece` plus a line feed. The piece is a string because the
// box-drawing characters take several bytes in UTF-8.
std::string rule(std::string_view piece) {
  std::string out;
  for (int i = 0; i < 67; ++i) out += piece;
  out += '\n';
  return out;
}

// Every line of `text` (split at line feeds, empty pieces kept) under `indent`.
void appendLines(std::string& out, std::string_view indent, std::string_view text) {
  // Text ending in a line feed yields a final indented empty line, and empty text still yields one
  // indented line.
  for (std::size_t begin = 0;;) {
    std::size_t nl = text.find('\n', begin);
    out += indent;
    out += text.substr(begin, nl == std::string_view::npos ? std::string_view::npos : nl - begin);
    out += '\n';
    if (nl == std::string_view::npos) break;
    begin = nl + 1;
  }
}

// A finding names project files and quotes their lines: shown for a person,
// that text may not drive the terminal (line feeds still break the lines).
void appendBlock(std::string& out, const Finding& f, std::string_view head) {
  using console::terminalSafe;
  out += fmt::format("  {} [{}] {}\n", head, f.id, terminalSafe(f.title));
  if (!f.file.empty()) {
    // A line of 0 or less means the finding concerns the whole file, so only the name is shown.
    if (f.line > 0) {
      out += fmt::format("     📄 {}:{}\n", terminalSafe(f.file), f.line);
    } else {
      out += fmt::format("     📄 {}\n", terminalSafe(f.file));
    }
  }
  if (!f.description.empty()) appendLines(out, "     ", terminalSafe(f.description));
  if (!f.remediation.empty()) {
    out += "     " + paintAlways(kDim, "💡 Fix:") + "\n";
    appendLines(out, "        ", terminalSafe(f.remediation));
  }
  out += '\n';
}

// Writes only the header line of each matching finding, for severities whose details are not
// shown.
void appendHeadLines(std::string& out, const ScanReport& r, Severity severity, std::string_view head) {
  for (const Finding& f : r.findings) {
    if (f.severity == severity) out += fmt::format("  {} [{}] {}\n", head, f.id, console::terminalSafe(f.title));
  }
}

void appendBlocks(std::string& out, const ScanReport& r, Severity severity, std::string_view head) {
  for (const Finding& f : r.findings) {
    if (f.severity == severity) appendBlock(out, f, head);
  }
}

// Any critical finding blocks. With none, zero warnings passes, and one or more warnings allows
// with a caution.
std::string verdict(const Summary& s) {
  if (s.critical >= 1) {
    return "  " + paintAlways(
                      kRed, fmt::format("⛔ DEPLOYMENT BLOCKED — {} critical finding(s) must be resolved.", s.critical));
  }
  if (s.warning == 0) return "  " + paintAlways(kGreen, "✅ ALL CHECKS PASSED — Deployment is safe to proceed.");
  return "  " +
         paintAlways(kYellow,
                     fmt::format("⚠️  DEPLOYMENT ALLOWED — but {} warning(s) should be addressed.", s.warning));
}

}  // namespace

std::string formatHumanReport(const ScanReport& r) {
  const std::string doubleRule = rule("═");
  const std::string singleRule = rule("─");
  std::string out = "\n";
  out += doubleRule;
  out += fmt::format("  🛡️  {} v{}\n", r.scanner, r.version);
  out += fmt::format("  📁 Directory: {}\n", r.directory);
  out += fmt::format("  🕐 Duration:  {}ms\n", r.durationMs);
  out += doubleRule;
  out += '\n';

  appendBlocks(out, r, Severity::Critical, paintAlways(kRed, "🔴 CRITICAL"));
  // The trailing spaces pad the shorter labels so the identifiers line up in one column.
  appendBlocks(out, r, Severity::Warning, paintAlways(kYellow, "🟡 WARNING") + " ");
  appendHeadLines(out, r, Severity::Pass, paintAlways(kGreen, "🟢 PASS") + "    ");
  appendHeadLines(out, r, Severity::Info, paintAlways(kCyan, "ℹ️  INFO") + "    ");

  out += '\n';
  out += singleRule;
  const Summary& s = r.summary;
  // Info has no colour. All counts come from the precomputed summary rather than from recounting
  // the findings.
  out += fmt::format("  Summary: {} | {} | {} | {} INFO | {} Total\n",
                     paintAlways(kRed, fmt::format("{} CRITICAL", s.critical)),
                     paintAlways(kYellow, fmt::format("{} WARNING", s.warning)),
                     paintAlways(kGreen, fmt::format("{} PASS", s.pass)), s.info, s.total);
  out += singleRule;
  out += '\n';
  out += verdict(s);
  out += "\n\n";
  return out;
}

void PrintHumanReport(const ScanReport& report) { console::writeOut(formatHumanReport(report)); }

}  // namespace vt::scanner

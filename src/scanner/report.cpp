#include "scanner/report.h"

#include <string_view>

#include <fmt/format.h>

#include "console/console.h"

namespace vt::scanner {
namespace {

constexpr std::string_view kRed = "\033[1;31m";
constexpr std::string_view kYellow = "\033[1;33m";
constexpr std::string_view kGreen = "\033[1;32m";
constexpr std::string_view kCyan = "\033[1;36m";
constexpr std::string_view kDim = "\033[2m";
constexpr std::string_view kReset = "\033[0m";

std::string rule(std::string_view piece) {
  std::string out;
  for (int i = 0; i < 67; ++i) out += piece;
  out += '\n';
  return out;
}

// Every line of `text` (split at line feeds, empty pieces kept) under `indent`.
void appendLines(std::string& out, std::string_view indent, std::string_view text) {
  for (std::size_t begin = 0;;) {
    std::size_t nl = text.find('\n', begin);
    out += indent;
    out += text.substr(begin, nl == std::string_view::npos ? std::string_view::npos : nl - begin);
    out += '\n';
    if (nl == std::string_view::npos) break;
    begin = nl + 1;
  }
}

void appendBlock(std::string& out, const Finding& f, std::string_view head) {
  out += fmt::format("  {} [{}] {}\n", head, f.id, f.title);
  if (!f.file.empty()) {
    if (f.line > 0) {
      out += fmt::format("     📄 {}:{}\n", f.file, f.line);
    } else {
      out += fmt::format("     📄 {}\n", f.file);
    }
  }
  if (!f.description.empty()) appendLines(out, "     ", f.description);
  if (!f.remediation.empty()) {
    out += fmt::format("     {}💡 Fix:{}\n", kDim, kReset);
    appendLines(out, "        ", f.remediation);
  }
  out += '\n';
}

void appendHeadLines(std::string& out, const ScanReport& r, Severity severity, std::string_view head) {
  for (const Finding& f : r.findings) {
    if (f.severity == severity) out += fmt::format("  {} [{}] {}\n", head, f.id, f.title);
  }
}

void appendBlocks(std::string& out, const ScanReport& r, Severity severity, std::string_view head) {
  for (const Finding& f : r.findings) {
    if (f.severity == severity) appendBlock(out, f, head);
  }
}

std::string verdict(const Summary& s) {
  if (s.critical >= 1) {
    return fmt::format("  {}⛔ DEPLOYMENT BLOCKED — {} critical finding(s) must be resolved.{}", kRed, s.critical,
                       kReset);
  }
  if (s.warning == 0) return fmt::format("  {}✅ ALL CHECKS PASSED — Deployment is safe to proceed.{}", kGreen, kReset);
  return fmt::format("  {}⚠️  DEPLOYMENT ALLOWED — but {} warning(s) should be addressed.{}", kYellow, s.warning,
                     kReset);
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

  appendBlocks(out, r, Severity::Critical, fmt::format("{}🔴 CRITICAL{}", kRed, kReset));
  appendBlocks(out, r, Severity::Warning, fmt::format("{}🟡 WARNING{} ", kYellow, kReset));
  appendHeadLines(out, r, Severity::Pass, fmt::format("{}🟢 PASS{}    ", kGreen, kReset));
  appendHeadLines(out, r, Severity::Info, fmt::format("{}ℹ️  INFO{}    ", kCyan, kReset));

  out += '\n';
  out += singleRule;
  const Summary& s = r.summary;
  out += fmt::format("  Summary: {}{} CRITICAL{} | {}{} WARNING{} | {}{} PASS{} | {} INFO | {} Total\n", kRed,
                     s.critical, kReset, kYellow, s.warning, kReset, kGreen, s.pass, kReset, s.info, s.total);
  out += singleRule;
  out += '\n';
  out += verdict(s);
  out += "\n\n";
  return out;
}

void PrintHumanReport(const ScanReport& report) {
  console::writeOut(formatHumanReport(report));
}

}  // namespace vt::scanner

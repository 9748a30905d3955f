/*
 * Gives findings their severity names and JSON forms and counts them by severity. A report's JSON
 * nests each finding's toJSON under "findings" and writes the summary as stored in the report,
 * without recounting.
 */
#include "scanner/finding.h"

#include "json/value.h"

namespace vt::scanner {

std::string_view severityName(Severity s) {
  switch (s) {
    case Severity::Critical: return "CRITICAL";
    case Severity::Warning: return "WARNING";
    case Severity::Pass: return "PASS";
    case Severity::Info: return "INFO";
  }
  // Reached only for a value outside the four enumerators, such as one cast from an integer.
  return "INFO";
}

Summary summarize(const std::vector<Finding>& findings) {
  Summary s;
  for (const Finding& f : findings) {
    // Total is counted before the switch, so it includes a finding whose severity matches none of
    // the cases.
    ++s.total;
    switch (f.severity) {
      case Severity::Critical: ++s.critical; break;
      case Severity::Warning: ++s.warning; break;
      case Severity::Pass: ++s.pass; break;
      case Severity::Info: ++s.info; break;
    }
  }
  return s;
}

json::Value toJSON(const Finding& f) {
  json::Value v = json::Value::object();
  v["id"] = f.id;
  v["category"] = f.category;
  v["severity"] = std::string(severityName(f.severity));
  v["title"] = f.title;
  v["description"] = f.description;
  if (!f.file.empty()) v["file"] = f.file;
  // A line of 0 means the finding is not tied to a line, so the key is omitted rather than written
  // as 0.
  if (f.line != 0) v["line"] = f.line;
  if (!f.remediation.empty()) v["remediation"] = f.remediation;
  return v;
}

json::Value toJSON(const ScanReport& r) {
  json::Value summary = json::Value::object();
  // The counts come from r.summary as stored; nothing here calls summarize.
  summary["total"] = r.summary.total;
  summary["critical"] = r.summary.critical;
  summary["warning"] = r.summary.warning;
  summary["pass"] = r.summary.pass;
  summary["info"] = r.summary.info;

  json::Value findings = json::Value::array();
  for (const Finding& f : r.findings) findings.push_back(toJSON(f));

  json::Value v = json::Value::object();
  v["scanner"] = r.scanner;
  v["version"] = r.version;
  v["timestamp"] = r.timestamp;
  v["directory"] = r.directory;
  v["duration_ms"] = r.durationMs;
  v["summary"] = std::move(summary);
  v["findings"] = std::move(findings);
  return v;
}

}  // namespace vt::scanner

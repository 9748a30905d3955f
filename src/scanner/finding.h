// The scanner's findings and its report: the records every check fills and
// the deploy command reads, plus their JSON form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace vt::scanner {

enum class Severity { Critical, Warning, Pass, Info };

// "CRITICAL", "WARNING", "PASS" or "INFO".
[[nodiscard]] std::string_view severityName(Severity s);

struct Finding {
  std::string id;        // "DF-001": prefix and scan-wide counter
  std::string category;  // "Dockerfile", "Dockerignore", "Configuration", ...
  Severity severity = Severity::Info;
  std::string title;
  std::string description;  // may hold several lines; may be empty
  std::string file;         // relative to the scanned directory; may be empty
  int line = 0;             // 1-based; 0 = not tied to a line
  std::string remediation;  // may hold several lines; may be empty
};

struct Summary {
  int total = 0;
  int critical = 0;
  int warning = 0;
  int pass = 0;
  int info = 0;
};

inline constexpr std::string_view kScannerName = "Vantora Pre-Deploy Security Scanner";
inline constexpr std::string_view kScannerVersion = "1.0.0";

struct ScanReport {
  std::string scanner{kScannerName};
  std::string version{kScannerVersion};
  std::string timestamp;  // end of the scan, UTC, whole seconds, "Z"
  std::string directory;  // the scanned directory as the caller gave it
  std::int64_t durationMs = 0;
  Summary summary;
  std::vector<Finding> findings;  // creation order
};

// The counts of `findings`, in total and per severity.
[[nodiscard]] Summary summarize(const std::vector<Finding>& findings);

// JSON forms, keys in declared order; a finding's "file", "line" and
// "remediation" are left out when empty or zero.
[[nodiscard]] json::Value toJSON(const Finding& finding);
[[nodiscard]] json::Value toJSON(const ScanReport& report);

// The fixed parts of a finding, shared by every finding made from it; the
// checks fill in identifier, varying texts and line.
struct FindingTemplate {
  std::string_view category;
  Severity severity;
  std::string_view title;
  std::string_view description;
  std::string_view remediation;
  std::string_view file;
};

}  // namespace vt::scanner

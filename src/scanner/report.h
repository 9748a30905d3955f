// The human-readable scan report. It always carries its colour escapes and
// is written straight to standard output, whatever the console mode: the
// deploy shows it even when the rest of the run speaks JSON.
#pragma once

#include <string>

#include "scanner/finding.h"

namespace vt::scanner {

// The report text exactly as PrintHumanReport writes it.
[[nodiscard]] std::string formatHumanReport(const ScanReport& report);

// Writes formatHumanReport(report) to standard output; write errors are ignored.
void PrintHumanReport(const ScanReport& report);

}  // namespace vt::scanner

// Whether the build context keeps secrets out: the .dockerignore file and an
// .env file that would be copied into the image.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "scanner/input.h"
#include "scanner/scanner.h"

namespace vt::scanner {
namespace {

// Templates for .dockerignore findings, filed under Dockerignore and naming that file.
constexpr FindingTemplate ignoreFile(Severity severity, std::string_view title, std::string_view description = "",
                                     std::string_view remediation = "") {
  return {"Dockerignore", severity, title, description, remediation, ".dockerignore"};
}

constexpr FindingTemplate kNoIgnoreFile = ignoreFile(
    Severity::Warning, "Missing .dockerignore File",
    "No .dockerignore file was found. Without it, the entire directory (including .env files, .git, node_modules, "
    "and other sensitive data) will be included in the Docker build context and potentially baked into the image.",
    "Create a .dockerignore file with at minimum:\n  .env\n  .env.*\n  .git\n  .gitignore\n  node_modules\n  "
    "*.pem\n  *.key\n  .vt.json\n  *.log");
constexpr FindingTemplate kMissingExclusions = ignoreFile(
    Severity::Warning, ".dockerignore Missing Critical Exclusions",
    "The .dockerignore file exists but does not exclude the following sensitive patterns:\n%s",
    "Add the missing patterns to your .dockerignore file.");
// A pass finding with no description and no remediation.
constexpr FindingTemplate kCovered = ignoreFile(Severity::Pass, ".dockerignore Covers Critical Patterns");

struct RequiredPattern {
  std::string_view pattern;
  std::string_view why;
};
// Each pattern absent from the file adds one bulleted line, the pattern and its reason, to the
// description.
constexpr std::array<RequiredPattern, 4> kRequiredPatterns{{
    {".env", ".env files (credentials)"},
    {".git", ".git directory (commit history, potentially secrets)"},
    {"*.pem", "PEM certificate/key files"},
    {"*.key", "Private key files"},
}};

// Every leak finding is Critical, filed under Secret Leakage and pointing at .env.
constexpr FindingTemplate leak(std::string_view title, std::string_view description, std::string_view remediation) {
  return {"Secret Leakage", Severity::Critical, title, description, remediation, ".env"};
}

constexpr FindingTemplate kLeakNoIgnoreFile = leak(
    ".env File Will Be Included in Docker Image",
    ".env file exists in the deployment directory but there is no .dockerignore to exclude it. The .env file "
    "(which typically contains database passwords, API keys, and other secrets) will be copied into the Docker "
    "image layers and uploaded to the cloud build infrastructure. Anyone with access to the image can extract "
    "these secrets.",
    "Create a .dockerignore file and add '.env' and '.env.*' to it.");
constexpr FindingTemplate kLeakNotExcluded = leak(
    ".env Not Excluded by .dockerignore",
    ".env file exists and .dockerignore exists, but .dockerignore does NOT exclude .env files. The .env file will "
    "be included in the Docker build context and baked into the image.",
    "Add '.env' and '.env.*' to your .dockerignore file.");

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

void Scanner::scanDockerignore() {
  // Only a definite absence counts as missing; any other presence result goes on to the read
  // below.
  if (presenceInDir(".dockerignore") == input::Presence::Absent) {
    // Without a recipe there is no build context to protect yet.
    if (presenceInDir("Dockerfile") == input::Presence::Present) add("DI", kNoIgnoreFile);
    return;
  }
  std::optional<std::string> text = readInDir(".dockerignore");
  // When readInDir gives no text, the check ends without a finding.
  if (!text) return;

  // A plain substring test on purpose: "*.env" covers ".env" too.
  std::vector<std::string> missing;
  for (const RequiredPattern& required : kRequiredPatterns) {
    if (!contains(*text, required.pattern))
      missing.push_back(fmt::format("  - {} → {}", required.pattern, required.why));
  }
  if (missing.empty()) {
    add("DI", kCovered);
    return;
  }
  Finding& f = add("DI", kMissingExclusions);
  // The missing lines are joined with newlines into the single %s, so two gaps give two bulleted
  // lines.
  f.description = fmt::sprintf(kMissingExclusions.description, fmt::format("{}", fmt::join(missing, "\n")));
}

void Scanner::scanDotEnvLeakage() {
  // Only a definite "does not exist" stops the check; anything unclear goes on.
  if (presenceInDir(".env") == input::Presence::Absent || presenceInDir("Dockerfile") == input::Presence::Absent) {
    return;
  }
  // A .dockerignore that is absent or unreadable is treated the same way, as no ignore file at
  // all.
  std::optional<std::string> ignore = readInDir(".dockerignore");
  if (!ignore) {
    // When .dockerignore is absent, scanDockerignore adds its own missing-file warning
    // independently of this finding.
    add("LEAK", kLeakNoIgnoreFile);
  } else if (!contains(*ignore, ".env")) {
    add("LEAK", kLeakNotExcluded);
  }
}

}  // namespace vt::scanner

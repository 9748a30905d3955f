// Line-by-line checks of the project's Dockerfile. Continued lines are not
// joined: each physical line is judged on its own, and numbered as such.
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/printf.h>
#include <re2/re2.h>

#include "core/utf8.h"
#include "scanner/input.h"
#include "scanner/scanner.h"

namespace vt::scanner {
namespace {

// The compiled expressions of the line checks. Each is matched with PartialMatch against one
// trimmed physical line, and all ignore letter case except where the insecureCurlFlag comment says
// otherwise.
struct RecipePatterns {
  // Matches COPY or ADD whose source is the context root "." or "./" followed by whitespace, as in
  // "COPY . /app" or "ADD ./ ./". A named source such as "COPY src ." or "COPY .dockerignore ."
  // does not match.
  RE2 wildcardCopy{R"((?i)^\s*(COPY|ADD)\s+(\.\s|\.\/\s|\.\s+\/|\.\s+\.\s|\.\/\s+\.\/?))"};
  RE2 baseImage{R"((?i)^\s*FROM\s+\S+)"};
  RE2 expose{R"((?i)^\s*EXPOSE\s+(.+))"};
  // Captures only the first non-space token after USER, so "USER app:app" yields "app:app".
  RE2 user{R"((?i)^\s*USER\s+(\S+))"};
  // Flags ARG or ENV only in the NAME=value form with a non-empty value, where NAME contains one
  // of the listed words anywhere. "ENV TOKEN value" has no "=" and is not matched.
  RE2 secretArgEnv{
      R"((?i)^\s*(ARG|ENV)\s+\S*(PASSWORD|SECRET|TOKEN|API_KEY|PRIVATE_KEY|AWS_SECRET|DB_PASS)\S*\s*=\s*\S+)"};
  // Requires RUN, then curl or wget as a whole word, then a later pipe into sh or bash on the same
  // physical line.
  RE2 remoteScript{R"((?i)^\s*RUN\s+.*\b(curl|wget)\b.*\|\s*(sh|bash|/bin/sh|/bin/bash)\b)"};
  RE2 insecureDownload{R"((?i)(--no-check-certificate|-k\s|--insecure))"};
  // curl's -k where the pattern above misses it: last on the line (a
  // continued command's line too), or inside a group of curl's value-less
  // switches such as -fsSLk. A letter that takes a value ends the group
  // ("-ok" writes to the file "k"), and -K is --config, so case counts here.
  RE2 insecureCurlFlag{R"((^|\s)-k$|(?i:\bcurl\b).*\s-[0-46aBfgGIijJlLMnNOpqRsSvVZ#:]*k)"};
  // The word boundary after 777 keeps "chmod 7777" from matching.
  RE2 worldWritable{R"((?i)^\s*RUN\s+.*chmod\s+777\b)"};
  // Only http or https sources after ADD match. A local source such as "ADD app.tar /opt" does
  // not.
  RE2 remoteAdd{R"((?i)^\s*ADD\s+(https?://\S+))"};
};

// Built once on first use through static initialisation and shared by every scan, so the
// expressions are compiled a single time per process.
const RecipePatterns& patterns() {
  static const RecipePatterns p;
  return p;
}

// Every recipe finding is filed under the Dockerfile category and file. The empty defaults leave
// description or remediation blank.
constexpr FindingTemplate recipe(Severity severity, std::string_view title, std::string_view description = "",
                                 std::string_view remediation = "") {
  return {"Dockerfile", severity, title, description, remediation, "Dockerfile"};
}

constexpr FindingTemplate kNoRecipe = recipe(
    Severity::Info, "No Dockerfile Found",
    "No Dockerfile was detected in the deployment directory. The CLI will auto-generate one. This check is "
    "informational.");
// Templates whose text holds %d or %s are completed by fmt::sprintf where they are used. The
// others are added as they stand.
constexpr FindingTemplate kSecret = recipe(
    Severity::Critical, "Hardcoded Secret in Dockerfile",
    "Line %d contains what appears to be a hardcoded secret in an ARG or ENV instruction. Secrets embedded in "
    "Dockerfiles persist in image layers and are trivially extractable.",
    "Use Docker BuildKit secrets (--mount=type=secret) or inject at runtime via orchestrator.");
constexpr FindingTemplate kRemoteScript = recipe(
    Severity::Warning, "Remote Script Execution Without Verification",
    "Line %d downloads and executes a remote script without integrity verification. A MITM attacker could inject "
    "malicious code.",
    "Download the script first, verify its checksum, then execute it.");
constexpr FindingTemplate kInsecure = recipe(
    Severity::Warning, "Insecure Download (TLS Verification Disabled)",
    "Line %d uses --no-check-certificate or --insecure, disabling TLS certificate verification. This enables MITM "
    "attacks during the build.",
    "Remove insecure flags and ensure valid TLS certificates are used.");
constexpr FindingTemplate kChmod = recipe(
    Severity::Warning, "Overly Permissive File Permissions (chmod 777)",
    "Line %d sets world-writable permissions. This allows any process in the container to modify critical files.",
    "Use restrictive permissions (e.g., chmod 755 for directories, 644 for files).");
constexpr FindingTemplate kRemoteAdd = recipe(
    Severity::Warning, "ADD Instruction with Remote URL",
    "Line %d uses ADD to fetch a remote URL. This bypasses checksum verification and can introduce malicious "
    "binaries.",
    "Use RUN curl/wget with checksum verification instead of ADD.");
constexpr FindingTemplate kNoFrom = recipe(
    Severity::Critical, "Missing FROM Instruction",
    "The Dockerfile does not start with a valid FROM instruction. This will cause the Docker build to fail "
    "immediately.",
    "Add a valid FROM instruction (e.g., FROM node:20-alpine).");
constexpr FindingTemplate kFromOk = recipe(Severity::Pass, "Valid FROM Instruction Present");
constexpr FindingTemplate kWildcard = recipe(
    Severity::Warning, "Wildcard COPY/ADD Detected — Sensitive File Leakage Risk",
    "Lines [%s] use wildcard copy instructions (COPY . / or ADD . /) which will include ALL files in the build "
    "context — including .env files, .git directories, credentials, and other secrets — into the container image "
    "layers. These are trivially extractable.",
    "1. Create a .dockerignore file excluding .env, .git, *.pem, etc.\n"
    "2. Use specific COPY instructions (e.g., COPY package.json .) instead of wildcards.\n"
    "3. Use multi-stage builds to isolate build and runtime artifacts.");
constexpr FindingTemplate kNoWildcard = recipe(Severity::Pass, "No Wildcard COPY/ADD Instructions");
constexpr FindingTemplate kRootUser = recipe(
    Severity::Warning, "Container Runs as Root User",
    "No non-root USER directive was found, or the final USER is root. Running containers as root increases the "
    "blast radius of container escape vulnerabilities.",
    "Add 'RUN addgroup --system nonroot && adduser --system --ingroup nonroot nonroot' and 'USER nonroot' before "
    "the CMD/ENTRYPOINT instruction.");
constexpr FindingTemplate kNonRootUser = recipe(Severity::Pass, "Non-Root User Configured");
// Filled with the line number, then the offending port text, in that order.
constexpr FindingTemplate kBadPort = recipe(Severity::Warning, "Invalid EXPOSE Port Value",
                                            "Line %d: EXPOSE value '%s' is not a valid integer port number.");
constexpr FindingTemplate kPortRange = recipe(
    Severity::Critical, "EXPOSE Port Out of Valid Range",
    "Line %d: EXPOSE port %d is outside the valid TCP range (1–65535). This will cause deployment failures or "
    "undefined behavior.",
    "Use a valid port number between 1 and 65535.");
// The port number is formatted into the title, not the description.
constexpr FindingTemplate kPortOk = recipe(Severity::Pass, "EXPOSE Port %d Is Valid");

// What one pass over the lines remembers for the summary findings.
struct RecipeState {
  // Set by a FROM line anywhere in the file, not only by the first instruction.
  bool sawFrom = false;
  // Line numbers in file order. The first one becomes the summary finding's line.
  std::vector<int> wildcardLines;
  bool sawUser = false;
  // Overwritten by each USER line, so only the last USER decides the root verdict.
  bool lastUserIsRoot = false;
};

// USER takes "user[:group]"; only the user decides, and UID 0 is root
// however it is spelled ("0", "00", "root", "ROOT").
bool namesRoot(std::string_view userAndGroup) {
  // Takes everything before the first ':' (the whole text when there is none) and lower-cases it,
  // so "Root:wheel" gives "root".
  std::string user = core::toLower(userAndGroup.substr(0, userAndGroup.find(':')));
  if (user == "root") return true;
  // All zeros means UID 0, so "000" counts as root. An empty user (from ":group") and "1000" do
  // not.
  return !user.empty() && user.find_first_not_of('0') == std::string::npos;
}

}  // namespace

// Reads the recipe (overlay first) and judges each line. It then adds the FROM, wildcard and USER
// summary findings after all per-line findings, so their identifiers come last.
void Scanner::scanDockerfile() {
  // A missing, unreadable or oversized Dockerfile yields only the informational finding and no
  // other recipe finding.
  std::optional<std::string> text = readInDir("Dockerfile");
  if (!text) {
    add("DF", kNoRecipe);
    return;
  }
  const RecipePatterns& re = patterns();
  RecipeState state;
  // Adds a per-line finding whose description takes the line number as its one %d argument.
  auto lineFinding = [&](const FindingTemplate& tpl, int number) {
    Finding& f = add("DF", tpl);
    f.description = fmt::sprintf(tpl.description, number);
    f.line = number;
  };

  // Reused across lines. matchable may leave the current line in this buffer, so that view is
  // valid only until the next line is examined.
  std::string storage;
  std::string captured;
  auto examine = [&](std::string_view raw, int number) {
    // Trimming comes before repair, so "  # note" counts as a comment line.
    std::string_view line = input::matchable(core::trimSpace(raw), storage);
    if (line.empty() || line.front() == '#') return;
    if (RE2::PartialMatch(line, re.baseImage)) state.sawFrom = true;
    if (RE2::PartialMatch(line, re.wildcardCopy)) state.wildcardLines.push_back(number);
    // One captured buffer serves USER and EXPOSE. Each successful match overwrites it before it is
    // read.
    if (RE2::PartialMatch(line, re.user, &captured)) {
      state.sawUser = true;
      state.lastUserIsRoot = namesRoot(captured);
    }
    // One EXPOSE line may list several ports, and each becomes its own finding.
    if (RE2::PartialMatch(line, re.expose, &captured)) validateExposePorts(captured, number);
    if (RE2::PartialMatch(line, re.secretArgEnv)) lineFinding(kSecret, number);
    if (RE2::PartialMatch(line, re.remoteScript)) lineFinding(kRemoteScript, number);
    // A line that matches either expression, or both, raises exactly one finding.
    if (RE2::PartialMatch(line, re.insecureDownload) || RE2::PartialMatch(line, re.insecureCurlFlag)) {
      lineFinding(kInsecure, number);
    }
    if (RE2::PartialMatch(line, re.worldWritable)) lineFinding(kChmod, number);
    if (RE2::PartialMatch(line, re.remoteAdd)) lineFinding(kRemoteAdd, number);
  };

  // Every physical line counts, blank and comment lines included.
  std::string_view all = *text;
  // Starts at 0 and is pre-incremented, so the first line is 1. Text ending in a line feed adds a
  // last empty line that is counted but skipped.
  int number = 0;
  for (std::size_t begin = 0;;) {
    std::size_t nl = all.find('\n', begin);
    // The substring stops before the line feed. The last piece runs to the end of the text.
    examine(all.substr(begin, nl == std::string_view::npos ? std::string_view::npos : nl - begin), ++number);
    if (nl == std::string_view::npos) break;
    begin = nl + 1;
  }

  // Summary findings are added only after every line, in the fixed order FROM, wildcard, USER.
  add("DF", state.sawFrom ? kFromOk : kNoFrom);
  if (state.wildcardLines.empty()) {
    add("DF", kNoWildcard);
  } else {
    Finding& f = add("DF", kWildcard);
    f.description = fmt::sprintf(kWildcard.description, fmt::format("{}", fmt::join(state.wildcardLines, ", ")));
    f.line = state.wildcardLines.front();
  }
  // No USER at all counts as root, as does a last USER naming root or UID 0.
  add("DF", !state.sawUser || state.lastUserIsRoot ? kRootUser : kNonRootUser);
}

void Scanner::validateExposePorts(std::string_view value, int line) {
  for (const std::string& field : core::fields(value)) {
    // A protocol suffix is dropped, so "8080/tcp" is checked as "8080".
    std::string_view port = std::string_view(field).substr(0, field.find('/'));
    if (port.find('$') != std::string_view::npos) continue;  // a variable, resolved at build time
    // A value parseDecimal rejects becomes an invalid-port finding.
    std::optional<long long> number = core::parseDecimal(port);
    if (!number) {
      Finding& f = add("DF", kBadPort);
      f.description = fmt::sprintf(kBadPort.description, line, port);
    } else if (*number >= 1 && *number <= 65535) {
      Finding& f = add("DF", kPortOk);
      f.title = fmt::sprintf(kPortOk.title, *number);
      f.line = line;
    } else {
      Finding& f = add("DF", kPortRange);
      f.description = fmt::sprintf(kPortRange.description, line, *number);
      f.line = line;
    }
  }
}

}  // namespace vt::scanner

// Checks of environment entries, from the dotenv files and from .vt.json:
// values that a shell-evaluating or naive parser downstream would run,
// choke on or hang over.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/printf.h>
#include <re2/re2.h>

#include "core/native_files.h"
#include "core/utf8.h"
#include "scanner/input.h"
#include "scanner/scanner.h"

namespace vt::scanner {
namespace {

// Environment templates leave file empty; validateEnvVar and the malformed-line path set it on
// each finding.
constexpr FindingTemplate env(Severity severity, std::string_view title, std::string_view description,
                              std::string_view remediation = "") {
  return {"Environment", severity, title, description, remediation, ""};
}

// Format arguments are the file name, the line number, and the line shortened to 60 bytes.
constexpr FindingTemplate kMalformedLine = env(
    Severity::Warning, "Malformed Line in Env File",
    "%s line %d: '%s' has no '=' separator. This may cause the backend parser to skip or crash on this entry.");
constexpr FindingTemplate kBadKey = env(
    Severity::Warning, "Invalid Environment Variable Key",
    "Key '%s' in %s contains invalid characters. Env var keys must match [A-Za-z_][A-Za-z0-9_]*. Invalid keys may "
    "cause parser failures in the backend pipeline.",
    "Rename the key to use only letters, digits, and underscores.");
// The last %s receives the raw value shortened to 80 bytes.
constexpr FindingTemplate kSubstitution = env(
    Severity::Critical, "Shell Command Substitution in Env Value — Configuration Poisoning",
    "Key '%s' in %s contains shell command substitution patterns ($(...) or backticks). If the backend pipeline "
    "evaluates these values in a shell context, this could lead to Remote Code Execution (RCE). Even without "
    "execution, malformed substitutions can cause the parser to hang (Denial of Service via Configuration "
    "Poisoning).\n\nValue (truncated): '%s'",
    "Remove shell substitution patterns. Use literal values only.\nIf dynamic values are needed, compute them at "
    "runtime in your app, not in env vars.");
constexpr FindingTemplate kShellOperators = env(
    Severity::Warning, "Shell Operators in Env Value",
    "Key '%s' in %s contains shell operators (;, &, |, or ${...}). These may cause unexpected behavior if the "
    "backend evaluates the value in a shell context.",
    "Wrap the value in single quotes or escape special characters.");
constexpr FindingTemplate kSingleQuote = env(
    Severity::Warning, "Unclosed Single Quote in Env Value",
    "Key '%s' in %s has an odd number of single quotes (%d). Unclosed quotes can cause the backend parser to hang "
    "indefinitely waiting for a closing delimiter (Configuration Poisoning → DoS).",
    "Ensure all quotes are properly closed or escaped.");
constexpr FindingTemplate kDoubleQuote = env(
    Severity::Warning, "Unclosed Double Quote in Env Value",
    "Key '%s' in %s has an odd number of double quotes (%d). Unclosed quotes can cause the backend parser to hang "
    "indefinitely.",
    "Ensure all quotes are properly closed or escaped.");
constexpr FindingTemplate kTooLong = env(
    Severity::Warning, "Excessively Long Env Value",
    "Key '%s' in %s has a value of %d bytes. Extremely long values can cause memory exhaustion or parser "
    "slowdowns in the backend pipeline.",
    "Keep environment variable values under 4096 bytes.");
// %04X receives the first control code point found, cast to unsigned.
constexpr FindingTemplate kControlChar = env(
    Severity::Warning, "Control Characters in Env Value",
    "Key '%s' in %s contains non-printable control characters (U+%04X). These can cause log injection, parser "
    "confusion, or display corruption.",
    "Remove control characters. Use only printable ASCII/UTF-8 in env values.");

// These first, in this order; then every other env file of the directory.
constexpr std::array<std::string_view, 4> kEnvFiles{".env", ".env.local", ".env.production", ".env.staging"};
// Only values strictly longer than this many bytes are reported, so exactly 4096 passes.
constexpr std::size_t kMaxValueBytes = 4096;

struct EnvPatterns {
  // Keys must match in full, so "1KEY" and "MY-KEY" both fail.
  RE2 key{R"(^[A-Za-z_][A-Za-z0-9_]*$)"};
  // Unanchored: "$(" with a ")" anywhere after it, or two backticks; a lone backtick does not
  // match.
  RE2 substitution{R"(\$\(.*\)|`.*`)"};
  // One of ;, & or |, or the "${" that opens a parameter expansion.
  RE2 shellOperators{R"([;&|]|\$\{)"};
};

const EnvPatterns& patterns() {
  // Compiled once, on first use, and shared by every check.
  static const EnvPatterns p;
  return p;
}

// The first `limit` bytes and "..." when longer: keeps findings one-screen.
std::string shortened(std::string_view text, std::size_t limit) {
  // With limit 60 on a 75-byte line, this keeps 60 bytes plus "...", 63 in all.
  if (text.size() <= limit) return std::string(text);
  return std::string(text.substr(0, limit)) + "...";
}

bool isControl(char32_t r) {
  // Tab, newline and carriage return are allowed; the other C0 controls, DEL and the C1 range up
  // to 0x9F are reported.
  if (r == '\t' || r == '\n' || r == '\r') return false;
  return r <= 0x1F || (r >= 0x7F && r <= 0x9F);
}

std::optional<char32_t> firstControlChar(std::string_view value) {
  while (!value.empty()) {
    // Steps one decoded character at a time, advancing by its byte length, and stops at the first
    // control character.
    core::DecodedRune d = core::decodeRune(value);
    if (isControl(d.rune)) return d.rune;
    value.remove_prefix(d.size);
  }
  return std::nullopt;
}

// "NAME=value # note" carries the value "value"; "NAME=value#note" keeps it all.
std::string_view withoutComment(std::string_view value) {
  // Only a "#" preceded by a space starts a comment, and the spaces and tabs before it are
  // dropped: "v  # n" gives "v".
  std::size_t hash = value.find(" #");
  if (hash == std::string_view::npos) return value;
  value = value.substr(0, hash);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

// ".env.development", "prod.env" and the like hold variables as much as
// ".env" does (".envrc" is a shell script, not one of them).
bool isEnvFileName(std::string_view name) { return name.starts_with(".env.") || name.ends_with(".env"); }

// Exact, case-sensitive comparison against the four fixed names.
bool isFixedEnvFile(std::string_view name) { return std::ranges::find(kEnvFiles, name) != kEnvFiles.end(); }

// The other env files of `dir`, in byte order of their names; none when it
// cannot be listed.
std::vector<std::string> otherEnvFiles(const std::string& dir) {
  std::vector<std::string> names;
  // A listing failure is not reported; scanEnvFile still tries the fixed files.
  core::Result<std::vector<std::string>> listed = core::native::listDirectory(dir);
  if (!listed) return names;
  for (std::string& name : *listed) {
    if (isEnvFileName(name) && !isFixedEnvFile(name)) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

void Scanner::scanEnvFile() {
  // The fixed files come first, in declared order, then the directory's other env files.
  std::vector<std::string> names(kEnvFiles.begin(), kEnvFiles.end());
  std::vector<std::string> others = otherEnvFiles(dir_);
  names.insert(names.end(), others.begin(), others.end());
  std::vector<std::string_view> openedFixed;
  for (const std::string& name : names) {
    // Where letter case does not tell names apart, ".env.LOCAL" is the
    // ".env.local" already read.
    bool fixed = isFixedEnvFile(name);
    // Only non-fixed names are compared case-insensitively, and only against fixed files that
    // actually opened, so a case variant is still read when its fixed name failed to open.
    if (!fixed &&
        std::ranges::any_of(openedFixed, [&](std::string_view seen) { return core::equalFold(seen, name); })) {
      continue;
    }
    core::ProjectLineReader reader(files_.open(name, input::kCheckedFileLimit));
    // A file that cannot be opened is skipped without a finding.
    if (!reader.opened()) continue;
    // Recorded only after a successful open, so the duplicate test above sees only files that were
    // read.
    if (fixed) openedFixed.push_back(name);
    int number = 0;
    while (std::optional<std::string_view> raw = reader.next()) {
      // Counts every physical line, blanks and comments included, so reported numbers match the
      // file.
      ++number;
      std::string_view line = core::trimSpace(*raw);
      // Blank lines and whole-line comments are skipped; an indented "#" line is caught as well
      // because the line was trimmed first.
      if (line.empty() || line.front() == '#') continue;
      std::size_t eq = line.find('=');
      if (eq == std::string_view::npos) {
        Finding& f = add("ENV", kMalformedLine);
        // Only malformed-line findings carry a line number; validateEnvVar findings name just the
        // file.
        f.description = fmt::sprintf(kMalformedLine.description, name, number, shortened(line, 60));
        f.file = name;
        f.line = number;
        continue;
      }
      // The key is the untrimmed text before the first "=", so "KEY =v" fails the key pattern
      // because of the space; the value keeps any leading space and loses a trailing " #" comment.
      validateEnvVar(line.substr(0, eq), withoutComment(line.substr(eq + 1)), name);
    }
  }
}

void Scanner::validateEnvVar(std::string_view key, std::string_view value, std::string_view source) {
  const EnvPatterns& re = patterns();
  // Every finding here is tagged ENV and points at the source name the caller passed.
  auto finding = [&](const FindingTemplate& tpl) -> Finding& {
    Finding& f = add("ENV", tpl);
    f.file = source;
    return f;
  };
  std::string storage;
  // Both pattern tests run on what input::matchable returns for the value, while the quote counts,
  // length and control scan below use the raw value.
  std::string_view text = input::matchable(value, storage);

  // The key is shortened to 40 bytes here; the other templates print it in full.
  if (!RE2::FullMatch(key, re.key)) {
    finding(kBadKey).description = fmt::sprintf(kBadKey.description, shortened(key, 40), source);
  }
  if (RE2::PartialMatch(text, re.substitution)) {
    finding(kSubstitution).description = fmt::sprintf(kSubstitution.description, key, source, shortened(value, 80));
  }
  // URLs legitimately carry "&" in their query.
  if (RE2::PartialMatch(text, re.shellOperators) && value.find("://") == std::string_view::npos) {
    // Any value containing "://" skips this warning entirely, including one with ";" or "|".
    finding(kShellOperators).description = fmt::sprintf(kShellOperators.description, key, source);
  }
  // Only odd counts warn: "it's" has one quote and warns, while "'a' 'b'" has four and passes.
  if (auto singles = std::count(value.begin(), value.end(), '\''); singles % 2 == 1) {
    finding(kSingleQuote).description = fmt::sprintf(kSingleQuote.description, key, source, singles);
  }
  if (auto doubles = std::count(value.begin(), value.end(), '"'); doubles % 2 == 1) {
    finding(kDoubleQuote).description = fmt::sprintf(kDoubleQuote.description, key, source, doubles);
  }
  // size() counts bytes, so each multi-byte character counts more than once toward the limit.
  if (value.size() > kMaxValueBytes) {
    finding(kTooLong).description = fmt::sprintf(kTooLong.description, key, source, value.size());
  }
  // Only the first control character is named, so each value gets at most one such finding.
  if (std::optional<char32_t> control = firstControlChar(value)) {
    finding(kControlChar).description = fmt::sprintf(kControlChar.description, key, source,
                                                     static_cast<unsigned>(*control));
  }
}

}  // namespace vt::scanner

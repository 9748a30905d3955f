#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <re2/re2.h>

#include "core/utf8.h"
#include "scanner/input.h"
#include "scanner/secrets.h"

namespace vt::scanner {
namespace {

constexpr std::array<std::string_view, 15> kSecretWords{
    "KEY",  "SECRET",  "TOKEN",  "PASSWORD",   "PASSWD",      "PWD",  "CREDENTIAL", "CREDENTIALS",
    "AUTH", "API_KEY", "APIKEY", "ACCESS_KEY", "PRIVATE_KEY", "CERT", "CERTIFICATE"};

constexpr std::array<std::string_view, 9> kPlaceholderMarkers{"changeme", "your_", "example", "placeholder", "none",
                                                              "null",     "todo",  "fixme",   "xxx"};

// Long base64 runs, long token-like runs, an AI vendor's "sk-" secret keys,
// a code host's "ghp_" access tokens and JSON Web Tokens ("eyJ" is the
// base64 of `{"` followed by a letter).
const RE2& secretValuePattern() {
  static const RE2 re{
      R"((?i)([a-z0-9+/]{32,}={0,2}|[a-z0-9_\-]{20,}|sk-[a-z0-9]{20,}|ghp_[a-z0-9]{20,}|eyJ[a-z0-9._\-]{20,}))"};
  return re;
}

bool containsAny(std::string_view text, auto const& words) {
  for (std::string_view w : words) {
    if (text.find(w) != std::string_view::npos) return true;
  }
  return false;
}

// The white space a recipe separates words with.
constexpr std::string_view kBlank = " \t\v\f\r";
// A name ends at "=" or at white space (the older "ENV NAME value" form).
constexpr std::string_view kNameEnd = "= \t\v\f\r";

// True when the trimmed line is an ENV or ARG instruction: the keyword in
// any letter case, then white space of any kind.
bool startsWithKeyword(std::string_view line) {
  if (line.size() < 4 || kBlank.find(line[3]) == std::string_view::npos) return false;
  std::string head = core::toUpper(line.substr(0, 3));
  return head == "ENV" || head == "ARG";
}

// A trailing backslash continues the instruction on the next line.
bool continues(std::string_view line) { return line.ends_with('\\'); }

std::string_view trimQuotes(std::string_view s) {
  std::size_t b = s.find_first_not_of("\"'");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of("\"'") - b + 1);
}

}  // namespace

bool isSecretKey(std::string_view name) { return containsAny(core::toUpper(name), kSecretWords); }

bool looksLikeSecretValue(std::string_view value) {
  if (value.empty() || value.front() == '$') return false;
  if (containsAny(core::toLower(value), kPlaceholderMarkers)) return false;
  return value.size() > 7 && RE2::PartialMatch(value, secretValuePattern());
}

namespace {

// The first name and value of one line's worth of an ENV or ARG instruction
// (`rest`: what follows the keyword, or a whole continuation line).
struct Assignment {
  std::string_view name;
  std::string_view value;
};

std::optional<Assignment> firstAssignment(std::string_view rest) {
  if (continues(rest)) rest.remove_suffix(1);
  rest = core::trimSpace(rest);
  std::size_t cut = rest.find_first_of(kNameEnd);
  if (cut == std::string_view::npos) return std::nullopt;
  return Assignment{rest.substr(0, cut), trimQuotes(core::trimSpace(rest.substr(cut + 1)))};
}

std::vector<std::string> scanSecretLines(core::ProjectLineReader& reader) {
  std::vector<std::string> messages;
  int number = 0;
  std::string keyword;  // of the ENV or ARG instruction whose lines are being read, as written
  bool continued = false;
  while (std::optional<std::string_view> raw = reader.next()) {
    ++number;
    std::string_view line = core::trimSpace(*raw);
    std::string_view rest;
    if (continued) {
      // Blank and comment lines inside a continued instruction do not end it.
      if (line.empty() || line.front() == '#') continue;
      rest = line;
    } else if (startsWithKeyword(line)) {
      keyword = line.substr(0, 3);
      rest = line.substr(4);
    } else {
      continue;
    }
    continued = continues(line);
    std::optional<Assignment> pair = firstAssignment(rest);
    if (pair && isSecretKey(pair->name) && looksLikeSecretValue(pair->value)) {
      messages.push_back(fmt::format("line {}: {} {}=<redacted>", number, keyword, pair->name));
    }
  }
  return messages;
}

}  // namespace

std::vector<std::string> ScanDockerfileSecrets(const core::ProjectFiles& files) {
  core::ProjectLineReader reader(files.open("Dockerfile", input::kCheckedFileLimit));
  return scanSecretLines(reader);
}

std::vector<std::string> ScanDockerfileSecrets(const std::filesystem::path& path) {
  return ScanDockerfileSecrets(core::ProjectFiles(path.parent_path()));
}

std::vector<std::string> ScanDockerfileSecretsInText(std::string text) {
  core::ProjectLineReader reader = core::ProjectLineReader::overText(std::move(text));
  return scanSecretLines(reader);
}

}  // namespace vt::scanner

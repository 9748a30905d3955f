#include "core/validate.h"

#include <re2/re2.h>

#include <fmt/format.h>

#include "core/utf8.h"

namespace vt {

namespace {

constexpr std::size_t kMaxAppName = 63;
constexpr std::size_t kMaxDomain = 253;

// Each pattern is compiled on first use and kept for the process.
const RE2& nameRe() {
  static const RE2 re("^[a-zA-Z0-9]([a-zA-Z0-9-]*[a-zA-Z0-9])?$");
  return re;
}
const RE2& domainRe() {
  static const RE2 re("^[a-zA-Z0-9]([a-zA-Z0-9-]*[a-zA-Z0-9])?(\\.[a-zA-Z0-9]([a-zA-Z0-9-]*[a-zA-Z0-9])?)*$");
  return re;
}
const RE2& envKeyRe() {
  static const RE2 re("^[a-zA-Z_][a-zA-Z0-9_]*$");
  return re;
}
const RE2& emailRe() {
  static const RE2 re("^[a-zA-Z0-9._%+\\-]+@[a-zA-Z0-9.\\-]+\\.[a-zA-Z]{2,}$");
  return re;
}

bool matches(const RE2& re, std::string_view s) { return RE2::FullMatch(re2::StringPiece(s.data(), s.size()), re); }

}  // namespace

Result<void> validateAppName(std::string_view name) {
  if (trimSpace(name).empty()) return fail("app name cannot be empty");
  if (name.size() > kMaxAppName) return fail("app name is too long (max 63 characters)");
  if (!matches(nameRe(), name))
    return fail(
        fmt::format("invalid app name '{}' — use only letters, numbers, and hyphens (no spaces or slashes)", name));
  return {};
}

Result<void> validateDomain(std::string_view domain) {
  if (trimSpace(domain).empty()) return fail("domain cannot be empty");
  if (domain.size() > kMaxDomain) return fail("domain is too long (max 253 characters)");
  if (!matches(domainRe(), domain))
    return fail(fmt::format("invalid domain '{}' — must be a valid hostname like 'api.mydomain.com'", domain));
  return {};
}

Result<void> validateEnvKey(std::string_view key) {
  if (trimSpace(key).empty()) return fail("env key cannot be empty — use KEY=VALUE");
  if (!matches(envKeyRe(), key))
    return fail(fmt::format(
        "invalid env key '{}' — must start with a letter or underscore and contain only letters, numbers, and underscores",
        key));
  if (toUpper(key) == "VT_AI_KEY")
    return fail("security error: VT_AI_KEY is a local CLI credential and must not be deployed to the remote server");
  return {};
}

Result<void> validateTier(std::string_view tier) {
  std::string t = toLower(trimSpace(tier));
  for (std::string_view known : kTiers) {
    if (t == known) return {};
  }
  return fail(fmt::format("invalid tier '{}' — must be t1, t2, or t3", tier));
}

Result<void> validatePort(std::int64_t port) {
  if (port >= 1 && port <= 65535) return {};
  return fail(fmt::format("invalid port {} — must be between 1 and 65535", port));
}

Result<void> validateEmail(std::string_view email) {
  if (trimSpace(email).empty()) return fail("email is required");
  if (!matches(emailRe(), email)) return fail(fmt::format("invalid email address: {}", email));
  return {};
}

Result<void> validatePassword(std::string_view password) {
  if (password.size() < 8) return fail("password must be at least 8 characters long");
  return {};
}

std::string NormalizeString(std::string_view s) {
  std::string lowered = toLower(s);
  // White space and "_" runs become one "-"; everything outside a-z 0-9 "-"
  // goes. "-" runs are collapsed last, so "_-_" also ends as one "-".
  std::string kept;
  bool inRun = false;
  for (char c : lowered) {
    bool separator = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '_';
    if (separator) {
      if (!inRun) kept += '-';
      inRun = true;
      continue;
    }
    inRun = false;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') kept += c;
  }
  std::string out;
  for (char c : kept) {
    if (c == '-' && (out.empty() || out.back() == '-')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

}  // namespace vt

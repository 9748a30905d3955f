/*
 * Checks app names, environment variable keys and tiers against fixed rules, returning a
 * user-facing error for the first rule broken. It also turns arbitrary text into an app-name
 * candidate. Pattern checks use RE2 full matches, so the whole string must fit.
 */
#include "appconfig/validate.h"

#include <re2/re2.h>

#include <fmt/format.h>

#include "core/utf8.h"

namespace vt::appconfig {

namespace {

constexpr std::size_t kMaxAppName = 63;

// Each pattern is compiled on first use and kept for the process.
const RE2& nameRe() {
  static const RE2 re("^[a-zA-Z0-9]([a-zA-Z0-9-]*[a-zA-Z0-9])?$");
  return re;
}
const RE2& envKeyRe() {
  static const RE2 re("^[a-zA-Z_][a-zA-Z0-9_]*$");
  return re;
}

}  // namespace

core::Result<void> validateAppName(std::string_view name) {
  if (core::trimSpace(name).empty()) return core::fail("app name cannot be empty");
  // Length is counted in bytes on the untrimmed name, and only after the blank check, so "  "
  // reports empty rather than invalid.
  if (name.size() > kMaxAppName) return core::fail("app name is too long (max 63 characters)");
  if (!RE2::FullMatch(name, nameRe()))
    return core::fail(
        fmt::format("invalid app name '{}' — use only letters, numbers, and hyphens (no spaces or slashes)", name));
  return {};
}

core::Result<void> validateEnvKey(std::string_view key) {
  if (core::trimSpace(key).empty()) return core::fail("env key cannot be empty — use KEY=VALUE");
  if (!RE2::FullMatch(key, envKeyRe()))
    return core::fail(fmt::format(
        "invalid env key '{}' — must start with a letter or underscore and contain only letters, numbers, and underscores",
        key));
  // The credential check comes after the syntax check and ignores case, so "vt_ai_key" is rejected
  // as a security error.
  if (core::toUpper(key) == "VT_AI_KEY")
    return core::fail(
        "security error: VT_AI_KEY is a local CLI credential and must not be deployed to the remote server");
  return {};
}

core::Result<void> validateTier(std::string_view tier) {
  // Trimming and lower-casing only affect the comparison: " T2 " passes, and a failure quotes the
  // tier exactly as given.
  std::string t = core::toLower(core::trimSpace(tier));
  if (t == "t1" || t == "t2" || t == "t3") return {};
  return core::fail(fmt::format("invalid tier '{}' — must be t1, t2, or t3", tier));
}

std::string NormalizeString(std::string_view s) {
  std::string lowered = core::toLower(s);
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
    // Every other character, such as punctuation, is dropped: "My_App  Name!" becomes
    // "my-app-name".
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') kept += c;
  }
  std::string out;
  for (char c : kept) {
    // Leading hyphens are skipped here and a trailing one is trimmed below. For example, "_-_x" is
    // "---x" after the first pass and "x" after this one.
    if (c == '-' && (out.empty() || out.back() == '-')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

}  // namespace vt::appconfig

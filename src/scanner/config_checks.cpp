// Checks of the values in .vt.json: the document must be an object, its port
// an integer in range, its app name inside the platform's alphabet, and its
// variables clean (the variable rules are shared with the env files).
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include <fmt/printf.h>
#include <re2/re2.h>

#include "json/decode_error.h"
#include "json/encode.h"
#include "json/parse.h"
#include "scanner/input.h"
#include "scanner/scanner.h"

namespace vt::scanner {
namespace {

// Every template built here carries the Configuration category and names .vt.json as its file.
constexpr FindingTemplate config(Severity severity, std::string_view title, std::string_view description = "",
                                 std::string_view remediation = "") {
  return {"Configuration", severity, title, description, remediation, ".vt.json"};
}

// The single %s receives either the parser's error text or the non-object type error's text.
constexpr FindingTemplate kParseError = config(
    Severity::Critical, "Malformed .vt.json — Parse Error",
    "The .vt.json file contains invalid JSON: %s. This will cause the deployment to fail or behave unpredictably.",
    "Fix the JSON syntax. Use 'python3 -m json.tool .vt.json' to validate.");
constexpr FindingTemplate kPortRange = config(
    Severity::Critical, "Invalid Port in .vt.json",
    "Port value %d is outside the valid TCP range (1–65535). The backend may reject or misinterpret this value.",
    "Set port to a valid value between 1 and 65535.");
// Here the title, not the description, holds the %d and is filled with the port.
constexpr FindingTemplate kPortOk = config(Severity::Pass, "Port %d in .vt.json Is Valid");
constexpr FindingTemplate kPortString = config(
    Severity::Warning, "Port in .vt.json Is a String Instead of Integer",
    "Port value '%s' is a string. The CLI expects an integer. This may cause type errors during deployment.",
    "Change the port value to an integer (e.g., \"port\": 8080).");

constexpr std::string_view kAppNameTitle = "Invalid App Name in .vt.json";
constexpr std::string_view kAppNameFix = "Use only lowercase letters (a-z), digits (0-9), and hyphens (-).";
constexpr FindingTemplate kAppNameInjection = config(
    Severity::Critical, kAppNameTitle,
    "App name '%s' contains characters associated with injection attacks (XSS, path traversal, or shell "
    "injection). This is a security violation.",
    kAppNameFix);
constexpr FindingTemplate kAppNameInvalid = config(
    Severity::Warning, kAppNameTitle,
    "App name '%s' contains invalid characters. Valid names must match ^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?$",
    kAppNameFix);

// Any of these characters marks an invalid name as an injection attempt rather than a plain typo.
constexpr std::string_view kInjectionChars = "<>\"';&|$`(){}";

const RE2& appNamePattern() {
  // Built once on first use; accepts names of 1 to 63 characters that start and end with a
  // lowercase letter or digit.
  static const RE2 re{R"(^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?$)"};
  return re;
}

// A JSON number truncated toward zero, saturating at the 64-bit range so an
// absurd value still reads as out of range rather than wrapping around.
long long truncatedPort(const json::Value& v) {
  // Unsigned values above the long long maximum are clamped to it, which still falls outside 1 to
  // 65535.
  if (v.is_number_unsigned()) {
    auto u = v.get<unsigned long long>();
    return u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
               ? std::numeric_limits<long long>::max()
               : static_cast<long long>(u);
  }
  if (v.is_number_integer()) return v.get<long long>();
  // A fractional port such as 8080.9 becomes 8080 and then passes the range test.
  double d = std::trunc(v.get<double>());
  // The negated comparisons also send a NaN to the minimum, so it reads as out of range.
  if (!(d > -9.2e18)) return std::numeric_limits<long long>::min();
  if (!(d < 9.2e18)) return std::numeric_limits<long long>::max();
  return static_cast<long long>(d);
}

// Variables are meant to be strings; anything else is checked as its JSON text.
std::string envValueText(const json::Value& v) { return v.is_string() ? v.get<std::string>() : json::encode(v); }

}  // namespace

void Scanner::scanVtJSON() {
  // When readInDir gives no text, no check runs and no finding is added.
  std::optional<std::string> text = readInDir(".vt.json");
  if (!text) return;

  core::Result<json::Value> doc = json::parse(*text);
  std::string parseProblem;
  if (!doc) {
    parseProblem = doc.error().text();
  } else if (!doc->is_object()) {
    parseProblem = json::valueTypeError(*doc, "map[string]interface {}").text();
  }
  if (!parseProblem.empty()) {
    Finding& f = add("VT", kParseError);
    f.description = fmt::sprintf(kParseError.description, parseProblem);
    // A parse problem ends the scan of this file, so no field is checked.
    return;
  }

  if (auto port = doc->find("port"); port != doc->end()) {
    // A number gets either a pass or a range finding; a string port gets only the string warning,
    // with its content unchecked; any other type, such as bool or null, gets no finding.
    if (port->is_number()) {
      long long value = truncatedPort(*port);
      if (value >= 1 && value <= 65535) {
        add("VT", kPortOk).title = fmt::sprintf(kPortOk.title, value);
      } else {
        add("VT", kPortRange).description = fmt::sprintf(kPortRange.description, value);
      }
    } else if (port->is_string()) {
      add("VT", kPortString).description = fmt::sprintf(kPortString.description, port->get<std::string>());
    }
  }

  // A missing or non-string app value is skipped without a finding.
  if (auto app = doc->find("app"); app != doc->end() && app->is_string()) validateAppName(app->get<std::string>());

  if (auto env = doc->find("env"); env != doc->end() && env->is_object()) {
    // Each variable goes through the same checks as a dotenv line, with .vt.json as its source.
    for (const auto& [key, value] : env->items()) validateEnvVar(key, envValueText(value), ".vt.json");
  }
}

void Scanner::validateAppName(std::string_view name) {
  // A valid name adds nothing; only a failing name produces a finding.
  if (RE2::FullMatch(name, appNamePattern())) return;
  // Either test picks the critical template: "My_App" is merely invalid, while "a;b" or "a..b"
  // counts as injection.
  bool injection = name.find_first_of(kInjectionChars) != std::string_view::npos ||
                   name.find("..") != std::string_view::npos;
  const FindingTemplate& tpl = injection ? kAppNameInjection : kAppNameInvalid;
  add("VT", tpl).description = fmt::sprintf(tpl.description, name);
}

}  // namespace vt::scanner

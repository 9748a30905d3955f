/*
 * Checks values taken from the user one at a time and returns an empty Result on success or a
 * failure whose text is shown to the user as it stands. The domain and e-mail checks are
 * full-string matches against RE2 patterns, each built on first use and shared by later calls. The
 * port and password checks are plain comparisons.
 */
#include "core/validate.h"

#include <re2/re2.h>

#include <fmt/format.h>

#include "core/utf8.h"

namespace vt::core {

namespace {

constexpr std::size_t kMaxDomain = 253;

// Each pattern is compiled on first use and kept for the process.
const RE2& domainRe() {
  // Labels of letters, digits and hyphens that neither start nor end with a hyphen, joined by
  // single dots. A lone label such as "localhost" matches, and no label has a length limit here.
  static const RE2 re("^[a-zA-Z0-9]([a-zA-Z0-9-]*[a-zA-Z0-9])?(\\.[a-zA-Z0-9]([a-zA-Z0-9-]*[a-zA-Z0-9])?)*$");
  return re;
}
const RE2& emailRe() {
  static const RE2 re("^[a-zA-Z0-9._%+\\-]+@[a-zA-Z0-9.\\-]+\\.[a-zA-Z]{2,}$");
  return re;
}

// FullMatch anchors at both ends, so a match on part of the text alone is not enough.
bool matches(const RE2& re, std::string_view s) { return RE2::FullMatch(re2::StringPiece(s.data(), s.size()), re); }

}  // namespace

Result<void> validateDomain(std::string_view domain) {
  // Only the emptiness test uses the trimmed text. The length and the pattern see the raw input,
  // so " a.com" passes this test and then fails the pattern.
  if (trimSpace(domain).empty()) return fail("domain cannot be empty");
  if (domain.size() > kMaxDomain) return fail("domain is too long (max 253 characters)");
  if (!matches(domainRe(), domain))
    return fail(fmt::format("invalid domain '{}' — must be a valid hostname like 'api.mydomain.com'", domain));
  return {};
}

Result<void> validatePort(std::int64_t port) {
  // The range is inclusive, so 0 and 65536 both fail.
  if (port >= 1 && port <= 65535) return {};
  return fail(fmt::format("invalid port {} — must be between 1 and 65535", port));
}

Result<void> validateEmail(std::string_view email) {
  if (trimSpace(email).empty()) return fail("email is required");
  if (!matches(emailRe(), email)) return fail(fmt::format("invalid email address: {}", email));
  return {};
}

Result<void> validatePassword(std::string_view password) {
  // size() counts bytes, so eight bytes of non-ASCII text can be fewer than eight characters.
  if (password.size() < 8) return fail("password must be at least 8 characters long");
  return {};
}

}  // namespace vt::core

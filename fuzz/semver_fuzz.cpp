// links: update
// Version parsing and the update check's comparison: two version texts.
#include "core/semver.h"
#include "fuzz_support.h"
#include "update/check.h"

namespace {
// Folds any comparison result into -1, 0 or 1, so the checks below hold whatever magnitude
// compareSemVer returns (7 gives 1).
int sign(int c) { return (c > 0) - (c < 0); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = vt::fuzz::splitParts(vt::fuzz::asText(data, size), 2);
  const auto a = vt::core::SemVer::parse(parts[0]);
  const auto b = vt::core::SemVer::parse(parts[1]);
  if (a) VT_FUZZ_CHECK(vt::core::compareSemVer(*a, *a) == 0);
  // Swapping the operands must flip the order's sign.
  if (a && b) VT_FUZZ_CHECK(sign(vt::core::compareSemVer(*a, *b)) == -sign(vt::core::compareSemVer(*b, *a)));
  const bool newer = vt::update::isNewerVersion(parts[0], parts[1]);
  const bool older = vt::update::isNewerVersion(parts[1], parts[0]);
  VT_FUZZ_CHECK(!(newer && older));
  // A true result requires both texts to parse as versions.
  if (newer) VT_FUZZ_CHECK(a && b);
  return 0;
}

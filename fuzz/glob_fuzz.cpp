// links: deploy
// dict: glob
// The archive's extra exclude globs: a pattern and a name.
#include "deploy/glob.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = vt::fuzz::splitParts(vt::fuzz::asText(data, size), 2);
  const auto valid = vt::deploy::validateGlob(parts[0]);
  const auto matched = vt::deploy::globMatch(parts[0], parts[1]);
  // The archive validates every pattern up front and then trusts globMatch
  // not to fail: both must judge a pattern alike.
  VT_FUZZ_CHECK(valid.has_value() == matched.has_value());
  return 0;
}

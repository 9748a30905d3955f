// links: core
// Go-style durations as --timeout takes them: whatever parses prints in a
// form that parses back to the same value.
#include "core/duration.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = vt::core::parseGoDuration(vt::fuzz::asText(data, size));
  if (!parsed) return 0;
  const std::string shown = vt::core::formatGoDuration(*parsed);
  const auto again = vt::core::parseGoDuration(shown);
  VT_FUZZ_CHECK(again.has_value());
  VT_FUZZ_CHECK(*again == *parsed);
  return 0;
}

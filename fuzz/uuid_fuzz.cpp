// links: core
// UUID parsing, and the canonical text of what it accepts.
#include "core/uuid.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto id = vt::core::Uuid::parse(vt::fuzz::asText(data, size));
  if (!id) return 0;
  const std::string text = id->toString();
  VT_FUZZ_CHECK(text.size() == 36);
  auto again = vt::core::Uuid::parse(text);
  VT_FUZZ_CHECK(again.has_value() && *again == *id);
  return 0;
}

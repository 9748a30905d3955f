// links: resources
// dict: json
// Resource rows as the subscription delivers them: a "data" payload decoded
// by the websocket reader, applied to the cache row by row.
#include "core/json.h"
#include "core/log.h"
#include "fuzz_support.h"
#include "resources/cache.h"
#include "resources/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vt::fuzz::asText(data, size);
  if (auto payload = vt::json::parse(text)) {
    vt::resources::ResourceCache cache;
    const vt::log::Logger quiet;
    if (vt::resources::processSubscriptionData(cache, *payload, quiet)) {
      // What the commands then print of each kept record.
      for (const auto& r : cache.Resources()) {
        (void)vt::json::encode(vt::resources::toDisplayJSON(r));
        (void)vt::json::encode(vt::resources::toJSON(r));
      }
    }
  }
  // One row on its own, as the cache parses each re-encoded row.
  (void)vt::resources::parseResource(text);
  return 0;
}

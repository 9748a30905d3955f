// links: resources
// dict: json
// Resource rows as the subscription delivers them: a "data" payload decoded
// by the websocket reader, applied to the cache row by row. The payload
// read straight from its text must give what the tree path gives, and a
// row read directly what parseResource makes of it.
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "fuzz_support.h"
#include "graphql/client.h"
#include "json/encode.h"
#include "json/parse.h"
#include "resources/cache.h"
#include "resources/model.h"
#include "resources/snapshot.h"

namespace {

std::string describe(const std::vector<vt::resources::Resource>& records) {
  std::string out;
  for (const auto& r : records) {
    out += std::to_string(r.variant().index()) + vt::json::encode(vt::resources::toJSON(r)) + "\n";
  }
  return out;
}

std::string describe(const vt::core::Result<vt::resources::Snapshot>& s) {
  if (!s) return "error: " + s.error().text();
  std::string out = describe(s->resources());
  for (const auto& w : s->warnings) out += "warning: " + w + "\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vt::fuzz::asText(data, size);
  if (auto payload = vt::json::parse(text)) {
    vt::resources::ResourceCache cache;
    const vt::core::log::Logger quiet;
    if (vt::resources::processSubscriptionData(cache, *payload, quiet)) {
      // What the commands then print of each kept record.
      for (const auto& r : cache.Resources()) {
        (void)vt::json::encode(vt::resources::toDisplayJSON(r));
        (void)vt::json::encode(vt::resources::toJSON(r));
      }
    }
    if (payload->is_object()) {
      const auto tree = vt::resources::decodeSnapshot(*payload);
      VT_FUZZ_CHECK(describe(vt::resources::decodeSnapshotText(text)) == describe(tree));
      // The cache fed the text keeps the rows and decodes them again on
      // every read: the same records.
      auto message = std::make_shared<const std::string>(text);
      vt::resources::ResourceCache fromText;
      if (vt::resources::processSubscriptionPayload(fromText, vt::graphql::Payload(message, *message), quiet)) {
        VT_FUZZ_CHECK(tree && describe(fromText.Resources()) == describe(tree->resources()));
      }
    }
    // The input as one row of a result set.
    if (auto direct = vt::resources::readRow(text)) {
      vt::resources::ParsedResource tree = vt::resources::parseResource(vt::json::encode(*payload));
      VT_FUZZ_CHECK(!tree.error && tree.resource);
      VT_FUZZ_CHECK(describe({*direct}) == describe({*tree.resource}));
    }
  } else {
    // Whatever the parser refuses, the direct reader refuses too.
    VT_FUZZ_CHECK(!vt::resources::readRow(text));
    VT_FUZZ_CHECK(!vt::resources::locateRows(text));
  }
  // One row on its own, as the cache parses each re-encoded row.
  (void)vt::resources::parseResource(text);
  return 0;
}

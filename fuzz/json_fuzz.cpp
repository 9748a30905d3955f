// links: json
// dict: json
// The JSON decoder as every reader uses it: a free-form document and its
// re-encoding, and a record document through the lenient getters.
#include <map>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "json/decode.h"
#include "json/decode_error.h"
#include "json/encode.h"
#include "json/parse.h"

namespace {

using vt::json::Value;

// Field names of the kinds the records use; matching ignores case, so
// "NAME" or "Port" in the input reach them too.
void decodeAsRecord(const Value& doc) {
  std::string s;
  bool b = false;
  long long ll = 0;
  int i = 0;
  double d = 0;
  std::map<std::string, std::string> m;
  std::optional<std::map<std::string, std::string>> om;
  (void)vt::json::getString(doc, "name", s);
  (void)vt::json::getBool(doc, "enabled", b);
  (void)vt::json::getInt(doc, "port", ll);
  (void)vt::json::getInt(doc, "port", i);
  (void)vt::json::getDouble(doc, "ratio", d);
  (void)vt::json::getStringMap(doc, "env", m);
  (void)vt::json::getStringMap(doc, "env", om);
  (void)vt::json::forEachField(doc, "values", [](const Value& v) -> vt::core::Result<void> {
    (void)vt::json::kindName(v);
    return {};
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vt::fuzz::asText(data, size);

  if (auto doc = vt::json::parse(text)) {
    const std::string compact = vt::json::encode(*doc);
    (void)vt::json::encodeIndent(*doc);
    // What the encoder writes, the decoder must read back to the same text.
    auto again = vt::json::parse(compact);
    VT_FUZZ_CHECK(again.has_value());
    VT_FUZZ_CHECK(vt::json::encode(*again) == compact);
  }

  if (auto rec = vt::json::parseRecord(text)) {
    decodeAsRecord(*rec);
    (void)vt::json::encode(vt::json::sortKeysDeep(*rec));
  }
  if (auto first = vt::json::parseFirstRecord(text)) decodeAsRecord(*first);
  return 0;
}

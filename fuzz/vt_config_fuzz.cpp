// links: appconfig
// dict: json
// `.vt.json` as the config commands and the deploy read it: from a file in a
// project directory, legacy forms rewritten, decoded, defaults filled in,
// validated, and written back.
#include "appconfig/local_config.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vt::fuzz::asText(data, size);
  vt::fuzz::TempTree tree;
  tree.write(vt::appconfig::kConfigFileName, text);

  auto cfg = vt::appconfig::loadConfigFile(vt::appconfig::configPath(tree.path()));
  if (cfg) {
    (void)vt::appconfig::validateLocalConfig(*cfg);
    // What a command writes back it must read again, unchanged. (Text is
    // compared, not records: the writer makes invalid UTF-8 valid.)
    const std::string written = vt::appconfig::encodeLocalConfig(*cfg);
    VT_FUZZ_CHECK(vt::appconfig::saveConfig(tree.path(), *cfg).has_value());
    auto reread = vt::appconfig::loadConfigFile(vt::appconfig::configPath(tree.path()));
    VT_FUZZ_CHECK(reread.has_value());
    VT_FUZZ_CHECK(vt::appconfig::encodeLocalConfig(*reread) == written);
  }
  // The readers of logs and resources decode without the legacy rewriting.
  if (auto plain = vt::appconfig::decodeLocalConfig(text)) (void)vt::appconfig::validateLocalConfig(*plain);
  return 0;
}

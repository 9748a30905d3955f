// links: llm scanner
// dict: json
// Chat-model replies as the two readers take them: the Dockerfile hint and
// the secret scan's list, both after the Markdown fence is removed.
#include "fuzz_support.h"
#include "llm/chat.h"
#include "llm/hints.h"
#include "scanner/source_secrets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply = vt::fuzz::asText(data, size);
  const std::string body = vt::llm::extractJSON(reply);
  VT_FUZZ_CHECK(body.size() <= reply.size());
  (void)vt::llm::parseHint(reply);
  (void)vt::scanner::parseSecretScanReply(reply);
  return 0;
}

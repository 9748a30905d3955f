// links: detect
// dict: dockerfile
// Project detection on a generated project: the input's parts are the
// project's Dockerfile, .env, package.json, .dockerignore and .vt.json.
#include "detect/detection.h"
#include "fuzz_support.h"
#include "json/encode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vt::fuzz::TempTree tree;
  tree.writeParts(vt::fuzz::asText(data, size), {VT_FUZZ_PROJECT_FILES});
  const vt::detect::Detection d = vt::detect::Analyze(tree.path());
  VT_FUZZ_CHECK(!d.type.empty());
  (void)vt::json::encode(vt::detect::toJSON(d));
  return 0;
}

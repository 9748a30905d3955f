// links: scanner
// dict: dockerfile
// The pre-deploy scanner on a generated project: the input's parts are the
// project's Dockerfile, .env, package.json, .dockerignore and .vt.json.
#include "fuzz_support.h"
#include "scanner/report.h"
#include "scanner/scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vt::fuzz::TempTree tree;
  tree.writeParts(vt::fuzz::asText(data, size), {VT_FUZZ_PROJECT_FILES});
  vt::scanner::Scanner scanner(tree.path().string());
  const vt::scanner::ScanReport report = scanner.Run();
  VT_FUZZ_CHECK(report.findings.size() == scanner.findings().size());
  return 0;
}

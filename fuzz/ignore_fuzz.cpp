// links: deploy
// dict: ignore
// The ignore-file reader and matcher: parts are the file's text, the
// directory that holds it and a path to judge ("/" at its end: a directory).
#include <string>
#include <vector>

#include "deploy/ignore.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = vt::fuzz::splitParts(vt::fuzz::asText(data, size), 3);
  std::vector<std::string> domain;
  if (!parts[1].empty()) domain = vt::deploy::splitPath(parts[1]);

  std::string_view rel = parts[2];
  const bool isDir = rel.ends_with('/');
  if (isDir) rel.remove_suffix(1);
  // The archive walk joins the domain and the names below it.
  std::vector<std::string> path = domain;
  for (std::string& c : vt::deploy::splitPath(rel)) path.push_back(std::move(c));

  const vt::deploy::IgnoreList list(vt::deploy::parseIgnoreFile(parts[0], domain));
  const bool excluded = list.excluded(path, isDir);
  VT_FUZZ_CHECK(excluded == vt::deploy::lastMatchExcludes(list.patterns(), path, isDir));
  return 0;
}

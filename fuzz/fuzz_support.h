// What the libFuzzer targets share: the input as text, split into named
// parts, and a throw-away project directory to write those parts into.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vt::fuzz {

// Separates the parts of one input (a record separator: rare in real text,
// one byte for the mutator to find).
inline constexpr char kPartSeparator = '\x1e';

[[nodiscard]] inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Exactly `count` parts: missing ones are empty, the last takes the rest
// (separators included).
[[nodiscard]] inline std::vector<std::string_view> splitParts(std::string_view input, std::size_t count) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    const std::size_t sep = input.find(kPartSeparator);
    if (sep == std::string_view::npos) break;
    parts.push_back(input.substr(0, sep));
    input.remove_prefix(sep + 1);
  }
  parts.push_back(input);
  parts.resize(count);
  return parts;
}

// A fresh directory under the temporary directory, removed with everything
// in it when the object goes.
class TempTree {
 public:
  TempTree() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vt-fuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) ::abort();
    root_ = tmpl;
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return root_; }

  void write(std::string_view name, std::string_view content) const {
    std::ofstream out(root_ / name, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) ::abort();  // a full temporary disk would only produce noise
  }

  // One file per name, filled from the input's parts in that order; a file
  // whose part is empty is left out, so absence is tried as well.
  void writeParts(std::string_view input, std::initializer_list<std::string_view> names) const {
    const std::vector<std::string_view> parts = splitParts(input, names.size());
    std::size_t i = 0;
    for (std::string_view name : names) {
      if (!parts[i].empty()) write(name, parts[i]);
      ++i;
    }
  }

 private:
  std::filesystem::path root_;
};

// The files of the generated project the scanner and detection look at, in
// the order of the input's parts.
#define VT_FUZZ_PROJECT_FILES "Dockerfile", ".env", "package.json", ".dockerignore", ".vt.json"

// Stops the target with a message when an invariant of the code under test
// does not hold, so the fuzzer keeps the input as a finding.
#define VT_FUZZ_CHECK(cond)                                                          \
  do {                                                                               \
    if (!(cond)) {                                                                   \
      ::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #cond); \
      ::abort();                                                                     \
    }                                                                                \
  } while (0)

}  // namespace vt::fuzz

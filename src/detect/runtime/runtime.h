// The runtime matchers: twelve small recognisers, tried in a fixed order,
// each deciding from well-known files whether a directory is a project of its
// runtime. The order is the tie-break (Go before Node, Static last).
//
// The matchers log nothing: their decisions would only ever be written below
// the error level, which detection never shows.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vt::detect::runtime {

using RuntimeName = std::string;

class Runtime {
 public:
  virtual ~Runtime() = default;
  // True when `dir` looks like a project of this runtime.
  [[nodiscard]] virtual bool Match(const std::filesystem::path& dir) const = 0;
  // The runtime's fixed display name ("Go", "Next.js", ...).
  [[nodiscard]] virtual RuntimeName Name() const = 0;
};

// The error returned when no runtime matches (one shared value).
[[nodiscard]] const core::Error& ErrNoRuntime();

// The twelve matchers in the order they are tried.
[[nodiscard]] const std::vector<std::unique_ptr<Runtime>>& allRuntimes();

// The first matcher whose Match(dir) is true, or ErrNoRuntime().
[[nodiscard]] core::Result<const Runtime*> MatchRuntime(const std::filesystem::path& dir);

// The Deno fallback: walks the whole tree below `dir` in lexical order and
// answers true at the first ".ts" file line that imports or exports from the
// Deno registry. Any walk or open error ends the walk with false.
[[nodiscard]] bool denoImportsFound(const std::filesystem::path& dir);

// Does this line, as read from a ".ts" file, qualify as a Deno import?
[[nodiscard]] bool isDenoImportLine(std::string_view line);

}  // namespace vt::detect::runtime

// The runtime matchers: twelve small recognisers, tried in a fixed order,
// each deciding from well-known files whether a directory is a project of its
// runtime. The order is the tie-break (Go before Node, Static last).
//
// The matchers log nothing: their decisions would only ever be written below
// the error level, which detection never shows.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/project_tree.h"

namespace vt::detect::runtime {

using RuntimeName = std::string;

// The Deno fallback's search of the whole tree, supplied by a caller that
// has walked it already (denoImportsIn of a tree it holds).
using DenoSearch = std::function<bool()>;

class Runtime {
 public:
  virtual ~Runtime() = default;
  // True when `dir` looks like a project of this runtime.
  [[nodiscard]] virtual bool Match(const std::filesystem::path& dir) const = 0;
  // Match, with the tree search (only Deno has one) done by `search`.
  [[nodiscard]] virtual bool MatchWith(const std::filesystem::path& dir, const DenoSearch&) const { return Match(dir); }
  // The runtime's fixed display name ("Go", "Next.js", ...).
  [[nodiscard]] virtual RuntimeName Name() const = 0;
};

// The error returned when no runtime matches (one shared value).
[[nodiscard]] const core::Error& ErrNoRuntime();

// The twelve matchers in the order they are tried.
[[nodiscard]] const std::vector<std::unique_ptr<Runtime>>& allRuntimes();

// The first matcher whose Match(dir) is true, or ErrNoRuntime().
[[nodiscard]] core::Result<const Runtime*> MatchRuntime(const std::filesystem::path& dir);
[[nodiscard]] core::Result<const Runtime*> MatchRuntime(const std::filesystem::path& dir, const DenoSearch& search);

// The Deno fallback: walks the whole tree below `dir` in lexical order and
// answers true at the first ".ts" file line that imports or exports from the
// Deno registry. Any walk or open error ends the walk with false.
[[nodiscard]] bool denoImportsFound(const std::filesystem::path& dir);

// The same search over a walk of the tree that listed every directory
// (ProjectTree::GitDirectories::enter): no directory is skipped.
[[nodiscard]] bool denoImportsIn(const core::ProjectTree& tree);

// Does this line, as read from a ".ts" file, qualify as a Deno import?
[[nodiscard]] bool isDenoImportLine(std::string_view line);

}  // namespace vt::detect::runtime

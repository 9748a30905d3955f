// The build archive: the project directory packed into a gzip-compressed tar
// in a temporary file, in one streaming pass that also takes the SHA-256 of
// the bytes written. Repository metadata, ignored paths and the extra
// excludes are left out; symbolic links must stay inside the project; well-
// known secret files need the user's consent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vt::deploy {

struct PackProgress {
  std::uint64_t inputBytes = 0;   // file content read so far
  std::uint64_t outputBytes = 0;  // compressed bytes written so far
  std::uint64_t files = 0;        // entries written so far
};

struct ArtifactOptions {
  // The yes/no question for a sensitive file (defaults to console::askConfirm,
  // which answers no in JSON mode) and its warning line (console::printWarn).
  std::function<bool(std::string_view question)> confirm;
  std::function<void(std::string_view text)> warn;
  // Called after each entry (optional).
  std::function<void(const PackProgress&)> onProgress;
};

struct Artifact {
  std::filesystem::path path;  // the caller deletes it when done, then calls forgetOnInterrupt
  std::string digest;          // 64 lower-case hex digits
};

// Packs the absolute directory `root` into "vt-deploy-*.tar.gz" in the
// temporary directory. `excludes` are globs matched against each relative
// path and its ancestors. Errors: "failed to create temp file: ..." or
// "failed to create archive: ..." (the temporary file is then removed).
[[nodiscard]] Result<Artifact> ArtifactTarGz(const std::filesystem::path& root, const std::vector<std::string>& excludes,
                                             const ArtifactOptions& options = {});

}  // namespace vt::deploy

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
#include "core/native_files.h"
#include "scanner/scanner.h"

namespace vt::deploy {

struct PackProgress {
  std::uint64_t inputBytes = 0;   // file content read so far
  std::uint64_t outputBytes = 0;  // compressed bytes written so far
  std::uint64_t files = 0;        // entries written so far
};

struct PackedEntry {
  std::string_view path;  // as in the archive: relative, "/"-separated, the root "."
  // regular, directory or symlink
  core::native::FileKind kind = core::native::FileKind::regular;
  std::uint64_t size = 0;  // content bytes of a file; 0 for the others
};

struct ArtifactOptions {
  // The yes/no question for a sensitive file (defaults to console::askConfirm,
  // which answers no in JSON mode) and its warning line (console::printWarn).
  std::function<bool(std::string_view question)> confirm;
  std::function<void(std::string_view text)> warn;
  // When set, takes each sensitive file instead of the warning and the
  // question, and the file is packed: a dry run lists them all.
  std::function<void(std::string_view path)> onSensitive;
  // Called after each entry (optional).
  std::function<void(const PackProgress&)> onProgress;
  std::function<void(const PackedEntry&)> onEntry;
  // Files at the top of the project packed with this content instead of
  // what the disk holds there, or added where the disk has none (mode of
  // the file on disk, else 0644; the packing time as modification time):
  // a dry run packs the recipe a real deploy writes just before packing.
  // Such a ".dockerignore" counts for the ignore-file test.
  scanner::FileOverlay overlay;
};

struct Artifact {
  std::filesystem::path path;  // the caller deletes it when done, then calls forgetOnInterrupt
  std::string digest;          // 64 lower-case hex digits
};

// Packs the absolute directory `root` into "vt-deploy-*.tar.gz" in the
// temporary directory. `excludes` are globs matched against each relative
// path and its ancestors. Errors: "failed to create temp file: ...",
// "failed to read ignore file <path>: <reason>" (an ignore file that is there
// and cannot be read: nothing is packed) or "failed to create archive: ..."
// (the temporary file is then removed).
[[nodiscard]] core::Result<Artifact> ArtifactTarGz(const std::filesystem::path& root,
                                                   const std::vector<std::string>& excludes,
                                                   const ArtifactOptions& options = {});

// The extra excludes of a deploy: the local config file at the root (named
// twice, as the deploy has always passed it).
[[nodiscard]] const std::vector<std::string>& deployExcludes();

// The root .gitignore line that matches exactly the file `rel`: anchored,
// with the pattern characters escaped.
[[nodiscard]] std::string ignoreLineFor(std::string_view rel);

struct ArtifactMeasure {
  std::uint64_t compressedBytes = 0;
  std::string digest;  // what ArtifactTarGz would return for the same input
};

// Packs `root` as ArtifactTarGz does, through the same tar and gzip
// pipeline, into a sink that only counts and hashes: no file is made.
// Errors: "failed to read ignore file <path>: <reason>" or
// "failed to create archive: ...".
[[nodiscard]] core::Result<ArtifactMeasure> MeasureArtifact(const std::filesystem::path& root,
                                                            const std::vector<std::string>& excludes,
                                                            const ArtifactOptions& options = {});

}  // namespace vt::deploy

// The build archive: the project directory packed into a gzip-compressed tar
// in a temporary file, in one streaming pass that also takes the SHA-256 of
// the bytes written. Repository metadata, ignored paths and the extra
// excludes are left out; symbolic links must stay inside the project; well-
// known secret files are listed, so that the deploy can ask about them
// before anything is packed (the archive itself never talks to the user).
//
// Packing is planned, then done: planArchive decides from the one walk of
// the project (core/project_tree) what goes in, and the packer streams
// exactly those entries, checking each one's kind again as it opens it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/project_tree.h"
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
  // Called after each entry (optional).
  std::function<void(const PackProgress&)> onProgress;
  std::function<void(const PackedEntry&)> onEntry;
  // Called once a file is open and its header written, just before its
  // content is copied (optional).
  std::function<void(std::string_view path)> onFileOpened;
  // Files at the top of the project packed with this content instead of
  // what the disk holds there, or added where the disk has none (mode of
  // the file on disk, else 0644; the packing time as modification time):
  // a dry run packs the recipe a real deploy writes just before packing.
  // Such a ".dockerignore" counts for the ignore-file test.
  scanner::FileOverlay overlay;
};

struct ArchiveEntry {
  std::string path;  // as in the archive
  core::native::FileKind kind = core::native::FileKind::regular;
  bool overlay = false;  // a file of the overlay, not of the disk
};

// What the archive of a project will hold, worked out without reading a
// file: the entries in the order they are packed and, among the regular
// files, those whose names call for the user's consent (the sensitive file
// names of scanner/sensitive_files.h), in the same order.
struct ArchiveContents {
  std::string root;      // the project directory, as text
  std::string realRoot;  // its resolved path, which links must stay within
  std::vector<ArchiveEntry> entries;
  std::vector<std::string> sensitive;
  scanner::FileOverlay overlay;
  // What packing reports instead of an archive, the walk having stopped
  // there: the entries above are those before it.
  std::optional<core::Error> failure;
};

// The contents of the archive of `tree`'s root. `excludes` are globs
// matched against each relative path and its ancestors; `overlay` as in
// ArtifactOptions. Errors are kept in `failure` for the packing to report:
// "failed to read ignore file <path>: <reason>" (nothing is packed) or
// "failed to create archive: ...".
[[nodiscard]] ArchiveContents planArchive(const core::ProjectTree& tree, const std::vector<std::string>& excludes,
                                          const scanner::FileOverlay& overlay = {});

struct Artifact {
  std::filesystem::path path;
  std::string digest;  // 64 lower-case hex digits
  // The file's one owner: it deletes the archive (and takes it off the
  // interrupt's list) when the Artifact goes, unless told to keep it.
  std::unique_ptr<core::TempFileGuard> file;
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
// Packs planned contents the same way (`options.overlay` is not used: the
// contents carry theirs). A file that is no longer a regular file when it
// is opened, or a directory or link that changed kind, stops the packing.
[[nodiscard]] core::Result<Artifact> ArtifactTarGz(const ArchiveContents& contents,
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
[[nodiscard]] core::Result<ArtifactMeasure> MeasureArtifact(const ArchiveContents& contents,
                                                            const ArtifactOptions& options = {});

}  // namespace vt::deploy

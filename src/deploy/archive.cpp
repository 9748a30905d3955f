// The archive's contents come from the shared walk (core/project_tree): the
// root first and then, depth first, the entries of each directory in byte
// order of their names.
#include "deploy/archive.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

#include "core/files.h"
#include "core/native_files.h"
#include "core/project_files.h"
#include "crypto/crypto.h"
#include "deploy/glob.h"
#include "deploy/ignore.h"
#include "deploy/tar_stream.h"
#include "scanner/sensitive_files.h"

namespace vt::deploy {
namespace {

// realpath with the reason of a failure.
core::Result<std::string> resolvePath(const std::string& path) {
  std::string real;
  if (!core::native::realPath(path, real)) return core::fail(core::pathError("lstat", path, errno));
  return real;
}

std::int64_t nowRoundedSeconds() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ms / 1000 + (ms % 1000 >= 500 ? 1 : 0);
}

core::native::FileKind entryKindOf(TarType t) {
  switch (t) {
    case TarType::Directory: return core::native::FileKind::directory;
    case TarType::Symlink: return core::native::FileKind::symlink;
    case TarType::Regular: break;
  }
  return core::native::FileKind::regular;
}

// Decides, over the walk, what the archive holds. Every rule that keeps an
// entry out is applied before the entry is listed, so an excluded directory
// is never entered and nothing under it can come back in.
class ContentsPlanner {
 public:
  ContentsPlanner(const core::ProjectTree& tree, std::optional<IgnoreList> patterns,
                  const std::vector<std::string>& excludes, ArchiveContents& out)
      : tree_(tree), patterns_(std::move(patterns)), out_(out) {
    // ".vt.json" comes twice; a pattern that can match no "/" can only
    // match the top component of a path, so its other ancestors need no try.
    for (const std::string& pattern : excludes) {
      std::string folded = core::native::kNamesIgnoreCase ? core::native::asciiLower(pattern) : pattern;
      if (std::ranges::any_of(excludes_, [&](const Exclude& e) { return e.pattern == folded; })) continue;
      const bool topOnly = folded.find_first_of("/[\\") == std::string::npos;
      excludes_.push_back(Exclude{std::move(folded), topOnly});
    }
  }

  core::Result<void> planRoot() {
    if (const core::Error* e = tree_.failure(0)) return core::fail(*e);
    return visit(0);
  }

 private:
  core::Result<void> visit(std::size_t index) {
    const core::TreeEntry& e = tree_.entries()[index];
    if (e.isDirectory() && e.name() == ".git") return {};
    if (e.isRoot()) return visitKept(index);
    // An entry the walk could not examine stops the packing, whatever the
    // rules would have said of it.
    if (const core::Error* failure = tree_.failure(index); failure != nullptr && !e.isDirectory())
      return core::fail(*failure);
    components_.emplace_back(e.name());
    auto visited = [&]() -> core::Result<void> {
      VT_TRY_ASSIGN(const bool skip, leftOut(e.path, e.isDirectory()));
      if (skip) return {};
      return visitKept(index);
    }();
    components_.pop_back();
    return visited;
  }

  // An entry the rules keep (components_ holds its components).
  core::Result<void> visitKept(std::size_t index) {
    const core::TreeEntry& e = tree_.entries()[index];
    VT_TRY(packable(e));
    out_.entries.push_back(ArchiveEntry{e.path, e.kind, false});
    if (e.kind == core::native::FileKind::regular && scanner::isSensitiveFileName(e.name()))
      out_.sensitive.push_back(e.path);
    if (!e.isDirectory()) return {};
    if (const core::Error* failure = tree_.failure(index)) return core::fail(*failure);  // not listed
    return e.isRoot() ? visitRootChildren() : visitChildren(index);
  }

  core::Result<void> visitChildren(std::size_t dir) {
    const auto& entries = tree_.entries();
    for (std::size_t i = dir + 1; i < entries[dir].end; i = entries[i].end) VT_TRY(visit(i));
    return {};
  }

  // At the root the overlay's files join the disk's entries, in name
  // order, and stand in for a disk entry of the same name.
  core::Result<void> visitRootChildren() {
    const auto& entries = tree_.entries();
    auto extra = out_.overlay.begin();
    for (std::size_t i = 1; i < entries[0].end; i = entries[i].end) {
      const std::string_view name = entries[i].name();
      for (; extra != out_.overlay.end() && extra->first <= name; ++extra) VT_TRY(visitOverlay(extra->first));
      if (out_.overlay.contains(name)) continue;
      VT_TRY(visit(i));
    }
    for (; extra != out_.overlay.end(); ++extra) VT_TRY(visitOverlay(extra->first));
    return {};
  }

  core::Result<void> visitOverlay(const std::string& name) {
    components_.push_back(name);
    auto left = leftOut(name, false);
    components_.pop_back();
    VT_TRY_ASSIGN(const bool skip, std::move(left));
    if (skip) return {};
    out_.entries.push_back(ArchiveEntry{name, core::native::FileKind::regular, true});
    if (scanner::isSensitiveFileName(name)) out_.sensitive.push_back(name);
    return {};
  }

  // A regular file, a directory or a link; anything else stops the packing.
  core::Result<void> packable(const core::TreeEntry& e) const {
    switch (e.kind) {
      case core::native::FileKind::directory:
      case core::native::FileKind::symlink:
      case core::native::FileKind::regular: return {};
      case core::native::FileKind::deviceName:
        return core::fail(fmt::format("cannot archive {}: {} is the name of a device on Windows, not of a file",
                                      tree_.absolute(e), e.name()));
      case core::native::FileKind::other: break;
    }
    return core::fail(
        fmt::format("cannot archive {}: not a regular file, directory or symbolic link", tree_.absolute(e)));
  }

  // Left out by the ignore patterns or an extra exclude (components_ holds
  // the components of `rel`).
  core::Result<bool> leftOut(const std::string& rel, bool isDir) const {
    if (patterns_ && patterns_->excluded(components_, isDir)) return true;
    return matchesExclude(rel);
  }

  // The path or any ancestor of it (up to, not including, the root); where
  // names ignore letter case, ".VT.JSON" is the ".vt.json" it excludes.
  core::Result<bool> matchesExclude(std::string_view given) const {
    const std::string folded = core::native::kNamesIgnoreCase ? core::native::asciiLower(given) : std::string();
    const std::string_view rel = core::native::kNamesIgnoreCase ? std::string_view(folded) : given;
    for (const Exclude& excluded : excludes_) {
      const std::string& pattern = excluded.pattern;
      for (std::string_view p = excluded.topOnly ? rel.substr(0, rel.find('/')) : rel;;) {
        VT_TRY_ASSIGN(const bool hit, globMatch(pattern, p));
        if (hit) return true;
        const std::size_t slash = p.rfind('/');
        if (slash == std::string_view::npos) break;
        p = p.substr(0, slash);
      }
    }
    return false;
  }

  struct Exclude {
    std::string pattern;  // in lower case where names ignore letter case
    bool topOnly = false;
  };

  const core::ProjectTree& tree_;
  std::optional<IgnoreList> patterns_;
  std::vector<Exclude> excludes_;
  ArchiveContents& out_;
  std::vector<std::string> components_;  // of the entry being decided
};

// The kinds the archive holds.
std::string_view kindName(core::native::FileKind kind) {
  if (kind == core::native::FileKind::directory) return "directory";
  if (kind == core::native::FileKind::symlink) return "symbolic link";
  return "regular file";
}

// Streams planned contents into the sink. Each entry is examined once more
// as it is packed (a file through its open descriptor), so whatever took
// an entry's place since the plan is refused rather than followed.
class Packer {
 public:
  Packer(const ArchiveContents& contents, GzipFileSink& sink, const ArtifactOptions& options)
      : contents_(contents), sink_(sink), options_(options) {}

  core::Result<void> packAll() {
    for (const ArchiveEntry& e : contents_.entries) VT_TRY(pack(e));
    return {};
  }

 private:
  std::string absolute(const ArchiveEntry& e) const {
    return e.path == "." ? contents_.root : contents_.root + "/" + e.path;
  }

  core::Result<void> pack(const ArchiveEntry& e) {
    if (e.overlay) return packOverlay(e);
    if (e.kind == core::native::FileKind::regular) return packFile(e);
    const std::string abs = absolute(e);
    core::native::FileInfo info;
    // The root is followed even when it is a link to the project.
    const bool examined = e.path == "." ? core::native::statPath(abs, info) : core::native::lstatPath(abs, info);
    if (!examined) return core::fail(core::pathError("lstat", abs, errno));
    const core::native::FileKind want = e.kind == core::native::FileKind::directory ? core::native::FileKind::directory
                                                                                    : core::native::FileKind::symlink;
    if (info.kind != want) return core::fail(changedKind(abs, e.kind));
    TarHeader h;
    h.name = e.path;
    h.mode = info.mode;
    h.mtime = info.mtime;
    if (e.kind == core::native::FileKind::symlink) {
      h.type = TarType::Symlink;
      VT_TRY_ASSIGN(h.linkName, linkTarget(abs, e.path));
    } else {
      h.type = TarType::Directory;
    }
    VT_TRY(sink_.write(encodeTarHeader(h)));
    ++progress_.files;
    entryDone(h);
    return {};
  }

  static core::Error changedKind(const std::string& abs, core::native::FileKind kind) {
    return core::Error(fmt::format("cannot archive {}: it is no longer a {}", abs, kindName(kind)));
  }

  core::Result<void> packFile(const ArchiveEntry& e) {
    const std::string abs = absolute(e);
    // Never through a link that took the file's place, and never waiting
    // on a FIFO: what the descriptor is decides.
    const int fd = core::native::openPath(abs, O_RDONLY | core::native::kOpenNoFollow | core::native::kOpenNonBlocking);
    if (fd < 0) {
      const int err = errno;
      // A link (refused by the open) or a directory (which Windows will not
      // open) in the file's place.
      core::native::FileInfo now;
      if (core::native::lstatPath(abs, now) && now.kind != core::native::FileKind::regular) {
        return core::fail(changedKind(abs, core::native::FileKind::regular));
      }
      return core::fail(core::pathError("open", abs, err));
    }
    const core::UniqueFd closer(fd);
    core::native::FileInfo info;
    if (!core::native::statDescriptor(fd, info)) return core::fail(core::pathError("fstat", abs, errno));
    if (info.kind != core::native::FileKind::regular)
      return core::fail(changedKind(abs, core::native::FileKind::regular));
    TarHeader h;
    h.name = e.path;
    h.mode = info.mode;
    h.mtime = info.mtime;
    h.size = info.size;
    VT_TRY(sink_.write(encodeTarHeader(h)));
    ++progress_.files;
    if (options_.onFileOpened) options_.onFileOpened(e.path);
    VT_TRY(copyContent(fd, abs, e.path, h.size));
    entryDone(h);
    return {};
  }

  // A file of the overlay stands in for whatever the disk has of that name,
  // taking only the mode of a regular file there: it is what a deploy would
  // have written a moment before packing.
  core::Result<void> packOverlay(const ArchiveEntry& e) {
    const std::string& content = contents_.overlay.find(e.path)->second;
    TarHeader h;
    h.name = e.path;
    core::native::FileInfo there;
    const bool regularThere = core::native::lstatPath(absolute(e), there) &&
                              there.kind == core::native::FileKind::regular;
    h.mode = regularThere ? there.mode : 0644u;
    h.mtime = nowRoundedSeconds();
    h.size = content.size();
    VT_TRY(sink_.write(encodeTarHeader(h)));
    ++progress_.files;
    VT_TRY(sink_.write(content));
    progress_.inputBytes += content.size();
    VT_TRY(writePadding(h.size));
    entryDone(h);
    return {};
  }

  // Where the link leads on this disk, and then where its text leads once
  // the archive is unpacked elsewhere: both must stay inside the project
  // (the rule every reader of project files shares).
  core::Result<std::string> linkTarget(const std::string& abs, std::string_view rel) const {
    VT_TRY_ASSIGN(std::optional<std::string> kept, core::linkTextInProject(contents_.root, contents_.realRoot, rel));
    if (!kept)
      return core::fail(fmt::format("security violation (T1027): symlink {} points outside the project root", abs));
    return std::move(*kept);
  }

  core::Result<void> copyContent(int fd, const std::string& abs, const std::string& rel, std::uint64_t size) {
    // Read straight into the compressor's block; the last read asks for a
    // byte more than the header promises, so a file that grew shows without
    // a read of its own, and a short read there is the end of the file.
    std::uint64_t left = size;
    for (;;) {
      const std::span<char> room = sink_.room();
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left + 1, room.size()));
      const auto got = ::read(fd, room.data(), want);
      if (got < 0) {
        if (errno == EINTR) continue;
        return core::fail(core::pathError("read", abs, errno));
      }
      const auto n = static_cast<std::size_t>(got);
      if (n > left || (n == 0 && left > 0)) {
        return core::fail(fmt::format("file {} changed size while it was being archived", rel));
      }
      if (n == 0) break;
      VT_TRY(sink_.commit(n));
      left -= n;
      progress_.inputBytes += n;
      if (left == 0 && n < want) break;
    }
    return writePadding(size);
  }

  core::Result<void> writePadding(std::uint64_t size) {
    static const std::string zeros(512, '\0');
    return sink_.write(std::string_view(zeros).substr(0, tarPadding(size)));
  }

  void entryDone(const TarHeader& h) {
    if (options_.onEntry) {
      options_.onEntry(PackedEntry{h.name, entryKindOf(h.type), h.type == TarType::Regular ? h.size : 0});
    }
    if (!options_.onProgress) return;
    progress_.outputBytes = sink_.bytesWritten();
    options_.onProgress(progress_);
  }

  const ArchiveContents& contents_;
  GzipFileSink& sink_;
  const ArtifactOptions& options_;
  PackProgress progress_;
};

// Whether the root holds an ignore file (either name, not a directory,
// followed when it is a link), or the overlay adds one.
bool hasIgnoreFile(const core::ProjectTree& tree, const scanner::FileOverlay& overlay) {
  for (const char* name : {".dockerignore", ".gitignore"}) {
    if (overlay.contains(name)) return true;
    const auto at = tree.child(0, name);
    if (!at) continue;
    const core::TreeEntry& e = tree.entries()[*at];
    if (e.kind == core::native::FileKind::directory) continue;
    if (e.kind != core::native::FileKind::symlink && tree.failure(*at) == nullptr) return true;
    core::native::FileInfo info;
    if (core::native::statPath(tree.absolute(e), info) && info.kind != core::native::FileKind::directory) return true;
  }
  return false;
}

// The end of the archive into `sink` after the entries; the digest of its bytes.
core::Result<std::string> packTo(GzipFileSink& sink, const ArchiveContents& contents, const ArtifactOptions& options) {
  Packer packer(contents, sink, options);
  VT_TRY(packer.packAll());
  VT_TRY(sink.write(tarTrailer()));
  VT_TRY_ASSIGN(const crypto::Digest digest, sink.finish());
  return crypto::hexEncode(digest);
}

core::Result<std::string> packInto(const std::filesystem::path& path, const ArchiveContents& contents,
                                   const ArtifactOptions& options) {
  const std::string pathText = core::native::textOfPath(path);
  const int fd = core::native::openPath(pathText, O_WRONLY | O_TRUNC);
  if (fd < 0)
    return core::fail(core::Error::wrap("failed to create archive", core::pathError("open", pathText, errno)));
  const core::UniqueFd closer(fd);
  GzipFileSink sink(fd, pathText);
  auto digest = packTo(sink, contents, options);
  if (!digest) return core::fail(core::Error::wrap("failed to create archive", digest.error()));
  return digest;
}

ArchiveContents contentsOf(const std::filesystem::path& root, const std::vector<std::string>& excludes,
                           const scanner::FileOverlay& overlay) {
  return planArchive(core::ProjectTree::walk(root, core::ProjectTree::GitDirectories::skip), excludes, overlay);
}

}  // namespace

const std::vector<std::string>& deployExcludes() {
  static const std::vector<std::string> excludes = {".vt.json", ".vt.json"};
  return excludes;
}

std::string ignoreLineFor(std::string_view rel) {
  std::string line = "/";
  for (char c : rel) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') line += '\\';
    line += c;
  }
  if (line.back() == ' ') line.insert(line.size() - 1, "\\");
  return line;
}

ArchiveContents planArchive(const core::ProjectTree& tree, const std::vector<std::string>& excludes,
                            const scanner::FileOverlay& overlay) {
  ArchiveContents out;
  out.root = tree.rootText();
  out.overlay = overlay;
  // An ignore file that is there and cannot be read stops the packing:
  // without its patterns the archive would hold what the user excluded.
  std::optional<IgnoreList> patterns;
  if (hasIgnoreFile(tree, overlay)) {
    auto loaded = loadIgnorePatterns(tree);
    if (!loaded) {
      out.failure = loaded.error();
      return out;
    }
    patterns = std::move(*loaded);
  }
  auto planned = [&]() -> core::Result<void> {
    for (const std::string& pattern : excludes) VT_TRY(validateGlob(pattern));
    VT_TRY_ASSIGN(out.realRoot, resolvePath(out.root));
    ContentsPlanner planner(tree, std::move(patterns), excludes, out);
    return planner.planRoot();
  }();
  if (!planned) out.failure = core::Error::wrap("failed to create archive", planned.error());
  return out;
}

core::Result<Artifact> ArtifactTarGz(const std::filesystem::path& root, const std::vector<std::string>& excludes,
                                     const ArtifactOptions& options) {
  return ArtifactTarGz(contentsOf(root, excludes, options.overlay), options);
}

core::Result<Artifact> ArtifactTarGz(const ArchiveContents& contents, const ArtifactOptions& options) {
  auto path = core::createTempFile("vt-deploy", ".tar.gz");
  if (!path) return core::fail(core::Error::wrap("failed to create temp file", path.error()));
  // Owned from here: removed on every way out but success, and listed
  // until then, since an interrupt must not leave it in the temp directory.
  auto file = std::make_unique<core::TempFileGuard>(*path, core::TempFileGuard::OnInterrupt::remove);
  if (contents.failure) return core::fail(*contents.failure);
  VT_TRY_ASSIGN(std::string digest, packInto(*path, contents, options));
  return Artifact{*path, std::move(digest), std::move(file)};
}

core::Result<ArtifactMeasure> MeasureArtifact(const std::filesystem::path& root,
                                              const std::vector<std::string>& excludes,
                                              const ArtifactOptions& options) {
  return MeasureArtifact(contentsOf(root, excludes, options.overlay), options);
}

core::Result<ArtifactMeasure> MeasureArtifact(const ArchiveContents& contents, const ArtifactOptions& options) {
  if (contents.failure) return core::fail(*contents.failure);
  GzipFileSink sink(-1, "(counted)");
  auto digest = packTo(sink, contents, options);
  if (!digest) return core::fail(core::Error::wrap("failed to create archive", digest.error()));
  return ArtifactMeasure{sink.bytesWritten(), std::move(*digest)};
}

}  // namespace vt::deploy

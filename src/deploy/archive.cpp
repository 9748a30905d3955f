// The walk visits the root first and then, depth first, the entries of each
// directory in byte order of their names. Every rule that keeps an entry out
// is applied before its header is written, so an excluded directory is never
// entered and nothing under it can come back in.
#include "deploy/archive.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

#include "console/console.h"
#include "console/terminal_text.h"
#include "core/files.h"
#include "core/interrupt_cleanup.h"
#include "core/native_files.h"
#include "core/project_files.h"
#include "crypto/crypto.h"
#include "deploy/fs_util.h"
#include "deploy/glob.h"
#include "deploy/ignore.h"
#include "deploy/tar_stream.h"
#include "scanner/sensitive_files.h"

namespace vt::deploy {
namespace {

std::string_view baseName(std::string_view rel) {
  const std::size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

// realpath with the reason of a failure.
core::Result<std::string> resolvePath(const std::string& path) {
  std::string real;
  if (!core::native::realPath(path, real)) return core::fail(core::pathError("lstat", path, errno));
  return real;
}

std::int64_t nowRoundedSeconds() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return ms / 1000 + (ms % 1000 >= 500 ? 1 : 0);
}

core::native::FileKind kindOf(TarType t) {
  switch (t) {
    case TarType::Directory: return core::native::FileKind::directory;
    case TarType::Symlink: return core::native::FileKind::symlink;
    case TarType::Regular: break;
  }
  return core::native::FileKind::regular;
}

class Walker {
 public:
  Walker(std::string root, std::string realRoot, std::optional<IgnoreList> patterns,
         const std::vector<std::string>& excludes, GzipFileSink& sink, const ArtifactOptions& options)
      : root_(std::move(root)),
        realRoot_(std::move(realRoot)),
        patterns_(std::move(patterns)),
        excludes_(excludes),
        sink_(sink),
        options_(options) {}

  core::Result<void> walkRoot() {
    // The root is followed even when it is a link to the project.
    core::native::FileInfo info;
    if (!core::native::statPath(root_, info)) return core::fail(core::pathError("lstat", root_, errno));
    return visit(root_, ".", info);
  }

 private:
  core::Result<void> visit(const std::string& abs, const std::string& rel, const core::native::FileInfo& info) {
    const bool isRoot = rel == ".";
    const bool isDir = info.kind == core::native::FileKind::directory;
    if (isDir && baseName(rel) == ".git") return {};
    if (!isRoot) {
      VT_TRY_ASSIGN(const bool skip, leftOut(rel, isDir));
      if (skip) return {};
    }
    TarHeader h;
    h.name = rel;
    h.mode = info.mode;
    h.mtime = info.mtime;
    if (info.kind == core::native::FileKind::symlink) {
      h.type = TarType::Symlink;
      VT_TRY_ASSIGN(h.linkName, linkTarget(abs, rel));
    } else if (isDir) {
      h.type = TarType::Directory;
    } else if (info.kind == core::native::FileKind::regular) {
      h.size = info.size;
    } else if (info.kind == core::native::FileKind::deviceName) {
      return core::fail(
          fmt::format("cannot archive {}: {} is the name of a device on Windows, not of a file", abs, baseName(rel)));
    } else {
      return core::fail(fmt::format("cannot archive {}: not a regular file, directory or symbolic link", abs));
    }
    VT_TRY(sink_.write(encodeTarHeader(h)));
    ++progress_.files;
    if (h.type == TarType::Regular) {
      VT_TRY(confirmIfSensitive(rel));
      VT_TRY(copyContent(abs, rel, h.size));
    }
    entryDone(h);
    if (!isDir) return {};
    VT_TRY_ASSIGN(const auto names, childNames(abs, isRoot));
    for (const std::string& name : names) {
      const std::string childAbs = abs + "/" + name;
      if (isRoot) {
        if (auto it = options_.overlay.find(name); it != options_.overlay.end()) {
          VT_TRY(visitOverlay(childAbs, name, it->second));
          continue;
        }
      }
      VT_TRY_ASSIGN(const core::native::FileInfo childInfo, lstatPath(childAbs));
      VT_TRY(visit(childAbs, isRoot ? name : rel + "/" + name, childInfo));
    }
    return {};
  }

  // A file of the overlay stands in for whatever the disk has of that name,
  // taking only the mode of a regular file there: it is what a deploy would
  // have written a moment before packing.
  core::Result<void> visitOverlay(const std::string& abs, const std::string& rel, const std::string& content) {
    VT_TRY_ASSIGN(const bool skip, leftOut(rel, false));
    if (skip) return {};
    TarHeader h;
    h.name = rel;
    core::native::FileInfo there;
    const bool regularThere = core::native::lstatPath(abs, there) && there.kind == core::native::FileKind::regular;
    h.mode = regularThere ? there.mode : 0644u;
    h.mtime = nowRoundedSeconds();
    h.size = content.size();
    VT_TRY(sink_.write(encodeTarHeader(h)));
    ++progress_.files;
    VT_TRY(confirmIfSensitive(rel));
    VT_TRY(sink_.write(content));
    progress_.inputBytes += content.size();
    VT_TRY(writePadding(h.size));
    entryDone(h);
    return {};
  }

  // The names of a directory; at the root, with the overlay's added.
  core::Result<std::vector<std::string>> childNames(const std::string& abs, bool isRoot) const {
    VT_TRY_ASSIGN(std::vector<std::string> names, listDirectory(abs));
    if (!isRoot || options_.overlay.empty()) return names;
    for (const auto& [name, content] : options_.overlay) names.push_back(name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
  }

  // Left out by the ignore patterns or an extra exclude.
  core::Result<bool> leftOut(const std::string& rel, bool isDir) const {
    if (patterns_ && patterns_->excluded(core::splitPath(rel), isDir)) return true;
    return matchesExclude(rel);
  }

  // The path or any ancestor of it (up to, not including, the root); where
  // names ignore letter case, ".VT.JSON" is the ".vt.json" it excludes.
  core::Result<bool> matchesExclude(std::string_view given) const {
    const std::string folded = core::native::kNamesIgnoreCase ? core::native::asciiLower(given) : std::string();
    const std::string_view rel = core::native::kNamesIgnoreCase ? std::string_view(folded) : given;
    for (const std::string& excluded : excludes_) {
      const std::string foldedPattern = core::native::kNamesIgnoreCase ? core::native::asciiLower(excluded)
                                                                       : std::string();
      const std::string& pattern = core::native::kNamesIgnoreCase ? foldedPattern : excluded;
      for (std::string_view p = rel;;) {
        VT_TRY_ASSIGN(const bool hit, globMatch(pattern, p));
        if (hit) return true;
        const std::size_t slash = p.rfind('/');
        if (slash == std::string_view::npos) break;
        p = p.substr(0, slash);
      }
    }
    return false;
  }

  // Where the link leads on this disk, and then where its text leads once
  // the archive is unpacked elsewhere: both must stay inside the project
  // (the rule every reader of project files shares).
  core::Result<std::string> linkTarget(const std::string& abs, std::string_view rel) const {
    VT_TRY_ASSIGN(std::optional<std::string> kept, core::linkTextInProject(root_, realRoot_, rel));
    if (!kept)
      return core::fail(fmt::format("security violation (T1027): symlink {} points outside the project root", abs));
    return std::move(*kept);
  }

  core::Result<void> confirmIfSensitive(const std::string& rel) const {
    if (!scanner::isSensitiveFileName(baseName(rel))) return {};
    if (options_.onSensitive) {
      options_.onSensitive(rel);
      return {};
    }
    // A file name is the project's text, whatever it holds.
    const std::string warning = fmt::format("Sensitive file detected in build context: {}", console::terminalSafe(rel));
    if (options_.warn) {
      options_.warn(warning);
    } else {
      console::printWarn(std::string_view(warning));
    }
    constexpr std::string_view question =
        "This file is not in .dockerignore and will be deployed. Do you want to continue?";
    const bool yes = options_.confirm ? options_.confirm(question) : console::askConfirm(question);
    if (!yes) {
      return core::fail(
          fmt::format("deployment aborted: sensitive file {} was not ignored — add the line '{}' to "
                      ".gitignore to leave it out",
                      rel, ignoreLineFor(rel)));
    }
    return {};
  }

  core::Result<void> copyContent(const std::string& abs, const std::string& rel, std::uint64_t size) {
    const int fd = core::native::openPath(abs, O_RDONLY | core::native::kOpenNoFollow);
    if (fd < 0) return core::fail(core::pathError("open", abs, errno));
    const core::UniqueFd closer(fd);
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
      options_.onEntry(PackedEntry{h.name, kindOf(h.type), h.type == TarType::Regular ? h.size : 0});
    }
    if (!options_.onProgress) return;
    progress_.outputBytes = sink_.bytesWritten();
    options_.onProgress(progress_);
  }

  std::string root_;
  std::string realRoot_;
  std::optional<IgnoreList> patterns_;
  const std::vector<std::string>& excludes_;
  GzipFileSink& sink_;
  const ArtifactOptions& options_;
  PackProgress progress_;
};

bool hasIgnoreFile(const std::string& root, const scanner::FileOverlay& overlay) {
  for (const char* name : {".dockerignore", ".gitignore"}) {
    if (overlay.contains(name)) return true;
    core::native::FileInfo info;
    if (core::native::statPath(root + "/" + name, info) && info.kind != core::native::FileKind::directory) return true;
  }
  return false;
}

// The patterns, when the root has an ignore file. An ignore file that is
// there and cannot be read stops the packing: without its patterns the
// archive would hold what the user excluded.
core::Result<std::optional<IgnoreList>> loadPatterns(const std::string& root, const scanner::FileOverlay& overlay) {
  if (!hasIgnoreFile(root, overlay)) return std::optional<IgnoreList>();
  VT_TRY_ASSIGN(IgnoreList list, loadIgnorePatterns(core::native::pathFromText(root)));
  return std::optional<IgnoreList>(std::move(list));
}

// The checks made before anything is packed; the root's real path.
core::Result<std::string> checkInputs(const std::string& root, const std::vector<std::string>& excludes) {
  for (const std::string& pattern : excludes) VT_TRY(validateGlob(pattern));
  return resolvePath(root);
}

// The walk and the end of the archive into `sink`; the digest of its bytes.
core::Result<std::string> packTo(GzipFileSink& sink, const std::string& root, const std::string& realRoot,
                                 std::optional<IgnoreList> patterns, const std::vector<std::string>& excludes,
                                 const ArtifactOptions& options) {
  Walker walker(root, realRoot, std::move(patterns), excludes, sink, options);
  VT_TRY(walker.walkRoot());
  VT_TRY(sink.write(tarTrailer()));
  VT_TRY_ASSIGN(const crypto::Digest digest, sink.finish());
  return crypto::hexEncode(digest);
}

core::Result<std::string> packInto(const std::filesystem::path& path, const std::string& root,
                                   std::optional<IgnoreList> patterns, const std::vector<std::string>& excludes,
                                   const ArtifactOptions& options) {
  VT_TRY_ASSIGN(const std::string realRoot, checkInputs(root, excludes));
  const std::string pathText = core::native::textOfPath(path);
  const int fd = core::native::openPath(pathText, O_WRONLY | O_TRUNC);
  if (fd < 0) return core::fail(core::pathError("open", pathText, errno));
  const core::UniqueFd closer(fd);
  GzipFileSink sink(fd, pathText);
  return packTo(sink, root, realRoot, std::move(patterns), excludes, options);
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

core::Result<Artifact> ArtifactTarGz(const std::filesystem::path& root, const std::vector<std::string>& excludes,
                                     const ArtifactOptions& options) {
  auto path = core::createTempFile("vt-deploy", ".tar.gz");
  if (!path) return core::fail(core::Error::wrap("failed to create temp file", path.error()));
  // Listed until the caller deletes it: an interrupt must not leave it in the temp directory.
  core::removeOnInterrupt(*path);
  const std::string rootText = core::native::textOfPath(root);
  auto patterns = loadPatterns(rootText, options.overlay);
  core::Result<std::string> digest = patterns ? packInto(*path, rootText, std::move(*patterns), excludes, options)
                                              : core::Result<std::string>(core::fail(patterns.error()));
  if (!digest) {
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
    core::forgetOnInterrupt(*path);
    // An unreadable ignore file is reported as it is: nothing was packed.
    return core::fail(patterns ? core::Error::wrap("failed to create archive", digest.error()) : digest.error());
  }
  return Artifact{*path, std::move(*digest)};
}

core::Result<ArtifactMeasure> MeasureArtifact(const std::filesystem::path& root,
                                              const std::vector<std::string>& excludes,
                                              const ArtifactOptions& options) {
  const std::string rootText = core::native::textOfPath(root);
  VT_TRY_ASSIGN(std::optional<IgnoreList> patterns, loadPatterns(rootText, options.overlay));
  auto measure = [&]() -> core::Result<ArtifactMeasure> {
    VT_TRY_ASSIGN(const std::string realRoot, checkInputs(rootText, excludes));
    GzipFileSink sink(-1, "(counted)");
    VT_TRY_ASSIGN(std::string digest, packTo(sink, rootText, realRoot, std::move(patterns), excludes, options));
    return ArtifactMeasure{sink.bytesWritten(), std::move(digest)};
  };
  auto measured = measure();
  if (!measured) return core::fail(core::Error::wrap("failed to create archive", measured.error()));
  return measured;
}

}  // namespace vt::deploy

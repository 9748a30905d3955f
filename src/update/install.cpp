#include "update/install.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "core/files.h"
#include "core/native_files.h"
#include "core/settings.h"
#include "crypto/crypto.h"
#include "net/http.h"
#include "os/os.h"
#include "update/install_platform.h"

namespace vt::update {
namespace fs = std::filesystem;

namespace {

std::string archName() {
#if defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#else
  return "amd64";
#endif
}

// The updater's failed file operations keep the C library's spelling of
// errno ("No space left on device").
core::Error errnoError(std::string_view op, const fs::path& path) {
  return core::pathError(op, core::native::textOfPath(path), errno, core::ErrnoSpelling::system);
}

// Where SecureUpdate put the new executable. The running file's own path
// cannot tell any more once the copy fallback has moved it to ".old".
std::optional<fs::path>& installedExecutable() {
  static std::optional<fs::path> path;
  return path;
}

// Write all of `in` to `target` (created 0755, or truncated).
core::Result<void> copyInto(std::ifstream& in, const fs::path& source, const fs::path& target) {
  std::FILE* out = core::native::openStream(core::native::textOfPath(target), "wb");
  if (out == nullptr) return core::fail(errnoError("open", target));
  (void)core::native::changeMode(core::native::textOfPath(target), 0755);
  std::vector<char> buf(1 << 16);
  core::Result<void> result;
  while (result && in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    auto n = static_cast<std::size_t>(in.gcount());
    if (n > 0 && std::fwrite(buf.data(), 1, n, out) != n) result = core::fail(errnoError("write", target));
  }
  if (result && in.bad()) result = core::fail(errnoError("read", source));
  // The last buffered bytes reach the disk only here: a full disk may show
  // up no earlier, and must not pass for a finished copy.
  if (std::fclose(out) != 0 && result) result = core::fail(errnoError("write", target));
  return result;
}

}  // namespace

std::string assetName() {
  return "vt-" + detail::osName() + "-" + archName() + std::string(detail::executableSuffix());
}

core::Result<void> SecureUpdate(const UpdateManifest& manifest, const DownloadLimits& limits) {
  const std::string asset = assetName();
  if (!manifest.Hashes || !manifest.Hashes->contains(asset)) {
    return core::fail("no binary available for platform " + asset);
  }
  const std::string& expected = manifest.Hashes->at(asset);

  VT_TRY_ASSIGN(fs::path tmp, core::createTempFile("vt-update", ""));
  // The download's temporary file: removed on every way out, an interrupt
  // included, unless it became the executable.
  core::TempFileGuard guard(tmp, core::TempFileGuard::OnInterrupt::remove);

  std::FILE* out = core::native::openStream(core::native::textOfPath(tmp), "wb");
  if (out == nullptr) return core::fail(errnoError("open", tmp));
  crypto::Sha256 hash;
  bool writeFailed = false;
  int writeErrno = 0;

  net::Request req;
  req.method = "GET";
  req.url = core::serviceSettings().releasesUrl + "/" + asset;
  // No overall limit (the asset may be large and the line slow), but a
  // trickle below the floor, or silence, ends it; so does an oversized body.
  req.minRate = {limits.minBytesPerSecond, limits.rateWindow};
  const std::uint64_t maxBytes = limits.maxBytes;
  req.bodyLimit = [maxBytes](long status) {
    return net::BodyLimit{status == 200 ? static_cast<std::size_t>(maxBytes) : net::kErrorBodyLimit, true};
  };
  // Every body is written; a non-200 one is discarded with the file.
  req.onBodyChunk = [&](std::string_view chunk) -> core::Result<void> {
    if (std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()) {
      writeFailed = true;
      writeErrno = errno;
      return core::fail(
          core::pathError("write", core::native::textOfPath(tmp), writeErrno, core::ErrnoSpelling::system));
    }
    hash.update(chunk);
    return {};
  };
  auto resp = net::perform(req);
  if (std::fclose(out) != 0 && !writeFailed) return core::fail(errnoError("close", tmp));
  if (!resp) return std::unexpected(resp.error());
  if (resp->status != 200) return core::fail("failed to download binary: HTTP " + std::to_string(resp->status));
  if (resp->bodyCut) return core::fail("failed to download binary: larger than " + std::to_string(maxBytes) + " bytes");

  const std::string actual = crypto::hexEncode(hash.finish());
  if (actual != expected) return core::fail("hash mismatch: expected " + expected + ", got " + actual);

  if (!core::native::changeMode(core::native::textOfPath(tmp), 0755)) return core::fail(errnoError("chmod", tmp));
  VT_TRY_ASSIGN(fs::path exe, os::executablePath());

  std::error_code ec;
  fs::rename(tmp, exe, ec);
  if (!ec) {
    guard.keep();
    installedExecutable() = exe;
    return {};
  }
  // Another file system, or the running file cannot be renamed over: copy.
  VT_TRY(replaceFile(tmp, exe));
  installedExecutable() = exe;
  return {};
}

core::Result<void> replaceFile(const fs::path& source, const fs::path& target) {
  std::ifstream in(source, std::ios::binary);
  if (!in) return core::fail(errnoError("open", source));
  fs::path old = target;
  old += ".old";
  std::error_code moveError;
  fs::rename(target, old, moveError);
  auto copied = copyInto(in, source, target);
  // The running file sits under ".old" now: a failed copy (a full disk)
  // must not leave a truncated executable in its place.
  if (!copied && !moveError) {
    std::error_code ignored;
    fs::rename(old, target, ignored);
  }
  return copied;
}

core::Error restartWithNewBinary(const std::vector<std::string>& args, const std::function<void()>& beforeExit) {
  auto exe = installedExecutable() ? core::Result<fs::path>(*installedExecutable()) : os::executablePath();
  if (!exe) return core::Error::wrap("failed to get executable path", exe.error());
  std::vector<std::string> childArgs{"--no-auto-update"};
  childArgs.insert(childArgs.end(), args.begin(), args.end());
  std::fflush(stdout);
  std::fflush(stderr);
  auto status = os::runAndWait(*exe, childArgs);
  if (!status) return core::Error::wrap("failed to restart", status.error());
  if (*status != 0)
    return core::Error::wrap("failed to restart", core::Error("exit status " + std::to_string(*status)));
  if (beforeExit) beforeExit();
  std::exit(0);
}

}  // namespace vt::update

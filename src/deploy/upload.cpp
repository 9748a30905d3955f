/*
 * Uploads a local archive file with one authenticated PUT. The file is opened once and stays open
 * until the function returns, and the request's body source reads it on demand as the transfer
 * runs. Progress reports go straight through to the caller. Any 2xx status is success; any other
 * status becomes an error that quotes the response body.
 */
#include "deploy/upload.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "core/files.h"
#include "core/native_files.h"
#include "core/quoted_text.h"
#include "net/http.h"

namespace vt::deploy {
namespace {

// No byte moving for this long means the peer is gone; every network wait
// needs a bound even where the whole transfer has none.
constexpr std::chrono::seconds kStallLimit{120};

}  // namespace

// Joins the parts with slashes and escapes nothing, so base "b", user "u1" and app "a" give
// "b/u1/a.tar.gz".
std::string uploadAddress(const std::string& storageBase, const std::string& userId, const std::string& appId) {
  return fmt::format("{}/{}/{}.tar.gz", storageBase, userId, appId);
}

core::Result<void> UploadArtifact(const std::filesystem::path& archive, const std::string& token,
                                  const std::string& address,
                                  const std::function<void(std::uint64_t sent)>& onProgress) {
  const std::string path = core::native::textOfPath(archive);
  const int fd = core::native::openPath(path, O_RDONLY);
  if (fd < 0) return core::fail(core::Error::wrap("failed to open file", core::pathError("open", path, errno)));
  // The body source below reads this descriptor, and only during perform, so closing it when the
  // function returns is late enough.
  const core::UniqueFd closer(fd);

  net::Request req;
  req.method = "PUT";
  req.url = address;
  req.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/gzip"}};
  req.stallTimeout = kStallLimit;
  req.bodyLimit = net::errorBodyOnly;  // success needs no body; a refusal is quoted
  // Each call fills at most cap bytes. A return of 0 at end of file ends the body, an interrupted
  // read is retried, and any other read error ends the transfer with an error naming the path.
  req.bodySource = [fd, path](char* buf, std::size_t cap) -> core::Result<std::size_t> {
    for (;;) {
      const auto n = ::read(fd, buf, cap);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return core::fail(core::pathError("read", path, errno));
    }
  };
  if (onProgress) req.onUploadProgress = onProgress;

  auto resp = net::perform(req);
  if (!resp) return core::fail(core::Error::wrap("upload request failed", resp.error()));
  // 200 through 299 inclusive count as success, and the response body is ignored.
  if (resp->status >= 200 && resp->status <= 299) return {};
  return core::fail(fmt::format("upload failed (HTTP {}): {}", resp->status, core::quotedText(resp->body)));
}

}  // namespace vt::deploy

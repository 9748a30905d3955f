// The one HTTP client of the program, over libcurl.
//
// Every request goes through the process-wide transport: the standard one
// (system trust roots, environment proxies honoured) until
// `installPinnedTransport` runs, the pinned one after it (chain and host
// verification, then the leaf's SPKI pin check, never a proxy, HTTP/1.1,
// connections reused per host). A request may ask for the standard
// transport explicitly (the update check of the pre-command hook does).
// Trust roots: SSL_CERT_FILE / SSL_CERT_DIR replace the system store.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace vt::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;  // sent with canonical names (Content-Type, X-Hasura-User-Id)
  std::string body;
  // Streamed request body of unknown length, sent with chunked transfer
  // coding: fill `buf` with up to `cap` bytes and return the count, 0 at the
  // end, or an error to abort the request.
  std::function<Result<std::size_t>(char* buf, std::size_t cap)> bodySource;
  std::chrono::milliseconds timeout{0};         // whole exchange incl. body; 0 = none
  std::chrono::milliseconds connectTimeout{0};  // 0 = none
  std::chrono::milliseconds stallTimeout{0};    // abort when no byte moves this long; 0 = none
  const Context* context = nullptr;             // cancelled => request aborted
  // Streamed answer body: called for each piece as it arrives; when set, the
  // Response's body stays empty. An error aborts the transfer and is returned.
  std::function<Result<void>(std::string_view chunk)> onBodyChunk;
  // Called once with the answer's status code before its first body piece
  // reaches onBodyChunk (so a streaming caller can treat error bodies apart).
  std::function<void(long status)> onResponseStatus;
  // Called with the total bytes of request body sent so far.
  std::function<void(std::uint64_t sent)> onUploadProgress;
  bool forceStandardTransport = false;
};

struct Response {
  long status = 0;
  Headers headers;
  std::string body;
  // The first header of that name (case-insensitive), or "".
  [[nodiscard]] std::string header(std::string_view name) const;
};

// Perform one request. Transport failures come back as errors with Go's
// shape: `<Method> "<url>": <reason>`; any HTTP status is a success here.
[[nodiscard]] Result<Response> perform(const Request& request);

// Make the pinned transport the process-wide one (idempotent).
void installPinnedTransport(const std::array<std::string, 4>& pins);
[[nodiscard]] bool pinnedTransportInstalled();

// Trust-root settings for any TLS client of the program (the websocket too):
// the CA file and CA directory from SSL_CERT_FILE / SSL_CERT_DIR, or empty.
struct TrustRoots {
  std::string caFile;
  std::string caDir;
};
[[nodiscard]] TrustRoots trustRoots();

}  // namespace vt::net

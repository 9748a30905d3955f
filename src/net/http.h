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
  // The most bytes of the final answer's body to read, chosen by its status
  // (unset or 0: all of it). Past the limit the body ends there: the rest is
  // never read, the connection is dropped and Response::bodyCut is set.
  std::function<std::size_t(long status)> bodyLimit;
  // Abort when fewer than `bytesPerSecond` moved (either way) over the last
  // `window`; 0 = no floor.
  struct MinRate {
    std::uint64_t bytesPerSecond = 0;
    std::chrono::milliseconds window{0};
  } minRate;
  bool forceStandardTransport = false;
};

struct Response {
  long status = 0;
  Headers headers;
  std::string body;
  bool bodyCut = false;  // the body went past Request::bodyLimit
  // The first header of that name (case-insensitive), or "".
  [[nodiscard]] std::string header(std::string_view name) const;
};

// An error answer's body is only ever quoted in a message: no more than
// this much of one is read.
inline constexpr std::size_t kErrorBodyLimit = std::size_t{1} << 20;
// A Request::bodyLimit for callers that read all of a 2xx answer and quote
// any other: kErrorBodyLimit outside 200–299.
[[nodiscard]] std::size_t errorBodyLimit(long status);

// Perform one request. Transport failures come back as errors with Go's
// shape: `<Method> "<url>": <reason>`; any HTTP status is a success here.
//
// Redirects (301, 302, 303, 307, 308; at most 10) are followed as the
// platform's client does, except that a redirect of a streamed body
// (bodySource), which cannot be sent twice, is returned as the answer, and a
// redirect from https to http is refused with an error whatever the
// transport, so no header meant for TLS travels in clear text.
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

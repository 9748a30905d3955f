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

// Every answer vt reads is bounded. A JSON document of any service fits in
// this much; an error answer is only ever quoted, and no more than this
// much of one is read.
inline constexpr std::size_t kDocumentLimit = std::size_t{1} << 20;
inline constexpr std::size_t kErrorBodyLimit = std::size_t{1} << 20;
// A stream read to its end (the log stream): its reader bounds what it keeps.
inline constexpr std::size_t kNoBodyLimit = static_cast<std::size_t>(-1);

// The most bytes of an answer's body to read, and what a longer one means.
struct BodyLimit {
  std::size_t bytes = kDocumentLimit;
  // false: a longer body fails the request with "answer body larger than
  // <n>". true: its first `bytes` bytes are the answer and Response::bodyCut
  // is set (a body that is only quoted, or a caller that words its own error).
  bool keepCutBody = false;
};

// The rule for a caller that reads a 2xx answer as a document and quotes any
// other: kDocumentLimit for 2xx (longer fails), kErrorBodyLimit otherwise
// (cut).
[[nodiscard]] BodyLimit defaultBodyLimit(long status);
// Every status is a document (an API that answers errors in JSON too).
[[nodiscard]] BodyLimit documentBodyLimit(long status);
// A 2xx answer's body is not read at all; any other is quoted (cut at
// kErrorBodyLimit).
[[nodiscard]] BodyLimit errorBodyOnly(long status);

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;  // sent with canonical names (Content-Type, X-Hasura-User-Id)
  std::string body;
  // Streamed request body of unknown length, sent with chunked transfer
  // coding: fill `buf` with up to `cap` bytes and return the count, 0 at the
  // end, or an error to abort the request.
  std::function<core::Result<std::size_t>(char* buf, std::size_t cap)> bodySource;
  std::chrono::milliseconds timeout{0};         // whole exchange incl. body; 0 = none
  std::chrono::milliseconds connectTimeout{0};  // 0 = none
  std::chrono::milliseconds stallTimeout{0};    // abort when no byte moves this long; 0 = none
  const core::Context* context = nullptr;       // cancelled => request aborted
  // Streamed answer body: called for each piece as it arrives; when set, the
  // Response's body stays empty. An error aborts the transfer and is returned.
  std::function<core::Result<void>(std::string_view chunk)> onBodyChunk;
  // Called once with the answer's status code before its first body piece
  // reaches onBodyChunk (so a streaming caller can treat error bodies apart).
  std::function<void(long status)> onResponseStatus;
  // Called with the total bytes of request body sent so far.
  std::function<void(std::uint64_t sent)> onUploadProgress;
  // How much of the final answer's body to read, chosen by its status;
  // unset: defaultBodyLimit. The transfer stops as soon as a body passes its
  // limit, so nothing beyond it is ever held in memory.
  std::function<BodyLimit(long status)> bodyLimit;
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
  bool bodyCut = false;  // the body went past a limit that keeps the cut body
  // The first header of that name (case-insensitive), or "".
  [[nodiscard]] std::string header(std::string_view name) const;
};

// Perform one request. Transport failures come back as errors with Go's
// shape: `<Method> "<url>": <reason>`; any HTTP status is a success here.
//
// Redirects (301, 302, 303, 307, 308; at most 10) are followed as the
// platform's client does, except that a redirect of a streamed body
// (bodySource), which cannot be sent twice, is returned as the answer, and a
// redirect from https to http is refused with an error whatever the
// transport, so no header meant for TLS travels in clear text.
// Authorization and cookies go on to a redirect target only when it has the
// first request's origin (credentialsMayFollow).
[[nodiscard]] core::Result<Response> perform(const Request& request);

// True when `to` has the scheme, host and port of `from` (default ports
// filled in, letter case of scheme and host ignored): a bearer token is
// meant for one origin, and another port or a sub-domain may be another
// service.
[[nodiscard]] bool credentialsMayFollow(const std::string& from, const std::string& to);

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

// A secure-websocket client for JSON text messages (Boost.Beast over
// OpenSSL).
//
// The socket lives on its own I/O thread; every operation is handed to that
// thread and waited for, so one reader and one writer may use a connection at
// the same time without sharing OpenSSL state between threads. No proxy is
// ever used; certificates are checked against the trust roots of
// `trustRoots()` (or the system store) and the host name, the standard
// verification only: the HTTPS client's key pins do not apply here.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace vt::net {

// Go's textproto.CanonicalMIMEHeaderKey: "x-hasura-user-id" -> "X-Hasura-User-Id".
// A key holding a character outside the token set is returned unchanged.
[[nodiscard]] std::string canonicalHeaderKey(std::string_view key);

struct DialOptions {
  std::vector<std::pair<std::string, std::string>> headers;  // sent with canonical names
  std::string subprotocol;                                   // requested when not empty; the server may select none
  std::chrono::milliseconds handshakeTimeout{10000};
};

// The largest message a read accepts (a longer one fails the read): a
// snapshot of every resource of a large account is a few MiB.
inline constexpr std::size_t kMessageLimit = std::size_t{16} << 20;

// The sentinel of a read that waited longer than its limit.
[[nodiscard]] const core::Error& ErrReadTimeout();

class WebSocket {
 public:
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Connects to a ws:// or wss:// URL and completes the handshake within
  // the handshake limit (TCP, TLS and upgrade together).
  [[nodiscard]] static core::Result<std::unique_ptr<WebSocket>> dial(std::string_view url, const DialOptions& options);

  // Sends one text frame. Callers serialise their writes.
  [[nodiscard]] core::Result<void> writeText(std::string_view text);
  // Waits for the next message (text or binary). With a limit, a silent
  // connection gives ErrReadTimeout and the connection is closed.
  [[nodiscard]] core::Result<std::string> read(std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // Sends a close frame (briefly waited for) and closes the socket; a
  // pending read then fails. Safe to call more than once and from any thread.
  [[nodiscard]] core::Result<void> close();

  // The sub-protocol the server selected ("" for none).
  [[nodiscard]] const std::string& selectedSubprotocol() const;

  struct Impl;  // the connection behind the handle (internal)

 private:
  explicit WebSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vt::net

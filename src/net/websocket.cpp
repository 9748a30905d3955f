#include "net/websocket.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "net/http.h"
#include "os/os.h"

namespace vt::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

std::string canonicalHeaderKey(std::string_view key) {
  auto isToken = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  };
  for (unsigned char c : key) {
    if (!isToken(c)) return std::string(key);
  }
  std::string out(key);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

const core::Error& ErrReadTimeout() {
  static const core::Error e = core::Error::sentinel("websocket read timed out");
  return e;
}

namespace {

struct ParsedUrl {
  bool secure = false;
  std::string host;  // without brackets
  std::string port;
  std::string target;
  std::string hostHeader;
};

core::Result<ParsedUrl> parseUrl(std::string_view url) {
  ParsedUrl u;
  std::string_view rest;
  if (url.starts_with("wss://")) {
    u.secure = true;
    rest = url.substr(6);
  } else if (url.starts_with("ws://")) {
    rest = url.substr(5);
  } else {
    return core::fail(fmt::format("malformed ws or wss URL: {}", url));
  }
  auto slash = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, slash);
  if (slash == std::string_view::npos) {
    u.target = "/";
  } else {
    std::string_view t = rest.substr(slash);
    u.target = t.front() == '?' ? fmt::format("/{}", t) : std::string(t);
  }
  std::string_view hostPart = authority;
  std::string_view portPart;
  if (authority.starts_with("[")) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return core::fail(fmt::format("malformed ws or wss URL: {}", url));
    hostPart = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') portPart = authority.substr(close + 2);
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    hostPart = authority.substr(0, colon);
    portPart = authority.substr(colon + 1);
  }
  if (hostPart.empty()) return core::fail(fmt::format("malformed ws or wss URL: {}", url));
  u.host = std::string(hostPart);
  u.port = portPart.empty() ? (u.secure ? "443" : "80") : std::string(portPart);
  u.hostHeader = std::string(authority);
  return u;
}

bool isIpLiteral(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

// A promise for one asynchronous step, completed by its handler.
struct Step {
  std::shared_ptr<std::promise<beast::error_code>> promise = std::make_shared<std::promise<beast::error_code>>();
  std::future<beast::error_code> future = promise->get_future();
  auto handler() {
    return [p = promise](beast::error_code ec, auto&&...) { p->set_value(ec); };
  }
};

core::Error fromCode(const beast::error_code& ec) { return core::Error(ec.message()); }

// A message read straight into the string handed out. Beast asks for the
// rest of the frame before every read of a few kilobytes; asio's string
// buffer zeroes all that room each time and gives it back at each commit,
// which for a megabyte result set zeroed gigabytes. Here the room stays
// and is never zeroed: the socket writes it before anything reads it.
class MessageBuffer {
 public:
  using const_buffers_type = asio::const_buffer;
  using mutable_buffers_type = asio::mutable_buffer;

  explicit MessageBuffer(std::string& text) : text_(text), size_(text.size()) {}

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::size_t max_size() const { return text_.max_size(); }
  [[nodiscard]] std::size_t capacity() const { return text_.capacity(); }
  [[nodiscard]] const_buffers_type data() const { return {text_.data(), size_}; }
  mutable_buffers_type prepare(std::size_t n) {
    if (n > max_size() - size_) throw std::length_error("websocket message too long");
    if (text_.size() < size_ + n) text_.resize_and_overwrite(size_ + n, [](char*, std::size_t room) { return room; });
    return {text_.data() + size_, n};
  }
  void commit(std::size_t n) { size_ += std::min(n, text_.size() - size_); }
  void consume(std::size_t n) {
    n = std::min(n, size_);
    text_.erase(0, n);
    size_ -= n;
  }
  // The string cut to what was read.
  void finish() { text_.resize(size_); }

 private:
  std::string& text_;
  std::size_t size_;
};

}  // namespace

// One connection: a stream type (plain or TLS) behind a small interface.
struct WebSocket::Impl {
  asio::io_context ioc;
  asio::executor_work_guard<asio::io_context::executor_type> work{ioc.get_executor()};
  std::thread io;
  std::string subprotocol;
  std::atomic<bool> closed{false};

  Impl() : io([this] { ioc.run(); }) {}
  virtual ~Impl() {
    work.reset();
    ioc.stop();
    if (io.joinable()) io.join();
  }

  // Runs `start` on the I/O thread and waits for its step, up to `until`.
  // A step that outlives its limit has its socket closed and ends aborted.
  template <typename Start>
  std::optional<beast::error_code> run(Start start, std::optional<Clock::time_point> until) {
    Step step;
    asio::post(ioc, [start, h = step.handler()]() mutable { start(h); });
    if (until && step.future.wait_until(*until) == std::future_status::timeout) {
      closeSocket();
      step.future.wait();
      return std::nullopt;
    }
    return step.future.get();
  }

  void closeSocket() {
    Step step;
    asio::post(ioc, [this, p = step.promise] {
      beast::error_code ec;
      socket().shutdown(tcp::socket::shutdown_both, ec);
      socket().close(ec);
      p->set_value(ec);
    });
    step.future.wait();
  }

  virtual core::Result<void> open(const ParsedUrl& u) = 0;
  virtual tcp::socket& socket() = 0;
  virtual core::Result<void> handshake(const ParsedUrl& u, const DialOptions& o, Clock::time_point until) = 0;
  virtual core::Result<void> writeText(std::string_view text) = 0;
  virtual core::Result<std::string> read(std::optional<std::chrono::milliseconds> limit) = 0;
  virtual void sendClose() = 0;
};

namespace {

// The system store's certificates into the context's store, where OpenSSL
// does not find them on its own (Windows).
void addNativeRoots(asio::ssl::context& tls) {
  X509_STORE* store = SSL_CTX_get_cert_store(tls.native_handle());
  for (const std::string& der : os::systemRootCertificates()) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    // A certificate OpenSSL cannot parse is one root less, not a failure.
    if (cert == nullptr) continue;
    X509_STORE_add_cert(store, cert);
    X509_free(cert);
  }
  ERR_clear_error();
}

// The TLS settings of a secure websocket: the trust roots of the program
// (SSL_CERT_FILE / SSL_CERT_DIR, else the system store) and peer
// verification. They must be complete before a stream is made from the
// context: OpenSSL copies the verify mode into each connection object when
// it is created, so a later change to the context would not reach it.
core::Result<void> configureTls(asio::ssl::context& tls) {
  boost::system::error_code ec;
  TrustRoots roots = trustRoots();
  const bool fromEnvironment = !roots.caFile.empty() || !roots.caDir.empty();
  if (!fromEnvironment && os::nativeTrustStore()) {
    addNativeRoots(tls);
  } else if (!fromEnvironment) {
    tls.set_default_verify_paths(ec);
  } else {
    if (!roots.caFile.empty()) tls.load_verify_file(roots.caFile, ec);
    if (!ec && !roots.caDir.empty()) tls.add_verify_path(roots.caDir, ec);
  }
  if (ec) return core::fail(fmt::format("failed to load trust roots: {}", ec.message()));
  tls.set_verify_mode(asio::ssl::verify_peer);
  return {};
}

// Why a TLS handshake failed, naming the certificate check when that was it.
std::string tlsFailure(SSL* ssl, const beast::error_code& ec) {
  const long verdict = SSL_get_verify_result(ssl);
  if (verdict != X509_V_OK) {
    return fmt::format("tls: failed to verify certificate: {}", X509_verify_cert_error_string(verdict));
  }
  return fmt::format("tls: {}", ec.message());
}

template <typename Stream>
struct StreamImpl final : WebSocket::Impl {
  static constexpr bool kSecure = !std::is_same_v<Stream, beast::tcp_stream>;
  asio::ssl::context tls{asio::ssl::context::tls_client};
  std::unique_ptr<websocket::stream<Stream>> ws;
  // A message is read straight into the text handed out: a flat buffer
  // and a copy of it held a megabyte result set twice, for as long as the
  // connection lasted.
  std::string message;
  std::optional<MessageBuffer> into;

  ~StreamImpl() override {
    work.reset();
    ioc.stop();
    if (io.joinable()) io.join();
  }

  // Makes the stream; for TLS only once the context is fully set up.
  core::Result<void> open(const ParsedUrl& u) override {
    if constexpr (kSecure) {
      VT_TRY(configureTls(tls));
      ws = std::make_unique<websocket::stream<Stream>>(ioc, tls);
      VT_TRY(bindHostName(u));
    } else {
      ws = std::make_unique<websocket::stream<Stream>>(ioc);
    }
    ws->read_message_max(kMessageLimit);
    return {};
  }

  tcp::socket& socket() override { return beast::get_lowest_layer(*ws).socket(); }

  // SNI and the expected name (or address), on this stream's own
  // connection object.
  core::Result<void> bindHostName(const ParsedUrl& u) {
    SSL* ssl = ws->next_layer().native_handle();
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (isIpLiteral(u.host)) {
      if (X509_VERIFY_PARAM_set1_ip_asc(param, u.host.c_str()) != 1) return core::fail("invalid IP address for TLS");
    } else {
      if (SSL_set_tlsext_host_name(ssl, u.host.c_str()) != 1 || SSL_set1_host(ssl, u.host.c_str()) != 1) {
        return core::fail("failed to set TLS host name");
      }
    }
    return {};
  }

  core::Result<void> step(std::optional<beast::error_code> r, std::string_view what) {
    if (!r) return core::fail(fmt::format("{}: i/o timeout", what));
    if (*r) return core::fail(fmt::format("{}: {}", what, r->message()));
    return {};
  }

  core::Result<void> handshake(const ParsedUrl& u, const DialOptions& o, Clock::time_point until) override {
    tcp::resolver resolver(ioc);
    tcp::resolver::results_type endpoints;
    VT_TRY(step(run(
                    [&](auto h) {
                      resolver.async_resolve(u.host, u.port,
                                             [h, &endpoints](beast::error_code ec, auto results) mutable {
                                               endpoints = results;
                                               h(ec);
                                             });
                    },
                    until),
                "dial tcp " + u.host + ":" + u.port));
    VT_TRY(step(run([&](auto h) { beast::get_lowest_layer(*ws).async_connect(endpoints, h); }, until),
                "dial tcp " + u.host + ":" + u.port));
    // Messages go out whole, one write each: held back for the peer's
    // acknowledgement of the one before (Nagle), the close frame that
    // follows a "stop" waited out the server's delayed ACK, 40 ms, at the
    // end of every command.
    beast::error_code noDelay;
    socket().set_option(tcp::no_delay(true), noDelay);
    if constexpr (kSecure) {
      auto shaken = run([&](auto h) { ws->next_layer().async_handshake(asio::ssl::stream_base::client, h); }, until);
      if (!shaken) return core::fail("tls: i/o timeout");
      if (*shaken) return core::fail(tlsFailure(ws->next_layer().native_handle(), *shaken));
    }
    ws->set_option(websocket::stream_base::decorator([&o](websocket::request_type& req) {
      for (const auto& [k, v] : o.headers) req.set(canonicalHeaderKey(k), v);
      if (!o.subprotocol.empty()) req.set(beast::http::field::sec_websocket_protocol, o.subprotocol);
    }));
    websocket::response_type response;
    VT_TRY(step(run([&](auto h) { ws->async_handshake(response, u.hostHeader, u.target, h); }, until),
                "websocket handshake"));
    subprotocol = std::string(response[beast::http::field::sec_websocket_protocol]);
    // The decorator refers to the caller's options: drop it now.
    ws->set_option(websocket::stream_base::decorator([](websocket::request_type&) {}));
    return {};
  }

  core::Result<void> writeText(std::string_view text) override {
    auto data = std::make_shared<std::string>(text);
    auto r = run(
        [this, data](auto h) {
          ws->text(true);
          ws->async_write(asio::buffer(*data), [h, data](beast::error_code ec, std::size_t) mutable { h(ec); });
        },
        Clock::now() + std::chrono::seconds(10));
    if (!r) return core::fail("write: i/o timeout");
    if (*r) return core::fail(fromCode(*r));
    return {};
  }

  core::Result<std::string> read(std::optional<std::chrono::milliseconds> limit) override {
    std::optional<Clock::time_point> until;
    if (limit) until = Clock::now() + *limit;
    auto r = run(
        [this](auto h) {
          message.clear();
          into.emplace(message);
          ws->async_read(*into, h);
        },
        until);
    if (!r) return core::fail(ErrReadTimeout());
    if (*r) return core::fail(fromCode(*r));
    into->finish();
    into.reset();
    return std::exchange(message, {});
  }

  void sendClose() override {
    run([this](auto h) { ws->async_close(websocket::close_code::normal, h); }, Clock::now() + std::chrono::seconds(1));
  }
};

}  // namespace

WebSocket::WebSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebSocket::~WebSocket() {
  if (impl_) (void)close();
}

core::Result<std::unique_ptr<WebSocket>> WebSocket::dial(std::string_view url, const DialOptions& options) {
  VT_TRY_ASSIGN(ParsedUrl u, parseUrl(url));
  const auto until = Clock::now() + options.handshakeTimeout;
  try {
    std::unique_ptr<Impl> impl;
    if (u.secure) {
      impl = std::make_unique<StreamImpl<beast::ssl_stream<beast::tcp_stream>>>();
    } else {
      impl = std::make_unique<StreamImpl<beast::tcp_stream>>();
    }
    VT_TRY(impl->open(u));
    VT_TRY(impl->handshake(u, options, until));
    return std::unique_ptr<WebSocket>(new WebSocket(std::move(impl)));
  } catch (const std::exception& e) {
    return core::fail(fmt::format("websocket: {}", e.what()));
  }
}

core::Result<void> WebSocket::writeText(std::string_view text) {
  if (impl_->closed) return core::fail("use of closed network connection");
  try {
    return impl_->writeText(text);
  } catch (const std::exception& e) {
    return core::fail(e.what());
  }
}

core::Result<std::string> WebSocket::read(std::optional<std::chrono::milliseconds> limit) {
  if (impl_->closed) return core::fail("use of closed network connection");
  try {
    return impl_->read(limit);
  } catch (const std::exception& e) {
    return core::fail(e.what());
  }
}

core::Result<void> WebSocket::close() {
  if (impl_->closed.exchange(true)) return {};
  try {
    impl_->sendClose();
    impl_->closeSocket();
  } catch (const std::exception& e) {
    return core::fail(e.what());
  }
  return {};
}

const std::string& WebSocket::selectedSubprotocol() const { return impl_->subprotocol; }

}  // namespace vt::net

// The secure websocket against a real TLS websocket server on loopback: a
// certificate the client cannot verify (unknown CA, another name or
// address) ends the dial before a single byte of the upgrade request, with
// its headers, goes out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "net/websocket.h"
#include "test_platform.h"

namespace vt::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

const fs::path kCerts = fs::path(VT_SOURCE_DIR) / "tests" / "fake_platform" / "certs";

// One connection on a loopback port, served with the named certificate of
// the fake platform. Records the upgrade request and the first message, if
// the client gets that far. Every step is bounded by the I/O limit.
class TlsWebsocketServer {
 public:
  explicit TlsWebsocketServer(const std::string& cert)
      : acceptor_(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    tls_.use_certificate_chain_file((kCerts / (cert + ".pem")).string());
    tls_.use_private_key_file((kCerts / (cert + ".key")).string(), asio::ssl::context::pem);
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      ws_.emplace(std::move(socket), tls_);
      ws_->next_layer().async_handshake(asio::ssl::stream_base::server, [this](beast::error_code e) {
        if (!e) readUpgrade();
      });
    });
    thread_ = std::thread([this] { ioc_.run_for(10s); });
  }
  ~TlsWebsocketServer() { finish(); }

  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  // Waits until the server is done with its one connection.
  void finish() {
    if (thread_.joinable()) thread_.join();
  }
  std::optional<std::string> authorization() {
    std::lock_guard<std::mutex> lock(mu_);
    return authorization_;
  }
  std::optional<std::string> message() {
    std::lock_guard<std::mutex> lock(mu_);
    return message_;
  }

 private:
  void readUpgrade() {
    http::async_read(ws_->next_layer(), buffer_, request_, [this](beast::error_code ec, std::size_t) {
      if (ec) return;
      {
        std::lock_guard<std::mutex> lock(mu_);
        authorization_ = std::string(request_[http::field::authorization]);
      }
      ws_->async_accept(request_, [this](beast::error_code e) {
        if (e) return;
        buffer_.clear();
        ws_->async_read(buffer_, [this](beast::error_code r, std::size_t) {
          if (r) return;
          {
            std::lock_guard<std::mutex> lock(mu_);
            message_ = beast::buffers_to_string(buffer_.data());
          }
          // Answers the client's close frame.
          buffer_.clear();
          ws_->async_read(buffer_, [](beast::error_code, std::size_t) {});
        });
      });
    });
  }

  asio::io_context ioc_;
  asio::ssl::context tls_{asio::ssl::context::tls_server};
  tcp::acceptor acceptor_;
  std::optional<websocket::stream<beast::ssl_stream<beast::tcp_stream>>> ws_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  std::thread thread_;
  std::mutex mu_;
  std::optional<std::string> authorization_;
  std::optional<std::string> message_;
};

// A CA directory in OpenSSL's hashed layout holding the test CA.
fs::path hashedCaDir() {
  const fs::path dir = fs::temp_directory_path() / ("vt-ca-dir-" + std::to_string(vt::testing::processId()));
  fs::create_directories(dir);
  FILE* f = std::fopen((kCerts / "ca.pem").string().c_str(), "r");
  X509* ca = f != nullptr ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
  if (f != nullptr) std::fclose(f);
  char name[16];
  std::snprintf(name, sizeof name, "%08lx.0", ca != nullptr ? X509_subject_name_hash(ca) : 0UL);
  X509_free(ca);
  fs::copy_file(kCerts / "ca.pem", dir / name, fs::copy_options::overwrite_existing);
  return dir;
}

using vt::testing::getEnv;
using vt::testing::setEnv;

TEST(SecureWebsocket, CertificateChainAndNameAreVerified) {
  const std::string caFile = (kCerts / "ca.pem").string();
  const std::string caDir = hashedCaDir().string();
  struct Case {
    const char* name;
    const char* cert;                              // served by the server
    const char* host;                              // dialled
    std::optional<std::string> certFile, certDir;  // SSL_CERT_FILE, SSL_CERT_DIR
    const char* refusal;                           // "" when the dial must succeed
  };
  const Case cases[] = {
      {"trusted leaf by address", "leaf", "127.0.0.1", caFile, std::nullopt, ""},
      {"trusted leaf by name", "leaf", "localhost", caFile, std::nullopt, ""},
      {"trust roots from a directory", "leaf", "127.0.0.1", std::nullopt, caDir, ""},
      {"leaf of a CA nobody trusts", "untrusted", "127.0.0.1", caFile, std::nullopt,
       "tls: failed to verify certificate: unable to get local issuer certificate"},
      {"trust roots without the test CA", "leaf", "127.0.0.1", (kCerts / "untrusted.pem").string(), std::nullopt,
       "tls: failed to verify certificate: unable to get local issuer certificate"},
      {"trusted leaf for another address", "otherhost", "127.0.0.1", caFile, std::nullopt,
       "tls: failed to verify certificate: IP address mismatch"},
      {"trusted leaf for another name", "otherhost", "localhost", caFile, std::nullopt,
       "tls: failed to verify certificate: hostname mismatch"},
  };
  const auto oldFile = getEnv("SSL_CERT_FILE");
  const auto oldDir = getEnv("SSL_CERT_DIR");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setEnv("SSL_CERT_FILE", c.certFile);
    setEnv("SSL_CERT_DIR", c.certDir);
    TlsWebsocketServer server(c.cert);
    DialOptions options;
    options.headers = {{"authorization", "Bearer secret-token"}};
    options.handshakeTimeout = 5s;
    const std::string url = "wss://" + std::string(c.host) + ":" + std::to_string(server.port()) + "/v1/graphql";
    auto conn = WebSocket::dial(url, options);
    if (std::string(c.refusal).empty()) {
      if (!conn) {
        ADD_FAILURE() << conn.error().text();
        continue;
      }
      EXPECT_TRUE((*conn)->writeText("hello"));
      (void)(*conn)->close();
      server.finish();
      EXPECT_EQ(server.authorization(), std::optional<std::string>("Bearer secret-token"));
      EXPECT_EQ(server.message(), std::optional<std::string>("hello"));
    } else {
      EXPECT_FALSE(conn) << "the dial went through";
      if (!conn) {
        EXPECT_EQ(conn.error().text(), c.refusal);
      }
      server.finish();
      // Not one header of the upgrade request reached the server.
      EXPECT_EQ(server.authorization(), std::nullopt);
    }
  }
  setEnv("SSL_CERT_FILE", oldFile);
  setEnv("SSL_CERT_DIR", oldDir);
  fs::remove_all(caDir);
}

#if defined(_WIN32)
// With neither variable set, the dial trusts Windows' ROOT store and nothing
// else: the test CA, which is not in it, is refused (tests/e2e: trusted once it is).
TEST(SecureWebsocket, WithoutCertVariablesOnlyTheRootStoreIsTrusted) {
  vt::testing::EnvVar file("SSL_CERT_FILE", nullptr), dir("SSL_CERT_DIR", nullptr);
  TlsWebsocketServer server("leaf");
  DialOptions options;
  options.handshakeTimeout = 5s;
  auto conn = WebSocket::dial("wss://127.0.0.1:" + std::to_string(server.port()) + "/v1/graphql", options);
  server.finish();
  ASSERT_FALSE(conn) << "trusted without the CA in the store";
  EXPECT_EQ(conn.error().text(), "tls: failed to verify certificate: unable to get local issuer certificate");
}
#endif

}  // namespace
}  // namespace vt::net

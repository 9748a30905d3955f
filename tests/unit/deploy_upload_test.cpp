// The archive upload over real HTTP against a small loopback server that
// reads the chunked body and answers as told, or cuts the connection.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/quoted_text.h"
#include "crypto/crypto.h"
#include "deploy/upload.h"
#include "loopback_http.h"

namespace fs = std::filesystem;

namespace {

// One connection: read the request (chunked body decoded), then answer
// `status` with `body` (and `headers`, each ending in CRLF), or close after
// `cutAfter` body bytes.
class OneShotServer {
 public:
  // The listener is bound before the thread starts, so port_ is filled in and url() is usable as
  // soon as construction returns; the backlog is 1.
  OneShotServer(int status, std::string body, std::size_t cutAfter = 0, std::string headers = "")
      : status_(status), body_(std::move(body)), cutAfter_(cutAfter), headers_(std::move(headers)) {
    listen_ = vt::testsupport::listenOnLoopback(port_, 1);
    thread_ = std::thread([this] { serve(); });
  }
  // Stopping the listener first lets a serve() that is still waiting in accept return with
  // kNoSocket, so the join does not hang when no client ever connected.
  ~OneShotServer() {
    vt::testsupport::stopListening(listen_);
    if (thread_.joinable()) thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/files/u/a.tar.gz"; }
  // Written by the server thread; the test reads it once UploadArtifact has returned, which is
  // after the reply that follows these writes.
  std::string head;     // request line and headers
  std::string decoded;  // the body after chunk decoding

 private:
  // Handles exactly one connection and then returns, so each test case builds a fresh server.
  void serve() {
    const auto c = vt::testsupport::acceptSocket(listen_);
    if (c == vt::testsupport::kNoSocket) return;
    std::string in;
    char buf[65536];
    auto readMore = [&] {
      const auto n = ::recv(c, buf, sizeof buf, 0);
      if (n > 0) in.append(buf, static_cast<std::size_t>(n));
      return n > 0;
    };
    // Keeps reading until the blank line that ends the headers, or until the peer closes.
    while (in.find("\r\n\r\n") == std::string::npos && readMore()) {
    }
    const std::size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos) return void(vt::testsupport::closeSocket(c));
    // The substring keeps the last header's CRLF, so checks of the form "\r\nName: value\r\n" also
    // match the final header.
    head = in.substr(0, end + 2);
    in.erase(0, end + 4);
    // Clients that send this header wait for the interim 100 answer before sending the body, so
    // without it the upload would stall.
    if (head.find("Expect: 100-continue") != std::string::npos) sendAll(c, "HTTP/1.1 100 Continue\r\n\r\n");
    // Decode chunks until the zero-size chunk.
    for (;;) {
      std::size_t eol;
      while ((eol = in.find("\r\n")) == std::string::npos) {
        if (!readMore()) return void(vt::testsupport::closeSocket(c));
      }
      // Each chunk begins with its size in hex; for example the line "8000" gives 32768 bytes.
      const std::size_t size = std::stoul(in.substr(0, eol), nullptr, 16);
      in.erase(0, eol + 2);
      if (size == 0) break;
      // A chunk is complete only once its data and the CRLF after it are buffered, hence size + 2.
      while (in.size() < size + 2) {
        // Once cutAfter_ bytes are decoded or buffered, the connection closes with no reply, so
        // the client sees a transport failure in the middle of its stream.
        if (cutAfter_ > 0 && decoded.size() + in.size() >= cutAfter_) return void(vt::testsupport::closeSocket(c));
        if (!readMore()) return void(vt::testsupport::closeSocket(c));
      }
      decoded += in.substr(0, size);
      in.erase(0, size + 2);
      if (cutAfter_ > 0 && decoded.size() >= cutAfter_) return void(vt::testsupport::closeSocket(c));
    }
    // The reply goes out only after the whole body is decoded; headers_ is inserted as given and
    // so must end in CRLF, and the reason phrase is always "X".
    sendAll(c, "HTTP/1.1 " + std::to_string(status_) + " X\r\nContent-Length: " + std::to_string(body_.size()) +
                   "\r\nConnection: close\r\n" + headers_ + "\r\n" + body_);
    vt::testsupport::closeSocket(c);
  }
  // send may accept fewer bytes than asked, so it loops until everything is out and gives up
  // quietly on any error.
  static void sendAll(vt::testsupport::Socket c, const std::string& s) {
    for (std::size_t off = 0; off < s.size();) {
      const auto n = ::send(c, s.data() + off, static_cast<int>(s.size() - off), vt::testsupport::kSendNoSignal);
      if (n <= 0) return;
      off += static_cast<std::size_t>(n);
    }
  }

  int status_;
  std::string body_;
  std::size_t cutAfter_;
  std::string headers_;
  vt::testsupport::Socket listen_ = vt::testsupport::kNoSocket;
  int port_ = 0;
  std::thread thread_;
};

// The name uses the process id, so test processes running side by side get separate files; within
// one process every test reuses the same path and removes it.
fs::path archiveOf(const std::string& bytes) {
  const fs::path p = fs::temp_directory_path() / ("vt-upload-test-" + std::to_string(::getpid()) + ".tar.gz");
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

TEST(Upload, StreamsTheFileChunkedWithItsHeaders) {
  // A 3 MiB random body cannot pass as a single small chunk, so the server has to reassemble
  // several chunks.
  const std::string bytes = vt::crypto::randomBytes(3 << 20).value();
  const fs::path file = archiveOf(bytes);
  OneShotServer server(201, "");
  std::uint64_t lastProgress = 0;
  auto r = vt::deploy::UploadArtifact(file, "tok123", server.url(), [&](std::uint64_t n) { lastProgress = n; });
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(server.head.rfind("PUT /files/u/a.tar.gz HTTP/1.1\r\n", 0), 0u) << server.head;
  EXPECT_NE(server.head.find("\r\nAuthorization: Bearer tok123\r\n"), std::string::npos);
  EXPECT_NE(server.head.find("\r\nContent-Type: application/gzip\r\n"), std::string::npos);
  EXPECT_NE(server.head.find("\r\nTransfer-Encoding: chunked\r\n"), std::string::npos);
  // A chunked request must carry no Content-Length, and none may appear anywhere in the head.
  EXPECT_EQ(server.head.find("Content-Length"), std::string::npos);
  EXPECT_TRUE(server.decoded == bytes);
  EXPECT_GE(lastProgress, bytes.size());  // the count may include the chunk framing
  EXPECT_TRUE(fs::exists(file));          // the caller removes it
  fs::remove(file);
}

TEST(Upload, StatusDecidesSuccess) {
  struct Case {
    int status;
    std::string body;
    std::string error;  // empty: success
  };
  // 200 through 299 all succeed and 300 already fails; an error quotes the body exactly as sent,
  // including an empty body or a trailing newline.
  const Case cases[] = {
      {200, "", ""},
      {201, "", ""},
      {204, "", ""},
      {299, "", ""},
      {300, "moved", "upload failed (HTTP 300): moved"},
      {403, "", "upload failed (HTTP 403): "},
      {507, "storage full\n", "upload failed (HTTP 507): storage full\n"},
  };
  const fs::path file = archiveOf("small archive");
  for (const auto& c : cases) {
    OneShotServer server(c.status, c.body);
    auto r = vt::deploy::UploadArtifact(file, "t", server.url());
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.status << ": " << r.error().text();
    } else {
      ASSERT_FALSE(r) << c.status;
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
  fs::remove(file);
}

// The archive is streamed once; following a redirect would send an empty
// body and could report it stored. Nothing listens at the target: a
// follow-up request would fail differently.
TEST(Upload, RedirectIsTheAnswer) {
  const fs::path file = archiveOf("small archive");
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    // The Location points at port 9 on loopback, where nothing answers; if the client followed it
    // the error would differ from the expected HTTP one.
    OneShotServer server(status, "moved", 0, "Location: http://127.0.0.1:9/files/u/a.tar.gz\r\n");
    auto r = vt::deploy::UploadArtifact(file, "t", server.url());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "upload failed (HTTP " + std::to_string(status) + "): moved");
    // The whole archive reached the first server before the redirect came back.
    EXPECT_EQ(server.decoded, "small archive");
  }
  fs::remove(file);
}

// An error body is read up to 1 MiB and quoted in part; the rest is never read.
TEST(Upload, ErrorBodyIsReadUpToOneMebibyte) {
  const fs::path file = archiveOf("small archive");
  // Exactly 1 MiB of 'e' is the read limit.
  const std::string mib(1 << 20, 'e');
  // Whatever the body's length, a quote keeps kQuotedTextLimit characters and then adds the cut
  // mark.
  const std::string quoted = std::string(vt::core::kQuotedTextLimit, 'e') + std::string(vt::core::kQuoteCutMark);
  struct Case {
    std::string body;
    std::string quoted;
  };
  // A short body is quoted whole; bodies of exactly 1 MiB, 1 MiB plus a tail, and 3 MiB all give
  // the same cut quote.
  const Case cases[] = {{"short", "short"}, {mib, quoted}, {mib + "tail", quoted}, {std::string(3 << 20, 'e'), quoted}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.size());
    OneShotServer server(500, c.body);
    auto r = vt::deploy::UploadArtifact(file, "t", server.url());
    ASSERT_FALSE(r);
    // EXPECT_TRUE instead of EXPECT_EQ keeps a megabyte-long text out of the failure output; only
    // its size is printed.
    EXPECT_TRUE(r.error().text() == "upload failed (HTTP 500): " + c.quoted) << r.error().text().size();
  }
  fs::remove(file);
}

TEST(Upload, ConnectionCutMidStreamIsATransportFailure) {
  // 16 MiB of data is far more than the 256 KiB at which the server hangs up, so the cut happens
  // while the client is still sending.
  const fs::path file = archiveOf(vt::crypto::randomBytes(16 << 20).value());
  OneShotServer server(201, "", 256 * 1024);
  auto r = vt::deploy::UploadArtifact(file, "t", server.url());
  ASSERT_FALSE(r);
  // Only the prefix is fixed; the text after it comes from the transport and is left unchecked.
  EXPECT_EQ(r.error().text().rfind("upload request failed: Put \"" + server.url() + "\": ", 0), 0u) << r.error().text();
  fs::remove(file);
}

TEST(Upload, MissingArchive) {
  // The file does not exist, so the open fails before any connection; the URL is never contacted.
  auto r = vt::deploy::UploadArtifact("/nonexistent/a.tar.gz", "t", "http://127.0.0.1:9/x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "failed to open file: open /nonexistent/a.tar.gz: no such file or directory");
}

TEST(Upload, AddressIsStorageUserApp) {
  // The object address is the storage base, then the user id, then the app id with ".tar.gz"
  // appended.
  EXPECT_EQ(vt::deploy::uploadAddress("https://s.example/files", "u-1", "a-2"),
            "https://s.example/files/u-1/a-2.tar.gz");
}

}  // namespace

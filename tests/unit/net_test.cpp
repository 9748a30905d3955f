// links: json
// The HTTP client against the real fake platform (HTTPS on loopback with the
// test certificates): trust roots, pinning, redirects, limits, streaming.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "fake_platform.h"
#include "json/encode.h"
#include "json/parse.h"
#include "loopback_http.h"
#include "net/http.h"
#include "test_platform.h"

namespace vt::net {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The fake platform's directory lies two levels above this file; its certs subfolder supplies the
// test CA used below.
const fs::path kFakePlatform = fs::path(__FILE__).parent_path().parent_path() / "fake_platform";
// The pins are compared only as text. The third pin appears only in the expected refusal message
// below.
constexpr const char* kLeafPin = "Rib5OziG+yrC0xtg4DEmcW93E1k0CxGFEjzvU0swSIQ=";
constexpr const char* kCaPin = "WAt1vFipTaqywFVLaStinEMZGXSOnHIR9ptzXfvW1Ro=";
constexpr const char* kUnpinnedPin = "fBo4kT/LRgXCwQPs3XjgdYHi1BwKTHBfGdKsXuWXsxM=";

// One fake platform for the whole suite; the pinned transport is installed
// once with the leaf's pin and the CA's pin (which must never count).
class Platform : public ::testing::Environment {
 public:
  // SSL_CERT_FILE points at the test CA so the standard transport can verify the fake platform's
  // chain. The pinset holds the leaf's pin, the CA's pin and two filler entries. The first test
  // shows that the CA's pin alone does not admit a leaf.
  void SetUp() override {
    port = server_.start("net-test-port");
    vt::testing::setEnv("SSL_CERT_FILE", (kFakePlatform / "certs" / "ca.pem").string());
    installPinnedTransport({kLeafPin, kCaPin, "x", "y"});
  }
  void TearDown() override { server_.stop(); }
  // Stays 0 when the fake platform does not start; Http::SetUp skips on Windows in that case.
  static inline int port = 0;

 private:
  vt::testing::FakePlatformProcess server_;
};

// The environment is registered during static initialisation, so SetUp runs before any test and
// TearDown runs after all of them.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Platform);

// "localhost" reaches the same server under a different host name, which the tests use for
// cross-host redirects.
std::string base(std::string_view host = "127.0.0.1") {
  return "https://" + std::string(host) + ":" + std::to_string(Platform::port);
}

// A JSON body and Content-Type are sent only for a non-null payload. A failure is a non-fatal
// expectation, and an empty Response is returned so the caller can still report its own
// assertions.
Response control(const std::string& method, const std::string& path, const json::Value& payload = nullptr) {
  Request r;
  r.method = method;
  r.url = base() + path;
  if (!payload.is_null()) {
    r.body = json::encode(payload);
    r.headers = {{"Content-Type", "application/json"}};
  }
  r.timeout = 10s;
  auto resp = perform(r);
  EXPECT_TRUE(resp.has_value()) << (resp ? "" : resp.error().text());
  return resp ? *resp : Response{};
}

void script(const json::Value& definition) { control("POST", "/_control/script", definition); }

// A reply that fails to parse becomes an empty array, so a size assertion fails instead of
// indexing into bad data.
json::Value recorded(const std::string& path) {
  return json::parse(control("GET", "/_control/requests?path=" + path).body).value_or(json::Value::array());
}

class Http : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(_WIN32)
    if (Platform::port == 0) GTEST_SKIP() << vt::testing::kNoFakePlatform;
#endif
    // All tests share one fake platform; resetting first clears scripted answers and recorded
    // requests, so the counts below start at zero.
    control("POST", "/_control/reset", json::Value::object());
  }
};

// The pinned transport accepts the pinned leaf. After the server switches to the unpinned leaf,
// whose issuer's key is pinned, it refuses with an error that quotes the method and URL. The
// standard transport still succeeds because the chain verifies. The last call restores the pinned
// leaf for later tests on the shared server.
TEST_F(Http, PinnedTransportAcceptsPinnedLeafAndRejectsOtherKeys) {
  script({{"path", "/ok"}, {"body", "fine"}, {"times", nullptr}});
  Request r;
  r.url = base() + "/ok";
  auto ok = perform(r);
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "fine");

  // The unpinned leaf is issued by the CA whose key is pinned: still refused.
  control("POST", "/_control/cert", {{"which", "unpinned"}});
  Request p;
  p.method = "POST";
  p.url = base("localhost") + "/ok";
  auto bad = perform(p);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "Post \"" + p.url + "\": TLS Pinning failed: public key mismatch. Got " + kUnpinnedPin +
                                    ", which is not in the trusted pinset");

  // The standard transport verifies the chain only.
  r.forceStandardTransport = true;
  r.url = base("localhost") + "/ok";
  auto standard = perform(r);
  ASSERT_TRUE(standard) << standard.error().text();
  EXPECT_EQ(standard->status, 200);
  control("POST", "/_control/cert", {{"which", "pinned"}});
}

TEST_F(Http, ChainVerificationUsesTrustRootsFromEnvironment) {
  // The variables are restored before the expectations, so a failure here cannot leave later tests
  // with broken trust roots.
  const std::string saved = std::getenv("SSL_CERT_FILE");
  vt::testing::setEnv("SSL_CERT_FILE", "/nonexistent/ca.pem");
  vt::testing::setEnv("SSL_CERT_DIR", "/nonexistent");
  Request r;
  r.url = base() + "/_control/requests";
  r.forceStandardTransport = true;
  auto resp = perform(r);
  vt::testing::setEnv("SSL_CERT_FILE", saved);
  vt::testing::setEnv("SSL_CERT_DIR", std::nullopt);
  EXPECT_FALSE(resp);
  // caFile is expected to equal the restored path, not the missing one used during the request.
  EXPECT_EQ(trustRoots().caFile, saved);
}

#if defined(_WIN32)
// With neither variable set, HTTPS trusts Windows' ROOT store and nothing
// else: the test CA, which is not in it, is refused (tests/e2e: trusted once it is).
TEST_F(Http, WithoutCertVariablesOnlyTheRootStoreIsTrusted) {
  // Both variables are unset only for this scope and restored when the guards are destroyed.
  vt::testing::EnvVar file("SSL_CERT_FILE", nullptr), dir("SSL_CERT_DIR", nullptr);
  Request r;
  r.url = base() + "/_control/requests";
  r.forceStandardTransport = true;
  r.timeout = 10s;
  const auto refused = perform(r);
  ASSERT_FALSE(refused) << "trusted without the CA in the store";
  EXPECT_NE(refused.error().text().find("certificate"), std::string::npos) << refused.error().text();
}
#endif

// Each case resets first because recorded("/to") must hold exactly one request. 301, 302 and 303
// turn the POST into a GET without a body, while 307 and 308 keep both. Authorization survives
// because "/to" has the same origin.
TEST_F(Http, RedirectsFollowThePlatformRules) {
  struct Case {
    int status;
    const char* expectMethod;
    bool expectBody;
  };
  const Case cases[] = {
      {301, "GET", false}, {302, "GET", false}, {303, "GET", false}, {307, "POST", true}, {308, "POST", true}};
  for (const auto& c : cases) {
    control("POST", "/_control/reset", json::Value::object());
    script({{"path", "/from"}, {"status", c.status}, {"headers", {{"Location", "/to"}}}});
    script({{"path", "/to"}, {"body", "arrived"}});
    Request r;
    r.method = "POST";
    r.url = base() + "/from";
    r.body = "{\"a\":1}";
    r.headers = {{"content-type", "application/json"}, {"authorization", "Bearer t"}};
    auto resp = perform(r);
    ASSERT_TRUE(resp) << resp.error().text();
    EXPECT_EQ(resp->body, "arrived") << c.status;
    auto to = recorded("/to");
    ASSERT_EQ(to.size(), 1u) << c.status;
    EXPECT_EQ(to[0]["method"], c.expectMethod) << c.status;
    EXPECT_EQ(to[0]["body"], c.expectBody ? "{\"a\":1}" : "") << c.status;
    EXPECT_EQ(to[0]["headers"].value("Authorization", ""), "Bearer t") << c.status;
  }
}

TEST_F(Http, AuthorizationIsNotForwardedToAnotherHost) {
  script({{"path", "/from"}, {"status", 302}, {"headers", {{"Location", base("localhost") + "/to"}}}});
  script({{"path", "/to"}, {"body", "arrived"}});
  Request r;
  r.url = base() + "/from";
  r.headers = {{"Authorization", "Bearer secret"}, {"X-Hasura-User-Id", "u1"}};
  auto resp = perform(r);
  ASSERT_TRUE(resp) << resp.error().text();
  auto to = recorded("/to");
  ASSERT_EQ(to.size(), 1u);
  EXPECT_FALSE(to[0]["headers"].contains("Authorization"));
  EXPECT_EQ(to[0]["headers"].value("X-Hasura-User-Id", ""), "u1");
}

// A bearer token belongs to one origin: scheme, host and port.
TEST(CredentialsMayFollow, OnlyToTheSameOrigin) {
  struct Case {
    const char* from;
    const char* to;
    bool follows;
  };
  const Case cases[] = {
      {"https://api.example.com/a", "https://api.example.com/b?x=1", true},
      {"https://api.example.com/a", "https://API.Example.COM/b", true},
      {"https://api.example.com/a", "https://api.example.com:443/b", true},
      {"http://api.example.com/a", "http://api.example.com:80/b", true},
      {"https://127.0.0.1:8443/a", "https://127.0.0.1:8443/b", true},
      {"https://[::1]:8443/a", "https://[::1]:8443/b", true},
      {"https://api.example.com/a", "https://api.example.com:8443/b", false},
      {"https://127.0.0.1:8443/a", "https://127.0.0.1:8444/b", false},
      {"https://example.com/a", "https://evil.example.com/b", false},
      {"https://example.com/a", "https://sub.example.com:443/b", false},
      {"https://api.example.com/a", "https://example.com/b", false},
      {"https://api.example.com/a", "http://api.example.com/b", false},
      {"https://api.example.com/a", "https://api.example.com.evil.net/b", false},
      {"https://api.example.com/a", "not a url", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    EXPECT_EQ(credentialsMayFollow(c.from, c.to), c.follows);
  }
}

// Another port of the same host is another service: a second fake platform
// there records what arrives. Both transports apply the same rule.
TEST_F(Http, AuthorizationIsNotForwardedToAnotherPort) {
  vt::testing::FakePlatformProcess other;
  const int otherPort = other.start("net-test-other-port");
  // Skipping keeps the test from failing when a second process cannot start.
  if (otherPort == 0) GTEST_SKIP() << "a second fake platform did not start";
  const std::string otherBase = "https://127.0.0.1:" + std::to_string(otherPort);
  auto otherRecorded = [&] {
    Request q;
    q.url = otherBase + "/_control/requests?path=/to";
    q.timeout = 10s;
    auto resp = perform(q);
    EXPECT_TRUE(resp) << (resp ? "" : resp.error().text());
    return resp ? json::parse(resp->body).value_or(json::Value::array()) : json::Value::array();
  };
  // Each pass redirects once to the other port and once to the same origin. Reset clears only the
  // main server, so the other server keeps the pinned pass's request. That is why it holds 1 after
  // the pinned pass and 2 after the standard one, and back() is the current pass.
  for (bool standard : {false, true}) {
    SCOPED_TRACE(standard ? "standard" : "pinned");
    control("POST", "/_control/reset", json::Value::object());
    script({{"path", "/from"}, {"status", 307}, {"headers", {{"Location", otherBase + "/to"}}}});
    script({{"path", "/same"}, {"status", 307}, {"headers", {{"Location", base() + "/to"}}}});
    Request r;
    r.url = base() + "/from";
    r.headers = {{"Authorization", "Bearer secret"}, {"Cookie", "session=s"}, {"X-Hasura-User-Id", "u1"}};
    r.forceStandardTransport = standard;
    r.timeout = 10s;
    ASSERT_TRUE(perform(r));
    r.url = base() + "/same";
    ASSERT_TRUE(perform(r));

    const auto elsewhere = otherRecorded();
    ASSERT_EQ(elsewhere.size(), standard ? 2u : 1u);
    const auto& h = elsewhere.back()["headers"];
    EXPECT_FALSE(h.contains("Authorization"));
    EXPECT_FALSE(h.contains("Cookie"));
    EXPECT_EQ(h.value("X-Hasura-User-Id", ""), "u1");
    // The same-origin redirect is recorded once per pass, because the main server is reset, and it
    // keeps the bearer token.
    const auto here = recorded("/to");
    ASSERT_EQ(here.size(), 1u);
    EXPECT_EQ(here[0]["headers"].value("Authorization", ""), "Bearer secret");
  }
}

// A streamed body is spent once sent: a redirect cannot be followed with it
// (it would go out empty) and is the answer itself, body included.
TEST_F(Http, RedirectOfAStreamedBodyIsTheAnswer) {
  // The body source yields "data" once and then 0 to end. After that the body cannot be replayed,
  // so for every redirect status the redirect itself comes back with its own body, and "/to" is
  // never requested.
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    control("POST", "/_control/reset", json::Value::object());
    script({{"path", "/from"}, {"status", status}, {"headers", {{"Location", "/to"}}}, {"body", "moved"}});
    script({{"path", "/to"}, {"status", 201}, {"body", "stored"}});
    bool sent = false;
    Request r;
    r.method = "PUT";
    r.url = base() + "/from";
    r.bodySource = [&](char* buf, std::size_t) -> core::Result<std::size_t> {
      if (sent) return std::size_t{0};
      sent = true;
      std::copy_n("data", 4, buf);
      return std::size_t{4};
    };
    auto resp = perform(r);
    ASSERT_TRUE(resp) << resp.error().text();
    EXPECT_EQ(resp->status, status);
    EXPECT_EQ(resp->body, "moved");
    EXPECT_EQ(recorded("/to").size(), 0u);
  }
}

// The redirect target is a plain-HTTP listener of our own: refusing means
// it never sees a connection, let alone the bearer token.
TEST_F(Http, RedirectFromHttpsToHttpIsRefusedOnEveryTransport) {
  // The plain listener records every request head, so an empty heads() proves that neither
  // transport opened a connection for either status.
  testsupport::LoopbackHttp plain;
  plain.answer("/to", {200, {}, "clear text"});
  for (bool standard : {false, true}) {
    for (int status : {302, 307}) {
      SCOPED_TRACE(std::string(standard ? "standard " : "pinned ") + std::to_string(status));
      script({{"path", "/from"}, {"status", status}, {"headers", {{"Location", plain.base() + "/to"}}}});
      Request r;
      r.url = base() + "/from";
      r.headers = {{"Authorization", "Bearer secret"}};
      r.forceStandardTransport = standard;
      auto resp = perform(r);
      ASSERT_FALSE(resp);
      EXPECT_EQ(resp.error().text(), "Get \"" + plain.base() + "/to\": refused a redirect from https to http");
    }
  }
  EXPECT_EQ(plain.heads().size(), 0u);

  // Plain HTTP to plain HTTP is not a downgrade.
  plain.answer("/from", {302, {{"Location", "/to"}}, ""});
  Request r;
  r.url = plain.base() + "/from";
  auto resp = perform(r);
  ASSERT_TRUE(resp) << resp.error().text();
  EXPECT_EQ(resp->body, "clear text");
}

// "/loop" answers every request with a redirect to itself. The server records 10 requests: the
// initial request and the first 9 redirects. The client then stops with the limit error instead of
// sending an eleventh.
TEST_F(Http, RedirectLoopStopsAfterTen) {
  script({{"path", "/loop"}, {"status", 302}, {"headers", {{"Location", "/loop"}}}, {"times", nullptr}});
  Request r;
  r.url = base() + "/loop";
  auto resp = perform(r);
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().text(), "Get \"" + base() + "/loop\": stopped after 10 redirects");
  EXPECT_EQ(recorded("/loop").size(), 10u);
}

// Lower-case names go out capitalised after each dash. No Accept header is added by default. A
// value containing CR LF fails the request with an "invalid header field value" error.
TEST_F(Http, HeadersGoOutInCanonicalFormAndInjectionIsRefused) {
  script({{"path", "/h"}});
  Request r;
  r.url = base() + "/h";
  r.headers = {{"x-hasura-user-id", "abc"}, {"content-type", "application/json"}};
  ASSERT_TRUE(perform(r));
  auto h = recorded("/h")[0]["headers"];
  EXPECT_EQ(h.value("X-Hasura-User-Id", ""), "abc");
  EXPECT_EQ(h.value("Content-Type", ""), "application/json");
  EXPECT_FALSE(h.contains("Accept"));

  r.headers = {{"X-Evil", "a\r\nInjected: yes"}};
  auto bad = perform(r);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().text().find("invalid header field value"), std::string::npos);
}

// The 300 ms timeout ends the wait for the answer, which is delayed 3 s. Next, with no timeout
// set, only the cancel fired after 200 ms can end the second call. t0 covers both calls, and
// staying under 2900 ms shows that neither waited for the delayed answer.
TEST_F(Http, OverallTimeoutAndCancellationEndTheExchange) {
  script({{"path", "/slow"}, {"delay", 3}, {"times", nullptr}});
  Request r;
  r.method = "POST";
  r.url = base() + "/slow";
  r.timeout = 300ms;
  auto t0 = std::chrono::steady_clock::now();
  auto timedOut = perform(r);
  ASSERT_FALSE(timedOut);
  EXPECT_EQ(timedOut.error().text(),
            "Post \"" + r.url + "\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");

  core::Context ctx;
  r.timeout = 0ms;
  r.context = &ctx;
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    ctx.cancel();
  });
  auto cancelled = perform(r);
  canceller.join();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().text(), "Post \"" + r.url + "\": context canceled");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2900ms);
}

// The source is called until it returns 0 and gives three "part|" pieces, 15 bytes, with no length
// known in advance. It returns 0 early if cap is below 5, because copy_n writes five bytes. The
// upload is expected to arrive chunked.
TEST_F(Http, StreamedUploadIsChunkedAndAnswersStream) {
  script({{"path", "/up"}, {"status", 201}, {"body", "abcdef"}});
  int pieces = 0;
  Request r;
  r.method = "PUT";
  r.url = base() + "/up";
  r.bodySource = [&](char* buf, std::size_t cap) -> core::Result<std::size_t> {
    if (pieces == 3 || cap < 5) return std::size_t{0};
    ++pieces;
    std::copy_n("part|", 5, buf);
    return std::size_t{5};
  };
  long seenStatus = 0;
  std::string streamed;
  // The status callback must run before the first body chunk, which the check inside onBodyChunk
  // asserts. Streamed chunks do not also fill resp->body.
  r.onResponseStatus = [&](long s) { seenStatus = s; };
  r.onBodyChunk = [&](std::string_view chunk) -> core::Result<void> {
    EXPECT_EQ(seenStatus, 201);
    streamed.append(chunk);
    return {};
  };
  auto resp = perform(r);
  ASSERT_TRUE(resp) << resp.error().text();
  EXPECT_EQ(resp->status, 201);
  EXPECT_EQ(resp->body, "");
  EXPECT_EQ(streamed, "abcdef");
  auto up = recorded("/up")[0];
  EXPECT_EQ(up["method"], "PUT");
  EXPECT_EQ(up["body"], "part|part|part|");
  EXPECT_EQ(up["headers"].value("Transfer-Encoding", ""), "chunked");
}

// A callback's error text is returned verbatim, without the method and URL prefix that transport
// errors carry. Port 9 on loopback is expected to refuse the connection.
TEST_F(Http, CallbackErrorsAbortAndTransportErrorsKeepGoShape) {
  script({{"path", "/body"}, {"body", "x"}});
  Request r;
  r.url = base() + "/body";
  r.onBodyChunk = [](std::string_view) -> core::Result<void> { return core::fail("disk full"); };
  auto aborted = perform(r);
  ASSERT_FALSE(aborted);
  EXPECT_EQ(aborted.error().text(), "disk full");

  Request refused;
  refused.method = "POST";
  refused.url = "https://127.0.0.1:9/auth/token";
  auto e = perform(refused);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().text(),
            "Post \"https://127.0.0.1:9/auth/token\": dial tcp 127.0.0.1:9: connect: connection refused");
}

// Every answer is bounded where it arrives: an error body is cut to its
// first bytes (it is only quoted), a document past its limit fails the
// request, and in both cases the transfer ends there, so even a body without
// end costs no more than the limit. Bodies within their limit are left whole.
TEST_F(Http, BodyLimitsBoundEveryAnswer) {
  testsupport::LoopbackHttp server;
  const std::string mib(kErrorBodyLimit, 'e');
  // A 64 KiB body repeated without end, sent 64 KiB every 1 ms, so only the client's limit can end
  // the transfer.
  const auto endless = [](int status) {
    return testsupport::Answer{status, {}, std::string(64 << 10, 'z'), std::chrono::milliseconds(1), 64 << 10, true};
  };
  server.answer("/exact", {500, {}, mib});
  server.answer("/over", {500, {}, mib + "tail"});
  server.answer("/ok", {200, {}, std::string(3 << 20, 'o')});
  server.answer("/endless", endless(503));
  server.answer("/doc-exact", {200, {}, std::string(kDocumentLimit, 'd')});
  server.answer("/doc-over", {200, {}, std::string(kDocumentLimit, 'd') + " "});
  server.answer("/doc-endless", endless(200));
  server.answer("/error-doc", {500, {}, mib + "tail"});
  server.answer("/created", {201, {}, "stored at /files/x"});
  using Limit = BodyLimit (*)(long);
  const Limit stream = [](long) { return BodyLimit{kNoBodyLimit, true}; };
  struct Case {
    const char* path;
    Limit limit;  // nullptr: the default
    std::size_t size;
    bool cut;
    const char* error;  // nullptr: none
  };
  // By default, error statuses are cut to kErrorBodyLimit. bodyCut is set only when bytes were
  // dropped, so "/exact" is not cut. A 200 document fails if it is even one byte past
  // kDocumentLimit. documentBodyLimit applies the document rule to a 500. errorBodyOnly gives a
  // 201 an empty, cut body and still cuts an error.
  const Case cases[] = {
      {"/exact", nullptr, kErrorBodyLimit, false, nullptr},
      {"/over", nullptr, kErrorBodyLimit, true, nullptr},
      {"/endless", nullptr, kErrorBodyLimit, true, nullptr},
      {"/ok", stream, std::size_t{3} << 20, false, nullptr},
      {"/doc-exact", nullptr, kDocumentLimit, false, nullptr},
      {"/doc-over", nullptr, 0, false, "answer body larger than 1 MiB"},
      {"/doc-endless", nullptr, 0, false, "answer body larger than 1 MiB"},
      {"/error-doc", documentBodyLimit, 0, false, "answer body larger than 1 MiB"},
      {"/created", errorBodyOnly, 0, true, nullptr},
      {"/over", errorBodyOnly, kErrorBodyLimit, true, nullptr},
  };
  // Every case runs twice, once buffered and once streamed. On an error, the streamed chunks must
  // stay within kDocumentLimit.
  for (const auto& c : cases) {
    for (bool streamed : {false, true}) {
      SCOPED_TRACE(std::string(c.path) + (streamed ? " streamed" : ""));
      std::string chunks;
      Request r;
      r.url = server.base() + c.path;
      r.timeout = 20s;
      if (c.limit != nullptr) r.bodyLimit = c.limit;
      if (streamed) {
        r.onBodyChunk = [&](std::string_view piece) -> core::Result<void> {
          chunks.append(piece);
          return {};
        };
      }
      auto resp = perform(r);
      if (c.error != nullptr) {
        ASSERT_FALSE(resp);
        EXPECT_EQ(resp.error().text(), c.error);
        EXPECT_LE(chunks.size(), kDocumentLimit);
        continue;
      }
      ASSERT_TRUE(resp) << resp.error().text();
      const std::string& body = streamed ? chunks : resp->body;
      EXPECT_EQ(body.size(), c.size);
      EXPECT_EQ(resp->bodyCut, c.cut);
      // Each such body is one repeated character, so "/over" passes only if its first bytes were
      // kept and the "tail" was dropped.
      if (c.size == kErrorBodyLimit) {
        EXPECT_TRUE(body.find_first_not_of(body[0]) == std::string::npos);  // the first bytes, not the tail
      }
    }
  }
}

// Headers are kept whole, so an answer made of headers without end is
// bounded too.
TEST_F(Http, EndlessHeadersEndTheExchange) {
  testsupport::LoopbackHttp server;
  testsupport::Answer flood{200, {}, "body"};
  // 400 headers of about 1000 bytes each, roughly 400 KB, exceed the 256 KiB header bound; "/fine"
  // carries a single such header.
  for (int i = 0; i < 400; ++i) flood.headers.emplace_back("X-Pad-" + std::to_string(i), std::string(1000, 'h'));
  server.answer("/flood", flood);
  server.answer("/fine", {200, {{"X-Pad", std::string(1000, 'h')}}, "body"});
  Request r;
  r.url = server.base() + "/flood";
  r.timeout = 20s;
  auto flooded = perform(r);
  ASSERT_FALSE(flooded);
  EXPECT_EQ(flooded.error().text(), "answer headers larger than 256 KiB");
  r.url = server.base() + "/fine";
  auto fine = perform(r);
  ASSERT_TRUE(fine) << fine.error().text();
  EXPECT_EQ(fine->body, "body");
}

TEST_F(Http, MinimumRateEndsATrickleButNotASteadyTransfer) {
  testsupport::LoopbackHttp server;
  // 10 bytes every 100 ms is 100 bytes/s without end, a tenth of the required 1000 bytes/s. The 5
  // s bound shows that the rate check ends the transfer soon after its 500 ms window.
  server.answer("/trickle", {200, {}, "0123456789", 100ms, 10, true});  // 100 bytes/s
  server.answer("/steady", {200, {}, std::string(1 << 20, 's')});
  Request r;
  r.url = server.base() + "/trickle";
  r.minRate = {1000, 500ms};
  const auto t0 = std::chrono::steady_clock::now();
  auto slow = perform(r);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().text(), "Get \"" + r.url + "\": transfer too slow: less than 1000 bytes/s over 500ms");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);

  // The same minimum rate lets a 1 MiB body sent at once complete whole.
  r.url = server.base() + "/steady";
  auto steady = perform(r);
  ASSERT_TRUE(steady) << steady.error().text();
  EXPECT_EQ(steady->body.size(), std::size_t{1} << 20);
}

}  // namespace
}  // namespace vt::net

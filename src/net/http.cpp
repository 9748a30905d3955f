// One HTTP exchange over libcurl, with redirects followed here rather than by
// curl so that the method, body and Authorization rules on a redirect are
// the platform's (see http.h), and errors worded the way the platform's
// own HTTP client words them: `Post "https://host/path": <reason>`.
#include "net/http.h"

#include <cerrno>
#include <deque>
#include <memory>
#include <optional>

#include <curl/curl.h>

#include "core/files.h"
#include "net/http_transport.h"
#include "net/os_error.h"
#include "net/websocket.h"

namespace vt::net {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMaxRedirects = 10;
// Far more than any service's headers; they are held in memory whole.
constexpr std::size_t kHeaderLimit = std::size_t{256} << 10;

// "POST" -> "Post", as the platform's client names the operation in errors.
std::string opName(std::string_view method) {
  std::string s;
  for (std::size_t i = 0; i < method.size(); ++i) {
    char c = method[i];
    s += static_cast<char>(i == 0 ? std::toupper(static_cast<unsigned char>(c))
                                  : std::tolower(static_cast<unsigned char>(c)));
  }
  return s;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;
  std::string port;
};

std::optional<UrlParts> parseUrl(const std::string& url) {
  CURLU* u = curl_url();
  if (u == nullptr) return std::nullopt;
  std::optional<UrlParts> out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    UrlParts p;
    char* part = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
      p.scheme = part;
      curl_free(part);
    }
    if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
      p.host = part;
      curl_free(part);
      // IPv6 literals come back in brackets.
      if (p.host.size() > 2 && p.host.front() == '[') p.host = p.host.substr(1, p.host.size() - 2);
    }
    if (curl_url_get(u, CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      p.port = part;
      curl_free(part);
    }
    out = p;
  }
  curl_url_cleanup(u);
  return out;
}

std::string lowerAscii(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool isSensitiveHeader(std::string_view name) {
  return equalsIgnoreCase(name, "Authorization") || equalsIgnoreCase(name, "Www-Authenticate") ||
         equalsIgnoreCase(name, "Cookie") || equalsIgnoreCase(name, "Cookie2");
}

bool isRedirectStatus(long s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

// Leaving TLS for clear text would expose whatever the request carries.
bool downgradesToPlainHttp(const std::string& from, const std::string& to) {
  auto a = parseUrl(from), b = parseUrl(to);
  return a && b && a->scheme == "https" && b->scheme == "http";
}

// "1 MiB", "256 KiB", "<n> bytes".
std::string sizeText(std::size_t n) {
  constexpr std::size_t kKiB = 1024, kMiB = kKiB * kKiB;
  if (n != 0 && n % kMiB == 0) return std::to_string(n / kMiB) + " MiB";
  if (n != 0 && n % kKiB == 0) return std::to_string(n / kKiB) + " KiB";
  return std::to_string(n) + " bytes";
}

std::string durationText(std::chrono::milliseconds d) {
  return d.count() % 1000 == 0 ? std::to_string(d.count() / 1000) + "s" : std::to_string(d.count()) + "ms";
}

// One leg of the exchange (the first request or a redirected one).
struct Leg {
  std::string method;
  std::string url;
  Headers headers;
  bool sendBody = true;
};

// Per-transfer state shared with the curl callbacks.
struct Transfer {
  const Request* request = nullptr;
  const Leg* leg = nullptr;
  Response response;
  bool headersDone = false;
  bool statusReported = false;
  bool suppressBody = false;  // a redirect's own body is not the answer
  bool bodyStarted = false;
  BodyLimit bodyLimit{kNoBodyLimit, true};  // of this answer, once it begins
  std::size_t delivered = 0;
  std::size_t headerBytes = 0;  // of every answer of this leg (100 Continue, then the final one)
  bool stoppedReading = false;  // by our choice: the body was cut or is not wanted
  std::optional<core::Error> callbackError;
  std::optional<std::string> abortReason;
  Clock::time_point lastMove = Clock::now();
  curl_off_t lastDown = 0, lastUp = 0;
  // (time, bytes moved) about every 100 ms, from the one at or before the
  // start of the minimum-rate window on.
  std::deque<std::pair<Clock::time_point, curl_off_t>> rateSamples{{Clock::now(), 0}};
  CURL* easy = nullptr;
  std::string redirectUrl;  // absolute target of a redirect answer

  bool redirectAnswer() const { return isRedirectStatus(response.status) && !response.header("Location").empty(); }
  // A redirect that will be followed; its own body is not the answer. A
  // streamed body is spent by now, so its redirect is the answer.
  bool followsRedirect() const { return redirectAnswer() && !(leg->sendBody && request->bodySource); }
};

// Once per answer, when its body begins (or it turns out to have none).
void startAnswer(Transfer& t) {
  t.statusReported = true;
  t.suppressBody = t.followsRedirect();
  if (t.suppressBody) return;
  if (t.request->onResponseStatus) t.request->onResponseStatus(t.response.status);
  t.bodyLimit = t.request->bodyLimit ? t.request->bodyLimit(t.response.status) : defaultBodyLimit(t.response.status);
}

core::Result<void> deliver(Transfer& t, std::string_view piece) {
  if (piece.empty()) return {};
  t.delivered += piece.size();
  if (t.request->onBodyChunk) return t.request->onBodyChunk(piece);
  t.response.body.append(piece);
  return {};
}

std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  // The headers are kept whole, so they are bounded as a body is.
  t->headerBytes += line.size();
  if (t->headerBytes > kHeaderLimit) {
    t->callbackError = core::Error("answer headers larger than " + sizeText(kHeaderLimit));
    return 0;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line (after 100 Continue or a redirect) starts afresh.
    t->response.headers.clear();
    t->headersDone = false;
    auto sp = line.find(' ');
    t->response.status = sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
  } else if (line.empty()) {
    if (t->response.status >= 200) t->headersDone = true;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    t->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * n;
}

std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  if (!t->statusReported) startAnswer(*t);
  if (t->suppressBody) {
    // Nobody reads a followed redirect's body: stop instead of draining it.
    t->stoppedReading = true;
    return 0;
  }
  t->bodyStarted = true;
  std::string_view piece(data, len);
  const std::size_t limit = t->bodyLimit.bytes;
  const bool over = limit != kNoBodyLimit && len > limit - t->delivered;
  if (over && !t->bodyLimit.keepCutBody) {
    t->callbackError = core::Error("answer body larger than " + sizeText(limit));
    return 0;  // aborts the transfer: the rest is never read
  }
  if (over) piece = piece.substr(0, limit - t->delivered);
  if (auto r = deliver(*t, piece); !r) {
    t->callbackError = r.error();
    return 0;  // aborts the transfer
  }
  if (over) {
    t->response.bodyCut = true;
    t->stoppedReading = true;
    return 0;
  }
  return len;
}

std::size_t onRead(char* buf, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  auto r = t->request->bodySource(buf, size * n);
  if (!r) {
    t->callbackError = r.error();
    return CURL_READFUNC_ABORT;
  }
  return *r;
}

// Fewer bytes than the floor asks for over the last window (the window
// counts from the start of the leg, so a silent server is caught as well).
bool belowMinRate(Transfer& t, Clock::time_point now, curl_off_t moved) {
  const auto& floor = t.request->minRate;
  if (floor.bytesPerSecond == 0 || floor.window.count() <= 0) return false;
  auto& samples = t.rateSamples;
  if (now - samples.back().first >= std::chrono::milliseconds(100)) samples.emplace_back(now, moved);
  while (samples.size() >= 2 && samples[1].first <= now - floor.window) samples.pop_front();
  const auto [since, before] = samples.front();
  if (now - since < floor.window) return false;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
  return static_cast<std::uint64_t>(moved - before) * 1000 < floor.bytesPerSecond * static_cast<std::uint64_t>(ms);
}

int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  const Request& r = *t->request;
  auto now = Clock::now();
  if (dlnow != t->lastDown || ulnow != t->lastUp) {
    if (ulnow != t->lastUp && r.onUploadProgress) r.onUploadProgress(static_cast<std::uint64_t>(ulnow));
    t->lastDown = dlnow;
    t->lastUp = ulnow;
    t->lastMove = now;
  }
  if (r.context != nullptr && r.context->done()) {
    t->abortReason = r.context->cancelled() ? "context canceled" : "context deadline exceeded";
    return 1;
  }
  if (r.stallTimeout.count() > 0 && now - t->lastMove > r.stallTimeout) {
    t->abortReason = "connection stalled: no data moved for " + std::to_string(r.stallTimeout.count()) + "ms";
    return 1;
  }
  if (belowMinRate(*t, now, dlnow + ulnow)) {
    t->abortReason = "transfer too slow: less than " + std::to_string(r.minRate.bytesPerSecond) + " bytes/s over " +
                     durationText(r.minRate.window);
    return 1;
  }
  return 0;
}

// The reason text of a failed transfer, worded like the platform's client.
std::string failureReason(const Transfer& t, CURLcode code, const char* curlText, const UrlParts& where) {
  if (t.abortReason) return *t.abortReason;
  if (!detail::pinFailure().empty()) return detail::pinFailure();
  long osErrno = 0;
  curl_easy_getinfo(t.easy, CURLINFO_OS_ERRNO, &osErrno);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return t.headersDone ? "context deadline exceeded (Client.Timeout or context cancellation while reading body)"
                           : "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
    case CURLE_COULDNT_RESOLVE_HOST: return "dial tcp: lookup " + where.host + ": no such host";
    case CURLE_COULDNT_CONNECT:
      return "dial tcp " + where.host + ":" + where.port +
             ": connect: " + (osErrno != 0 ? detail::osErrorText(osErrno) : std::string("connection refused"));
    case CURLE_GOT_NOTHING: return "EOF";
    case CURLE_PARTIAL_FILE: return "unexpected EOF";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      if (osErrno != 0) return (code == CURLE_RECV_ERROR ? "read: " : "write: ") + detail::osErrorText(osErrno);
      break;
    default: break;
  }
  std::string text = curlText != nullptr && *curlText != '\0' ? curlText : curl_easy_strerror(code);
  return text;
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;
struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};

core::Result<Slist> buildHeaders(const Leg& leg, bool chunked) {
  curl_slist* list = nullptr;
  bool hasContentType = false;
  for (const auto& [name, value] : leg.headers) {
    if (value.find_first_of("\r\n") != std::string::npos || name.find_first_of("\r\n:") != std::string::npos) {
      curl_slist_free_all(list);
      return core::fail("net/http: invalid header field value for " + std::string(1, '"') + name + "\"");
    }
    std::string key = canonicalHeaderKey(name);
    if (key == "Content-Type") hasContentType = true;
    // "Name;" is curl's way of sending a header with an empty value.
    std::string line = value.empty() ? key + ";" : key + ": " + value;
    list = curl_slist_append(list, line.c_str());
  }
  // curl's own defaults that the platform's client does not send.
  if (!hasContentType) list = curl_slist_append(list, "Content-Type:");
  list = curl_slist_append(list, "Accept:");
  list = curl_slist_append(list, "Expect:");
  if (chunked) list = curl_slist_append(list, "Transfer-Encoding: chunked");
  return Slist(list);
}

// Sets method and body of a leg on the handle.
void applyMethodAndBody(CURL* easy, const Leg& leg, const Request& req, Transfer& t) {
  const bool streamed = leg.sendBody && static_cast<bool>(req.bodySource);
  const bool hasBody = leg.sendBody && (streamed || !req.body.empty() || leg.method != "GET");
  if (leg.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    return;
  }
  if (leg.method == "GET" && !hasBody) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    return;
  }
  if (streamed) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &onRead);
    curl_easy_setopt(easy, CURLOPT_READDATA, &t);
  } else {
    const std::string_view body = leg.sendBody ? std::string_view(req.body) : std::string_view();
    if (body.empty() && (leg.method == "DELETE" || leg.method == "OPTIONS")) {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    }
  }
  if (leg.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, leg.method.c_str());
}

// Errors name the first request's method and this leg's address.
core::Result<Transfer> runLeg(const Leg& leg, const Request& req, std::optional<Clock::time_point> deadline) {
  detail::ensureCurlInit();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return core::fail("net/http: cannot create a transfer");
  Transfer t;
  t.request = &req;
  t.leg = &leg;
  t.easy = easy.get();
  auto where = parseUrl(leg.url);
  if (!where) return core::fail("parse " + std::string(1, '"') + leg.url + "\": invalid URL");

  const bool chunked = leg.sendBody && static_cast<bool>(req.bodySource);
  VT_TRY_ASSIGN(Slist headers, buildHeaders(leg, chunked));
  char errbuf[CURL_ERROR_SIZE] = {0};

  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, leg.url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  if (req.connectTimeout.count() > 0)
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connectTimeout.count()));
  if (deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(left, 1)));
  }
  detail::applyTransport(e, req.forceStandardTransport);
  applyMethodAndBody(e, leg, req, t);

  detail::beginPinCheck(where->host);
  CURLcode code = curl_easy_perform(e);
  if (t.callbackError) return std::unexpected(*t.callbackError);
  if (code == CURLE_WRITE_ERROR && t.stoppedReading) code = CURLE_OK;
  if (code != CURLE_OK) {
    std::string reason = failureReason(t, code, errbuf, *where);
    // A body that broke off after the answer began is reported bare, as a
    // failed read of the body is.
    if (t.bodyStarted && !t.abortReason) return core::fail(reason);
    return core::fail(opName(req.method.empty() ? "GET" : req.method) + " \"" + leg.url + "\": " + reason);
  }
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  t.response.status = status;
  // An answer without a body still tells a streaming caller its status.
  if (!t.statusReported) startAnswer(t);
  if (t.redirectAnswer()) {
    char* next = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next != nullptr) {
      t.redirectUrl = next;
    }
  }
  return t;
}

// The next leg after a redirect answer, or nothing when the answer is final.
std::optional<Leg> nextLeg(const Leg& leg, const Transfer& t, const std::string& initialUrl) {
  const long s = t.response.status;
  const std::string& target = t.redirectUrl;
  if (!t.followsRedirect() || target.empty()) return std::nullopt;
  Leg next;
  next.url = target;
  next.method = leg.method;
  next.sendBody = leg.sendBody;
  if (((s == 301 || s == 302) && leg.method == "POST") || (s == 303 && leg.method != "HEAD" && leg.method != "GET")) {
    next.method = "GET";
    next.sendBody = false;
  }
  const bool credentialsFollow = credentialsMayFollow(initialUrl, target);
  for (const auto& h : leg.headers) {
    if (!next.sendBody && (equalsIgnoreCase(h.first, "Content-Type") || equalsIgnoreCase(h.first, "Content-Length")))
      continue;
    if (isSensitiveHeader(h.first) && !credentialsFollow) continue;
    next.headers.push_back(h);
  }
  return next;
}

}  // namespace

BodyLimit defaultBodyLimit(long status) {
  if (status >= 200 && status <= 299) return {kDocumentLimit, false};
  return {kErrorBodyLimit, true};
}

BodyLimit documentBodyLimit(long) { return {kDocumentLimit, false}; }

BodyLimit errorBodyOnly(long status) {
  if (status >= 200 && status <= 299) return {0, true};
  return {kErrorBodyLimit, true};
}

bool credentialsMayFollow(const std::string& from, const std::string& to) {
  const auto a = parseUrl(from), b = parseUrl(to);
  if (!a || !b) return false;
  return lowerAscii(a->scheme) == lowerAscii(b->scheme) && lowerAscii(a->host) == lowerAscii(b->host) &&
         a->port == b->port;
}

std::string Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (equalsIgnoreCase(k, name)) return v;
  }
  return "";
}

core::Result<Response> perform(const Request& request) {
  std::optional<Clock::time_point> deadline;
  if (request.timeout.count() > 0) deadline = Clock::now() + request.timeout;
  Leg leg{request.method.empty() ? "GET" : request.method, request.url, request.headers, true};
  for (int redirects = 0;; ++redirects) {
    VT_TRY_ASSIGN(Transfer t, runLeg(leg, request, deadline));
    const std::string op = opName(request.method.empty() ? "GET" : request.method);
    if (!t.redirectUrl.empty() && downgradesToPlainHttp(leg.url, t.redirectUrl)) {
      return core::fail(op + " \"" + t.redirectUrl + "\": refused a redirect from https to http");
    }
    auto next = nextLeg(leg, t, request.url);
    if (!next) return std::move(t.response);
    if (redirects + 1 >= kMaxRedirects) return core::fail(op + " \"" + next->url + "\": stopped after 10 redirects");
    leg = std::move(*next);
  }
}

}  // namespace vt::net

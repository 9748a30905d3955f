/*
 * Sends one compact-JSON request under a deadline and hands back the status and body for ReadBody
 * to judge. The body collects in chunks through callbacks. A failure after the status arrived
 * still returns the answer, with readError set. A failure before then is worded as a timeout when
 * the bounded context ran out, and as a send failure otherwise. formatDuration renders the limit
 * for that timeout message.
 */
#include "auth/request.h"

#include <fmt/format.h>

#include "json/encode.h"
#include "net/http.h"

namespace vt::auth {

std::string formatDuration(std::chrono::milliseconds d) {
  if (d.count() == 0) return "0s";
  std::string out;
  long long ms = d.count();
  if (ms < 0) {
    out = "-";
    ms = -ms;
  }
  // For example, 90500 ms gives h=0, m=1, s=30, frac=500, which prints as "1m30.5s".
  const long long h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, frac = ms % 1000;
  if (ms < 1000) return out + std::to_string(ms) + "ms";
  if (h > 0) out += std::to_string(h) + "h";
  if (h > 0 || m > 0) out += std::to_string(m) + "m";
  out += std::to_string(s);
  if (frac != 0) {
    // The fraction is padded to three digits before trailing zeros are dropped, so 50 ms becomes
    // "050", then "05", printing as "2.05s" rather than "2.5s".
    std::string f = fmt::format("{:03d}", frac);
    while (f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out + "s";
}

core::Result<HTTPAnswer> sendJSON(const core::Context& ctx, const HTTPClient& client, std::string_view method,
                                  const std::map<std::string, std::string>& headers, std::string_view baseURL,
                                  std::string_view path, const json::Value& body, std::chrono::milliseconds limit) {
  // A zero or negative limit becomes 300 s, which shows in the timeout message as "5m0s".
  if (limit.count() <= 0) limit = std::chrono::seconds(300);
  const core::Context bounded = ctx.withTimeout(limit);

  net::Request req;
  req.method = std::string(method);
  req.url = std::string(baseURL) + std::string(path);
  req.body = json::encode(body);
  for (const auto& [k, v] : headers) req.headers.emplace_back(k, v);
  req.timeout = client.timeout;
  // The request points at the local context, so it must stay in scope until perform returns.
  req.context = &bounded;
  // The answer is a document and a refusal's body is quoted: net's default
  // bound holds for both.

  HTTPAnswer answer;
  // Set once a status arrives. It separates a body cut short from a request that never got an
  // answer.
  bool answered = false;
  req.onResponseStatus = [&](long status) {
    answered = true;
    answer.status = status;
  };
  req.onBodyChunk = [&](std::string_view chunk) -> core::Result<void> {
    answer.body.append(chunk);
    return {};
  };
  auto resp = net::perform(req);
  if (resp) {
    answer.status = resp->status;
    return answer;
  }
  if (answered) {
    // The answer had begun: a body cut short is the reader's problem.
    answer.readError = resp.error();
    return answer;
  }
  // The deadline is consulted only when no status came back. A status that arrived before the
  // deadline still returns the partial answer.
  if (bounded.deadlineExceeded()) {
    return core::fail(core::Error::wrap("request timed out after " + formatDuration(limit), resp.error()));
  }
  return core::fail(core::Error::wrap("failed to send request", resp.error()));
}

}  // namespace vt::auth

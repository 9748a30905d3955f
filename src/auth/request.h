// The client library's generic JSON requests: encode a record, send it,
// decode the answer's record, with the error phrases callers rely on.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/quoted_text.h"
#include "json/decode_error.h"
#include "json/parse.h"

namespace vt::auth {

// An HTTP client: its overall limit per request (0 = none). It has no
// transport of its own, so the process-wide one carries its requests.
struct HTTPClient {
  std::chrono::milliseconds timeout{0};
};

// An answer as ReadBody sees it: status, the body read so far, and the
// failure that cut the body short, if any.
struct HTTPAnswer {
  long status = 0;
  std::string body;
  std::optional<core::Error> readError;
};

// A duration the way the platform prints one: "5m0s", "30s", "1.5s".
[[nodiscard]] std::string formatDuration(std::chrono::milliseconds d);

// A record type's field constraints; records without any always pass.
template <typename T>
[[nodiscard]] core::Result<void> validateRecord(const T&) {
  return {};
}

// Decode `bytes` into a T (found by ADL: fromJSON(const json::Value&, T&)).
template <typename T>
[[nodiscard]] core::Result<T> Unmarshal(std::string_view bytes, bool validate) {
  T out{};
  auto parsed = json::parse(bytes);
  core::Result<void> decoded = parsed ? fromJSON(*parsed, out) : core::Result<void>(std::unexpected(parsed.error()));
  if (!decoded) return core::fail(core::Error::wrap("failed to unmarshal", decoded.error()));
  if (validate) {
    if (auto v = validateRecord(out); !v) return core::fail(core::Error::wrap("validation failed", v.error()));
  }
  return out;
}

// Lists validate element by element, naming the first failing index.
template <typename T>
[[nodiscard]] core::Result<std::vector<T>> UnmarshalList(std::string_view bytes, bool validate) {
  std::vector<T> out;
  auto parsed = json::parse(bytes);
  if (!parsed) return core::fail(core::Error::wrap("failed to unmarshal", parsed.error()));
  if (!parsed->is_array() && !parsed->is_null()) {
    return core::fail(core::Error::wrap("failed to unmarshal", json::valueTypeError(*parsed, "[]")));
  }
  for (const auto& item : parsed->is_array() ? *parsed : json::Value::array()) {
    T record{};
    if (auto d = fromJSON(item, record); !d) return core::fail(core::Error::wrap("failed to unmarshal", d.error()));
    out.push_back(std::move(record));
  }
  if (validate) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (auto v = validateRecord(out[i]); !v) {
        return core::fail(core::Error::wrap("validation failed for item " + std::to_string(i), v.error()));
      }
    }
  }
  return out;
}

// A 2xx answer's body decoded (validation on); any other status fails with
// the status code and the body (quotedText: cut when long).
template <typename T>
[[nodiscard]] core::Result<T> ReadBody(const HTTPAnswer& answer) {
  constexpr std::string_view prefix = "error in ReadBody: ";
  if (answer.status < 200 || answer.status > 299) {
    return core::fail(std::string(prefix) + "request failed with status " + std::to_string(answer.status) + ": " +
                      core::quotedText(answer.body));
  }
  if (answer.readError)
    return core::fail(core::Error::wrap(std::string(prefix) + "failed to read body", *answer.readError));
  auto record = Unmarshal<T>(answer.body, true);
  if (!record) return core::fail(core::Error::wrap(std::string(prefix) + "failed to unmarshal body", record.error()));
  return record;
}

// Send `body` (compact JSON) to base+path and return the answer, or the
// send failure worded with the time limit (300 s when 0).
[[nodiscard]] core::Result<HTTPAnswer> sendJSON(const core::Context& ctx, const HTTPClient& client,
                                                std::string_view method,
                                                const std::map<std::string, std::string>& headers,
                                                std::string_view baseURL, std::string_view path,
                                                const json::Value& body, std::chrono::milliseconds limit);

// One JSON request: the answer decoded as Resp through ReadBody.
template <typename Resp>
[[nodiscard]] core::Result<Resp> DoRequest(const core::Context& ctx, const HTTPClient& client, std::string_view method,
                                           const std::map<std::string, std::string>& headers, std::string_view baseURL,
                                           std::string_view path, const json::Value& body,
                                           std::chrono::milliseconds limit = std::chrono::milliseconds(0)) {
  VT_TRY_ASSIGN(HTTPAnswer answer, sendJSON(ctx, client, method, headers, baseURL, path, body, limit));
  auto decoded = ReadBody<Resp>(answer);
  if (!decoded) return core::fail(core::Error::wrap("failed to decode response", decoded.error()));
  return decoded;
}

}  // namespace vt::auth

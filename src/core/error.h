// Errors are values: an Error carries its rendered text and its cause, and
// sentinel errors are compared by identity through the cause chain, the way
// Go's errors.Is works. Nothing in this project throws across a module edge.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace vt::core {

class Error {
 public:
  // A new error with this text and no cause.
  explicit Error(std::string text);

  // A sentinel: an error with identity. Copies share the identity; `is`
  // finds it anywhere in a chain.
  [[nodiscard]] static Error sentinel(std::string text);

  // "prefix: <cause text>", keeping the cause for `is`.
  [[nodiscard]] static Error wrap(std::string_view prefix, const Error& cause);

  // An error whose whole text is given (for formats such as "x (%w)") and
  // which keeps `cause` in its chain.
  [[nodiscard]] static Error withCause(std::string text, const Error& cause);

  // The full text, as Go's err.Error() would render it.
  [[nodiscard]] const std::string& text() const;
  // The wrapped error, or nullptr.
  [[nodiscard]] const Error* cause() const;
  // True when this error or any error it wraps is `target` (by identity).
  [[nodiscard]] bool is(const Error& target) const;

 private:
  struct Node;
  explicit Error(std::shared_ptr<const Node> node);
  std::shared_ptr<const Node> node_;
  std::shared_ptr<const Error> cause_;
};

template <typename T>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure: `return fail("bad thing");`
[[nodiscard]] inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected<Error>(Error(std::move(text)));
}
[[nodiscard]] inline std::unexpected<Error> fail(const Error& e) { return std::unexpected<Error>(e); }

// fmt-formatted new error: errorf("invalid port {}", port).
template <typename... Args>
[[nodiscard]] Error errorf(fmt::format_string<Args...> f, Args&&... args) {
  return Error(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace vt::core

#define VT_CONCAT_INNER(a, b) a##b
#define VT_CONCAT(a, b) VT_CONCAT_INNER(a, b)

// Propagate the error of a Result-returning expression.
#define VT_TRY(expr)                                                     \
  do {                                                                   \
    auto&& vt_try_result_ = (expr);                                      \
    if (!vt_try_result_) return std::unexpected(vt_try_result_.error()); \
  } while (0)

// Declare or assign `lhs` from a Result, propagating its error:
//   VT_TRY_ASSIGN(auto body, readBody(resp));
#define VT_TRY_ASSIGN(lhs, expr)                                                                           \
  auto&& VT_CONCAT(vt_try_tmp_, __LINE__) = (expr);                                                        \
  if (!VT_CONCAT(vt_try_tmp_, __LINE__)) return std::unexpected(VT_CONCAT(vt_try_tmp_, __LINE__).error()); \
  lhs = std::move(*VT_CONCAT(vt_try_tmp_, __LINE__))

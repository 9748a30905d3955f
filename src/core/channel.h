// A bounded queue between tasks: non-blocking trySend, receive with cancel
// and timeout, close. Go's buffered channel, as the background tasks use it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "core/context.h"

namespace vt::core {

template <typename T>
class Channel {
 public:
  explicit Channel(std::size_t capacity) : capacity_(capacity) {}

  // False when full or closed (the value is dropped).
  bool trySend(T value) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (closed_ || items_.size() >= capacity_) return false;
      items_.push_back(std::move(value));
    }
    cv_.notify_one();
    return true;
  }

  // Waits for a value; nullopt when closed and drained, when `ctx` is done,
  // or after `timeout` (when given). A cancel of `ctx` wakes the wait at once.
  std::optional<T> receive(const Context* ctx = nullptr,
                           std::optional<std::chrono::steady_clock::duration> timeout = std::nullopt) {
    using Clock = std::chrono::steady_clock;
    // Until a value, the end, the timeout or the context's deadline.
    bool bounded = timeout.has_value();
    Clock::time_point until = bounded ? Clock::now() + *timeout : Clock::time_point();
    if (const auto d = ctx != nullptr ? ctx->deadline() : std::nullopt; d && (!bounded || *d < until)) {
      until = *d;
      bounded = true;
    }
    std::optional<Context::Wake> wake;
    if (ctx != nullptr) {
      wake.emplace(*ctx, [this] {
        { std::lock_guard<std::mutex> lock(mu_); }
        cv_.notify_all();
      });
    }
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      if (!items_.empty()) {
        T v = std::move(items_.front());
        items_.pop_front();
        return v;
      }
      if (closed_) return std::nullopt;
      if (ctx != nullptr && ctx->done()) return std::nullopt;
      if (!bounded) {
        cv_.wait(lock);
      } else if (cv_.wait_until(lock, until) == std::cv_status::timeout && items_.empty()) {
        return std::nullopt;
      }
    }
  }

  std::optional<T> tryReceive() {
    std::lock_guard<std::mutex> lock(mu_);
    if (items_.empty()) return std::nullopt;
    T v = std::move(items_.front());
    items_.pop_front();
    return v;
  }

  void close() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }

  [[nodiscard]] bool closed() const {
    std::lock_guard<std::mutex> lock(mu_);
    return closed_;
  }
  [[nodiscard]] std::size_t size() const {
    std::lock_guard<std::mutex> lock(mu_);
    return items_.size();
  }

 private:
  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace vt::core

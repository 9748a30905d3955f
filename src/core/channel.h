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

namespace vt {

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
  // or after `timeout` (when given).
  std::optional<T> receive(const Context* ctx = nullptr,
                           std::optional<std::chrono::steady_clock::duration> timeout = std::nullopt) {
    auto until = timeout ? std::optional(std::chrono::steady_clock::now() + *timeout) : std::nullopt;
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      if (!items_.empty()) {
        T v = std::move(items_.front());
        items_.pop_front();
        return v;
      }
      if (closed_) return std::nullopt;
      if (ctx != nullptr && ctx->done()) return std::nullopt;
      auto now = std::chrono::steady_clock::now();
      if (until && now >= *until) return std::nullopt;
      // Wake periodically so a context cancelled elsewhere is noticed.
      auto slice = std::chrono::steady_clock::duration(std::chrono::milliseconds(20));
      if (until) slice = std::min(slice, *until - now);
      cv_.wait_for(lock, slice);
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

}  // namespace vt

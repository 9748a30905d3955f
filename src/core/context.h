// Cancellation and deadlines for work that waits: a Context is cancelled by
// its owner (or passes its deadline); waiters poll `done()` or block in
// `waitFor`. Children see their parent's cancellation.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace vt {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  Context() : state_(std::make_shared<State>()) {}

  // A child that is done when this one is, or at `deadline`, whichever first.
  [[nodiscard]] Context withDeadline(Clock::time_point deadline) const {
    Context c;
    c.state_->parent = state_;
    c.state_->deadline = deadline;
    return c;
  }
  [[nodiscard]] Context withTimeout(Clock::duration d) const { return withDeadline(Clock::now() + d); }
  // A child that is cancelled when this one is (or by its own cancel()).
  [[nodiscard]] Context child() const {
    Context c;
    c.state_->parent = state_;
    return c;
  }

  void cancel() const {
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      state_->cancelled = true;
    }
    state_->cv.notify_all();
  }

  [[nodiscard]] bool cancelled() const {
    for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
      std::lock_guard<std::mutex> lock(s->mu);
      if (s->cancelled) return true;
    }
    return false;
  }
  [[nodiscard]] bool deadlineExceeded() const {
    auto d = deadline();
    return d && Clock::now() >= *d;
  }
  [[nodiscard]] bool done() const { return cancelled() || deadlineExceeded(); }

  // The earliest deadline of this context and its ancestors.
  [[nodiscard]] std::optional<Clock::time_point> deadline() const {
    std::optional<Clock::time_point> best;
    for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
      if (s->deadline && (!best || *s->deadline < *best)) best = s->deadline;
    }
    return best;
  }

  // Sleep up to `d`; returns false early when the context is done.
  bool waitFor(Clock::duration d) const {
    auto until = Clock::now() + d;
    // Poll in small slices so a parent's cancel is seen promptly too.
    while (!done()) {
      auto now = Clock::now();
      if (now >= until) return true;
      auto slice = std::min<Clock::duration>(until - now, std::chrono::milliseconds(20));
      std::unique_lock<std::mutex> lock(state_->mu);
      state_->cv.wait_for(lock, slice, [&] { return state_->cancelled; });
    }
    return false;
  }

 private:
  struct State {
    mutable std::mutex mu;
    std::condition_variable cv;
    bool cancelled = false;
    std::optional<Clock::time_point> deadline;
    std::shared_ptr<State> parent;
  };
  std::shared_ptr<State> state_;
};

}  // namespace vt

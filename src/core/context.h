// Cancellation and deadlines for work that waits: a Context is cancelled by
// its owner (or passes its deadline); waiters poll `done()` or block in
// `waitFor`. Children see their parent's cancellation.
//
// A blocked waiter is woken by the cancel itself, not by polling: every
// command ends by cancelling its resource manager and joining the tasks
// that wait on it, so a wait that noticed a cancel only at its next time
// slice added that slice to the end of every command. A waiter registers a
// `Wake` on its context and each ancestor for as long as it waits; cancel
// runs the wakes registered on that context under its lock, so none runs
// once its registration has gone.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vt::core {

class Context {
  struct State;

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
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->cancelled.store(true);
    state_->cv.notify_all();
    for (const auto& [id, wake] : state_->wakes) wake();
  }

  // Lock-free, so a waiter may ask while holding a lock a wake takes.
  [[nodiscard]] bool cancelled() const {
    for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
      if (s->cancelled.load()) return true;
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

  // Runs `wake` when this context or an ancestor is cancelled, until the
  // object goes. `wake` runs under the cancelling context's lock: it may take
  // the waiter's own lock, and the waiter must not register or drop a Wake
  // while holding that lock.
  class Wake {
   public:
    Wake(const Context& ctx, std::function<void()> wake, bool ancestorsOnly = false) {
      const State* first = ancestorsOnly ? ctx.state_->parent.get() : ctx.state_.get();
      for (const State* s = first; s != nullptr; s = s->parent.get()) {
        auto* state = const_cast<State*>(s);
        std::lock_guard<std::mutex> lock(state->mu);
        const std::uint64_t id = ++state->lastWake;
        state->wakes.emplace_back(id, wake);
        registered_.emplace_back(state, id);
      }
    }
    ~Wake() {
      for (auto& [state, id] : registered_) {
        std::lock_guard<std::mutex> lock(state->mu);
        std::erase_if(state->wakes, [&](const auto& w) { return w.first == id; });
      }
    }
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;

   private:
    // The states stay alive: the waiting context holds its chain.
    std::vector<std::pair<State*, std::uint64_t>> registered_;
  };

  // Sleep up to `d`; returns false early when the context is done.
  bool waitFor(Clock::duration d) const {
    auto until = Clock::now() + d;
    if (const auto own = deadline()) until = std::min(until, *own);
    // An ancestor's cancel wakes this context's own waiters.
    const Wake wake(
        *this,
        [s = state_.get()] {
          { std::lock_guard<std::mutex> lock(s->mu); }
          s->cv.notify_all();
        },
        true);
    std::unique_lock<std::mutex> lock(state_->mu);
    state_->cv.wait_until(lock, until, [&] { return cancelled(); });
    lock.unlock();
    return !done();
  }

 private:
  struct State {
    mutable std::mutex mu;
    std::condition_variable cv;
    std::atomic<bool> cancelled = false;
    std::optional<Clock::time_point> deadline;
    std::shared_ptr<State> parent;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> wakes;
    std::uint64_t lastWake = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace vt::core

/*
 * Runs background work on threads whose number stays bounded. TaskGroup gives each task its own
 * thread plus a shared finished flag, which the thread sets as its last step. Each later spawn
 * joins and drops the flagged threads, so the group holds only running threads and finished ones
 * not yet reaped. SerialWorker keeps one thread and a queue of (kind, job) pairs in a State it
 * shares with that thread. The first post starts the thread, which takes jobs in order and runs
 * each one outside the lock. Both close under their mutex first and join afterwards, and neither
 * joins when called from its own thread.
 */
#include "graphql/tasks.h"

#include <system_error>

namespace vt::graphql {

namespace {

// Marks a task finished however it ends.
struct FinishedMark {
  std::shared_ptr<std::atomic<bool>> finished;
  // The release store pairs with the acquire load in joinFinished, so a reaper that sees true also
  // sees everything the task wrote. Because it runs in a destructor, it happens after task()
  // returns.
  ~FinishedMark() { finished->store(true, std::memory_order_release); }
};

}  // namespace

bool TaskGroup::spawn(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mu_);
  if (closed_) return false;
  // Reaping at each start bounds the list without a separate reaper. For example, with three held
  // threads of which two have finished, this spawn leaves two held: the one still running and the
  // new one.
  joinFinished();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread t([task = std::move(task), finished] {
      FinishedMark mark{finished};
      task();
    });
    tasks_.push_back(Task{std::move(t), std::move(finished)});
  } catch (const std::system_error&) {
    return false;  // no thread to be had: the caller goes on without the task
  }
  return true;
}

void TaskGroup::joinFinished() {
  std::erase_if(tasks_, [](Task& t) {
    if (!t.finished->load(std::memory_order_acquire)) return false;
    t.thread.join();  // at most the last instructions of the thread are left
    return true;
  });
}

void TaskGroup::closeAndJoin() {
  std::vector<Task> tasks;
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    // The joins happen outside mu_ because a task that calls spawn or held while finishing needs
    // mu_. Those spawns now see closed_ and return false.
    tasks.swap(tasks_);
  }
  for (auto& t : tasks) {
    // A thread cannot join itself, because join would throw, so a task that closes its own group
    // is detached.
    if (t.thread.get_id() == std::this_thread::get_id()) {
      t.thread.detach();
    } else if (t.thread.joinable()) {
      t.thread.join();
    }
  }
}

std::size_t TaskGroup::held() {
  std::lock_guard<std::mutex> lock(mu_);
  return tasks_.size();
}

bool SerialWorker::post(const std::string& kind, std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (state_->stopped) return false;
    for (const auto& waiting : state_->waiting) {
      // Returning true without queueing is deliberate: the job already waiting will do the work,
      // so a burst of posts of one kind leaves a single entry.
      if (waiting.first == kind) return true;
    }
    state_->waiting.emplace_back(kind, std::move(job));
    // The thread receives its own copy of the shared_ptr, so State lives as long as run does, even
    // after the worker is gone.
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread(run, state_);
      } catch (const std::system_error&) {
        // Removing the just-queued job means a failed thread start leaves the queue as it was.
        state_->waiting.pop_back();
        return false;
      }
    }
  }
  state_->cv.notify_one();
  return true;
}

void SerialWorker::stop() {
  std::thread t;
  std::deque<std::pair<std::string, std::function<void()>>> dropped;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->stopped = true;
    // The dropped jobs are destroyed when `dropped` leaves scope, after the lock is released.
    dropped.swap(state_->waiting);
    t = std::move(thread_);
  }
  state_->cv.notify_all();
  if (t.get_id() == std::this_thread::get_id()) {
    t.detach();
  } else if (t.joinable()) {
    t.join();
  }
}

void SerialWorker::run(const std::shared_ptr<State>& state) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(state->mu);
      state->cv.wait(lock, [&] { return state->stopped || !state->waiting.empty(); });
      // This check comes before the queue, so no job starts once stop has run, even if one was
      // queued in between.
      if (state->stopped) return;
      job = std::move(state->waiting.front().second);
      state->waiting.pop_front();
    }
    // The job runs without the lock so that it can call post, or stop, on its own worker.
    job();
  }
}

}  // namespace vt::graphql

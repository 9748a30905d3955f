// Background work whose cost the server cannot drive up.
//
// Every message a server sends may ask for work in the background: a
// disconnect asks for a reconnection, an "error" for a resubscription, a new
// connection for a reader. A thread per request, kept until shutdown, lets a
// server that sends tens of thousands of such messages exhaust the
// process's threads and mappings. So:
//   - TaskGroup runs tasks that end on their own (a connection's reader, a
//     subscription's watcher) and joins each finished thread at the next
//     start, so it holds no more threads than are running;
//   - SerialWorker runs requests one after another on one thread, and a
//     request of a kind that is already waiting is not queued again, so a
//     flood of requests costs one run, not a thread or a queue entry each.
// Both refuse new work once closed, so nothing can start behind a shutdown
// that is already waiting for the last task.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vt::graphql {

class TaskGroup {
 public:
  TaskGroup() = default;
  ~TaskGroup() { closeAndJoin(); }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Starts `task` on a thread of its own; false (and nothing runs) once the
  // group is closed.
  [[nodiscard]] bool spawn(std::function<void()> task);
  // Refuses new tasks, then waits for every task the group started. A task
  // that ends the group itself is not waited for (its thread is detached).
  void closeAndJoin();
  // Threads the group holds: running ones and finished ones not yet joined.
  [[nodiscard]] std::size_t held();

 private:
  struct Task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  void joinFinished();  // under mu_

  std::mutex mu_;
  bool closed_ = false;
  std::vector<Task> tasks_;
};

class SerialWorker {
 public:
  SerialWorker() = default;
  ~SerialWorker() { stop(); }
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Queues `job` under `kind` unless a job of that kind is already waiting
  // (one that is running does not count: it may have looked too early).
  // The thread starts with the first job. False once stopped.
  bool post(const std::string& kind, std::function<void()> job);
  // Drops waiting jobs, waits for the running one and ends the thread.
  // From a job of this worker it returns at once; the thread ends after it.
  void stop();

 private:
  // Shared with the thread, which may outlive the worker when a job ends it.
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::pair<std::string, std::function<void()>>> waiting;
    bool stopped = false;
  };
  static void run(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::mutex threadMu_;
  std::thread thread_;
};

}  // namespace vt::graphql

/*
 * Runs work off the main thread. spawn_task hands tasks to one process-wide pool of detached
 * workers sharing a queue, and TaskLane keeps its tasks in order by having at most one drain task
 * in that pool at a time. Every task runs through run_guarded, which reports an exception on
 * stderr and lets the worker go on.
 */
#include "shell/tasks.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace lv::shell {
namespace {

void run_guarded(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "task ended by a fault: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "task ended by a fault\n");
  }
}

class TaskPool {
 public:
  explicit TaskPool(std::size_t size) {
    // The workers are detached and capture this, so the pool must outlive them.
    for (std::size_t i = 0; i < size; ++i) std::thread([this] { work(); }).detach();
  }

  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        // The predicate absorbs spurious wakeups. The task runs after the lock is released, so
        // other workers can take queued tasks meanwhile.
        ready_.wait(lock, [this] { return !queue_.empty(); });
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      run_guarded(task);
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace

std::size_t task_pool_size() {
  std::size_t hardware = std::thread::hardware_concurrency();
  // For example, 2 hardware threads give 4; an unknown count comes back as 0 and also gives 4.
  return hardware < 4 ? 4 : hardware;
}

void spawn_task(std::function<void()> task) {
  // Never destroyed: the detached workers may still be waiting on it while the process ends.
  static TaskPool* pool = new TaskPool(task_pool_size());
  pool->push(std::move(task));
}

void TaskLane::push(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  // A drain that is queued or running will reach this task, so only a push into an idle lane
  // spawns one.
  if (running_) return;
  running_ = true;
  spawn_task([this] { drain(); });
}

void TaskLane::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        // running_ is cleared under the lock that push takes, so a later push sees false and
        // starts a new drain.
        running_ = false;
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    run_guarded(task);
  }
}

}  // namespace lv::shell

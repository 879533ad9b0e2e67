// The task runtime: a fixed pool of worker threads for the work that must not hold the main
// thread (the asynchronous commands and the modules' slow steps). Answers and events that a task
// produces go back to the main thread through App::post; nothing here touches a window.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace lv::shell {

// The number of worker threads: the machine's hardware threads, at least 4.
std::size_t task_pool_size();

// Queues `task` for the next free worker thread and returns at once; callable from any thread.
// The pool starts with the first task and lives until the process ends: tasks still running or
// queued then end with it. A task that throws ends alone: its message goes to the error output and
// the worker goes on with the next task.
void spawn_task(std::function<void()> task);

// Tasks that must run one after another, in the order they were queued, on the worker pool (a
// page's successive writes of one file must land in the order it sent them). An idle lane holds no
// worker. push may be called from any thread; the lane must outlive its tasks.
class TaskLane {
 public:
  void push(std::function<void()> task);

 private:
  void drain();

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
};

}  // namespace lv::shell

// Background work for the interface thread: a task runner and one serial worker thread.
//
// The interface thread hands over whole tasks (the autosave's serialisation and store writes) and
// never waits for them. Tasks run one at a time, in the order given, so a snapshot write handed over
// before a clear can never land after it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace varnel {

// Runs a task, now or later. An empty runner means "run it here, now" (tests, the command line).
using TaskRunner = std::function<void(std::function<void()>)>;

// Runs `task` with `runner`, or at once when the runner is empty.
inline void runTask(const TaskRunner& runner, std::function<void()> task) {
  if (runner) runner(std::move(task));
  else task();
}

class SerialWorker {
 public:
  SerialWorker();
  // Finishes every task already handed over, then stops: a snapshot being written is completed
  // rather than cut off.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void post(std::function<void()> task);
  // Blocks until every task handed over so far has run (tests and shutdown only).
  void drain();
  TaskRunner runner() {
    return [this](std::function<void()> t) { post(std::move(t)); };
  }

 private:
  void loop();
  std::mutex m_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> tasks_;
  bool busy_ = false, stopping_ = false;
  std::thread thread_;
};

}  // namespace varnel

#include "fit/WorkerPool.h"

#include <chrono>
#include <system_error>

namespace kevo {

WorkerPool::WorkerPool(int threads) {
  if (threads < 1) threads = static_cast<int>(std::thread::hardware_concurrency());
  if (threads < 1) threads = 1;
  workers_.reserve(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i) {
    try {
      workers_.emplace_back([this] { WorkerLoop(); });
    } catch (const std::system_error&) {
      // The system gives no further thread: go on with those there are (results do not
      // depend on the count). Leaving here by the exception instead would destroy the
      // condition variables while the first workers wait on them.
      break;
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (auto& t : workers_) t.join();
}

void WorkerPool::Run(int count, FunctionRef<void(int)> task, FunctionRef<void()> idle) {
  if (count <= 0) return;
  if (workers_.empty()) {  // no thread could be started: the calling thread does the work
    for (int i = 0; i < count; ++i) task(i);
    if (idle) idle();
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // A worker that woke late for the previous run may still be leaving its loop.
  done_.wait(lock, [&] { return active_ == 0; });
  task_ = task;
  count_ = count;
  finished_ = 0;
  next_.store(0, std::memory_order_relaxed);
  ++generation_;
  start_.notify_all();
  // Every task done and every worker out of its loop, so none can take an index of the next run.
  auto complete = [&] { return finished_ >= count_ && active_ == 0; };
  while (!complete()) {
    if (idle) {
      done_.wait_for(lock, std::chrono::milliseconds(50));
      if (!complete()) {
        lock.unlock();
        idle();
        lock.lock();
      }
    } else {
      done_.wait(lock);
    }
  }
  count_ = 0;
}

void WorkerPool::WorkerLoop() {
  std::uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    ++active_;
    const int count = count_;
    FunctionRef<void(int)> task = task_;
    lock.unlock();
    int done = 0;
    for (int i = next_.fetch_add(1); i < count; i = next_.fetch_add(1)) {
      task(i);
      ++done;
    }
    lock.lock();
    finished_ += done;
    --active_;
    if (active_ == 0) done_.notify_all();
  }
}

std::function<void(int, const std::function<void(int)>&)> TaskRunnerOf(WorkerPool& pool) {
  return [&pool](int count, const std::function<void(int)>& task) {
    auto each = [&](int i) { task(i); };
    pool.Run(count, each);
  };
}

}  // namespace kevo

// A fixed set of worker threads that run the tasks of one evaluation pass. The calling
// thread does not compute: it waits and calls an idle callback about every 50 ms, so the
// windows stay responsive during a long pass. Each task writes its own output slot, and the
// caller combines the slots in task order, so results do not depend on the thread count.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kevo {

// A non-owning reference to a callable; never allocates.
template <class Signature>
class FunctionRef;
template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  FunctionRef() = default;
  template <class F>
  FunctionRef(F& f)  // NOLINT: implicit on purpose
      : object_(static_cast<void*>(&f)),
        call_([](void* o, Args... a) -> R { return (*static_cast<F*>(o))(a...); }) {}
  explicit operator bool() const { return call_ != nullptr; }
  R operator()(Args... a) const { return call_(object_, a...); }

 private:
  void* object_ = nullptr;
  R (*call_)(void*, Args...) = nullptr;
};

class WorkerPool {
 public:
  // threads < 1 means one per hardware core. Where the system refuses further threads the
  // pool has fewer (at the least none: the calling thread then runs the tasks itself).
  explicit WorkerPool(int threads = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int ThreadCount() const { return static_cast<int>(workers_.size()); }

  // Runs task(i) for i = 0..count-1 on the workers and returns when all are done. idle, when
  // given, is called on the calling thread while it waits.
  void Run(int count, FunctionRef<void(int)> task, FunctionRef<void()> idle = {});

 private:
  void WorkerLoop();

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
  FunctionRef<void(int)> task_;
  int count_ = 0;
  std::atomic<int> next_{0};
  int finished_ = 0;  // tasks finished in this generation (guarded by mutex_)
  int active_ = 0;    // workers inside a task loop (guarded by mutex_)
};

// A task runner on the pool, for code outside the fit that takes its tasks as a std::function
// (the Lamm solutions of model L, the kernels of c(s)).
std::function<void(int, const std::function<void(int)>&)> TaskRunnerOf(WorkerPool& pool);

}  // namespace kevo

// The refresh ticker: a background thread that sets a flag once a period (a second for the
// program). Drawing operations that find the flag set handle the window's pending events,
// repaint and clear it (GraphUnit::SetRefreshFlag), so long drawing loops show progress.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kevo {

class RefreshTicker {
 public:
  explicit RefreshTicker(std::atomic<bool>& flag,
                         std::chrono::milliseconds period = std::chrono::milliseconds(1000))
      : flag_(flag), period_(period), thread_([this] { Run(); }) {}
  // Stops the thread at once, whatever is left of the period.
  ~RefreshTicker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  RefreshTicker(const RefreshTicker&) = delete;
  RefreshTicker& operator=(const RefreshTicker&) = delete;

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, period_, [this] { return stop_; }))
      flag_.store(true, std::memory_order_relaxed);
  }

  std::atomic<bool>& flag_;
  const std::chrono::milliseconds period_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kevo

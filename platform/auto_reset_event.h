#pragma once
// An auto-reset event private to this process: set() wakes one waiter, and a
// wait consumes the signal. Setting an event that is already set is harmless
// (it stays set once), which a binary semaphore would not allow. Unnamed on
// purpose: nothing outside the process can set or wait on it.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace plat {

class AutoResetEvent {
 public:
  AutoResetEvent() = default;
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void set() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_signalled = true;
    }
    m_cond.notify_one();
  }

  void reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = false;
  }

  // Waits until signalled, then clears the signal.
  void wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cond.wait(lock, [this] { return m_signalled; });
    m_signalled = false;
  }

  // As wait(), but gives false when the time ran out first.
  template <class Rep, class Period>
  bool waitFor(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_cond.wait_for(lock, timeout, [this] { return m_signalled; })) return false;
    m_signalled = false;
    return true;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_signalled = false;
};

}  // namespace plat

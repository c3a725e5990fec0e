// ZQRecursiveMutex: a recursive mutex for the allocator's gate.
//
// The owning thread re-enters with a plain counter; a first entry takes one
// non-recursive mutex. Entering and leaving an uncontended gate costs one
// atomic operation each way, about half of what a recursive pthread mutex
// costs, and the gate is taken on every handle operation.
//
// REQUIRES: unlock() only by the thread that holds the mutex.
#ifndef CLIB_BASE_RECURSIVEMUTEX_H_
#define CLIB_BASE_RECURSIVEMUTEX_H_

#include <atomic>
#include <mutex>

class ZQRecursiveMutex {
 public:
  void lock() {
    const void* me = Self();
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return;
    }
    mutex_.lock();
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
  }

  void unlock() {
    if (--depth_ == 0) {
      owner_.store(nullptr, std::memory_order_relaxed);
      mutex_.unlock();
    }
  }

 private:
  // A distinct address for every live thread.
  static const void* Self() {
    static thread_local char token;
    return &token;
  }

  std::mutex mutex_;
  // Only the owner stores its own address here (or clears it), so a thread
  // that reads its own address is the owner.
  std::atomic<const void*> owner_{nullptr};
  int depth_ = 0;  // guarded by mutex_
};

#endif  // CLIB_BASE_RECURSIVEMUTEX_H_

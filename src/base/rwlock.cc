/*
 * Implements ZQRWLock over a pthread_rwlock_t and RWLock as its owner. Each blocking acquisition
 * first tries the lock without waiting and reads the steady clock only when that try fails, then
 * blocks. Once the lock is held, Acquired records the count, the longest wait and, for readers,
 * the peak number of readers in relaxed atomics. AttemptLockUpgrade gives up the read lock before
 * it blocks for the write lock, and it times both steps as one wait.
 */
#include "base/rwlock.h"

#include <chrono>
#include <new>

namespace {

using Clock = std::chrono::steady_clock;

tUINT32 MillisecondsSince(Clock::time_point start) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // Saturates instead of wrapping: a wait longer than 0xFFFFFFFF ms is recorded as 0xFFFFFFFF, and
  // a negative difference as 0.
  return ms < 0 ? 0 : ms > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<tUINT32>(ms);
}

void RaiseTo(std::atomic<tUINT32>& longest, tUINT32 value) {
  tUINT32 seen = longest.load(std::memory_order_relaxed);
  // On failure compare_exchange_weak reloads `seen`, so the loop ends once the stored value is at
  // least `value`. For example, with 5 stored and racing raises to 7 and 9, the 7 gives up once 9
  // is stored.
  while (value > seen && !longest.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

}  // namespace

ZQRWLock::ZQRWLock() { m_bValid = pthread_rwlock_init(&m_rwLock, nullptr) == 0; }

ZQRWLock::~ZQRWLock() {
  if (m_bValid) pthread_rwlock_destroy(&m_rwLock);
}

void ZQRWLock::Acquired(tAcquireKind kind, tUINT32 waitedMs) {
  switch (kind) {
    case kRead:
      if (waitedMs != 0) RaiseTo(m_LongestReadAcquireTime, waitedMs);
      m_nReadLocksAcquired.fetch_add(1, std::memory_order_relaxed);
      // Called only after the read lock is held, so the count includes this reader. Without glibc
      // it also increments m_nReaders, so it must run exactly once per read acquisition to match
      // the decrement in ReleaseReadLock.
      RaiseTo(m_nMaxReaders, CurrentReaders());
      break;
    case kWrite:
      m_nWriteLocksAcquired.fetch_add(1, std::memory_order_relaxed);
      if (waitedMs != 0) RaiseTo(m_LongestWriteAcquireTime, waitedMs);
      break;
    case kUpgrade:
      m_nReadLocksUpgraded.fetch_add(1, std::memory_order_relaxed);
      if (waitedMs != 0) RaiseTo(m_LongestUpgradeAcquireTime, waitedMs);
      break;
  }
}

tUINT32 ZQRWLock::CurrentReaders() {
#if defined(__GLIBC__)
  // glibc keeps the count of readers in the lock word, above three flag
  // bits (PTHREAD_RWLOCK_READER_SHIFT in its sources). Reading it costs no
  // second atomic operation per acquisition and none at release, which a
  // count of our own would (the registry takes a read lock per lookup).
  const unsigned word = __atomic_load_n(&m_rwLock.__data.__readers, __ATOMIC_RELAXED);
  const tUINT32 readers = word >> 3;
  // If the lock word reads zero, the count is raised to 1, since this thread holds the lock.
  return readers > 0 ? readers : 1;  // we hold it
#else
  return m_nReaders.fetch_add(1, std::memory_order_relaxed) + 1;
#endif
}

bool ZQRWLock::AcquireReadLock() {
  if (!m_bValid) return false;
  if (pthread_rwlock_tryrdlock(&m_rwLock) == 0) {
    Acquired(kRead, 0);
    return true;
  }
  const Clock::time_point start = Clock::now();
  // A failed blocking call records nothing, and the caller holds no lock.
  if (pthread_rwlock_rdlock(&m_rwLock) != 0) return false;
  Acquired(kRead, MillisecondsSince(start));
  return true;
}

bool ZQRWLock::TryAcquireReadLock() {
  if (!m_bValid || pthread_rwlock_tryrdlock(&m_rwLock) != 0) return false;
  Acquired(kRead, 0);
  return true;
}

void ZQRWLock::ReleaseReadLock() {
  if (!m_bValid) return;
#if !defined(__GLIBC__)
  // A release without a matching acquisition leaves the count at zero
  // rather than wrapping it.
  tUINT32 readers = m_nReaders.load(std::memory_order_relaxed);
  // The count is decremented while the lock is still held, so it never drops below the readers
  // actually holding it.
  while (readers > 0 &&
         !m_nReaders.compare_exchange_weak(readers, readers - 1, std::memory_order_relaxed)) {
  }
#endif
  pthread_rwlock_unlock(&m_rwLock);
}

bool ZQRWLock::AcquireWriteLock() {
  if (!m_bValid) return false;
  if (pthread_rwlock_trywrlock(&m_rwLock) == 0) {
    Acquired(kWrite, 0);
    return true;
  }
  const Clock::time_point start = Clock::now();
  if (pthread_rwlock_wrlock(&m_rwLock) != 0) return false;
  Acquired(kWrite, MillisecondsSince(start));
  return true;
}

bool ZQRWLock::TryAcquireWriteLock() {
  if (!m_bValid || pthread_rwlock_trywrlock(&m_rwLock) != 0) return false;
  Acquired(kWrite, 0);
  return true;
}

void ZQRWLock::ReleaseWriteLock() {
  if (m_bValid) pthread_rwlock_unlock(&m_rwLock);
}

bool ZQRWLock::AttemptLockUpgrade() {
  if (!m_bValid) return false;
  const Clock::time_point start = Clock::now();
  // This also takes this reader out of the reader count. The wait timed from `start` therefore
  // includes the release.
  ReleaseReadLock();
  if (pthread_rwlock_wrlock(&m_rwLock) != 0) return false;
  // Recorded as an upgrade, so nWriteLocksAcquired does not count it.
  Acquired(kUpgrade, MillisecondsSince(start));
  return true;
}

tRWLockStatistics ZQRWLock::GetStatistics() {
  tRWLockStatistics s;
  s.nReadLocksAcquired = m_nReadLocksAcquired.load(std::memory_order_relaxed);
  s.nWriteLocksAcquired = m_nWriteLocksAcquired.load(std::memory_order_relaxed);
  s.nReadLocksUpgraded = m_nReadLocksUpgraded.load(std::memory_order_relaxed);
  s.nMaxReaders = m_nMaxReaders.load(std::memory_order_relaxed);
  s.LongestReadAcquireTime = m_LongestReadAcquireTime.load(std::memory_order_relaxed);
  s.LongestWriteAcquireTime = m_LongestWriteAcquireTime.load(std::memory_order_relaxed);
  s.LongestUpgradeAcquireTime = m_LongestUpgradeAcquireTime.load(std::memory_order_relaxed);
  return s;
}

// With nothrow, a failed allocation leaves `handle` null instead of throwing. Deleting null in the
// destructor does nothing.
RWLock::RWLock() : handle(new (std::nothrow) ZQRWLock()) {}

RWLock::~RWLock() { delete handle; }

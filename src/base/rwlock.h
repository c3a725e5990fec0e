// Reader/writer locks: ZQRWLock, a POSIX reader/writer lock that keeps
// statistics of its use, and RWLock, the handle-style wrapper the module's
// registry lock is made of, with ReadLockGuard and WriteLockGuard to hold
// either for a scope.
//
// ZQRWLock uses a pthread_rwlock_t with default attributes: on this platform
// those prefer readers, so a steady stream of readers can hold off a writer.
// Every acquisition that has to wait is timed; once the lock is held, the
// statistics (atomic counters) are updated. Locks are not recursive: a thread that holds the
// lock must not acquire it again.
//
// Thread safety: every operation may be called from any thread; a lock must
// be released by the thread that acquired it.
#ifndef CLIB_BASE_RWLOCK_H_
#define CLIB_BASE_RWLOCK_H_

#include <pthread.h>

#include <atomic>

#include "base/zqtypes.h"

struct tRWLockStatistics {
  tUINT32 nReadLocksAcquired;
  tUINT32 nWriteLocksAcquired;
  tUINT32 nReadLocksUpgraded;
  tUINT32 nMaxReaders;                // most readers holding the lock at once
  tUINT32 LongestReadAcquireTime;     // milliseconds waited, at most
  tUINT32 LongestWriteAcquireTime;    // milliseconds
  tUINT32 LongestUpgradeAcquireTime;  // milliseconds
};

class ZQRWLock {
 public:
  ZQRWLock();
  ~ZQRWLock();
  ZQRWLock(const ZQRWLock&) = delete;
  ZQRWLock& operator=(const ZQRWLock&) = delete;

  // False only when the POSIX lock could not be initialised; every
  // acquisition of such a lock fails.
  bool IsValid() const { return m_bValid; }

  // Each returns true when the lock is held.
  bool AcquireReadLock();
  bool TryAcquireReadLock();
  void ReleaseReadLock();
  bool AcquireWriteLock();
  bool TryAcquireWriteLock();
  void ReleaseWriteLock();

  // REQUIRES: the caller holds a read lock.
  // Turns it into the write lock. POSIX has no atomic upgrade, so this
  // releases the read lock and then waits for the write lock: another writer
  // may have changed the guarded state in between, and the caller must check
  // it again. Counted in nReadLocksUpgraded (not as a write acquisition) and
  // timed as an upgrade. True when the write lock is held; false (only when
  // the POSIX lock fails) when the caller holds no lock at all.
  bool AttemptLockUpgrade();

  tRWLockStatistics GetStatistics();

 private:
  enum tAcquireKind { kRead, kWrite, kUpgrade };
  void Acquired(tAcquireKind kind, tUINT32 waitedMs);
  // The readers holding the lock, this one included; called once a read
  // lock is held.
  tUINT32 CurrentReaders();

  pthread_rwlock_t m_rwLock;
  bool m_bValid;
  // The statistics are atomics, updated after the lock is held: counting
  // costs no second lock on the way in or out. An uncontended acquisition
  // (the try succeeds) waited 0 ms and reads no clock.
  std::atomic<tUINT32> m_nWriteLocksAcquired{0};
  std::atomic<tUINT32> m_nReadLocksUpgraded{0};
  std::atomic<tUINT32> m_nMaxReaders{0};
  std::atomic<tUINT32> m_LongestReadAcquireTime{0};
  std::atomic<tUINT32> m_LongestWriteAcquireTime{0};
  std::atomic<tUINT32> m_LongestUpgradeAcquireTime{0};
  std::atomic<tUINT32> m_nReadLocksAcquired{0};
#if !defined(__GLIBC__)
  // The readers holding the lock. glibc counts them in the POSIX lock
  // itself, where they are read instead (CurrentReaders).
  std::atomic<tUINT32> m_nReaders{0};
#endif
};

// The lock object the module holds: `handle` is the ZQRWLock it creates and
// owns. When that cannot be allocated `handle` is null and every acquisition
// fails, which callers detect with IsValid().
class RWLock {
 public:
  RWLock();
  ~RWLock();
  RWLock(const RWLock&) = delete;
  RWLock& operator=(const RWLock&) = delete;

  bool IsValid() const { return handle != nullptr && handle->IsValid(); }
  bool AcquireReadLock() { return handle != nullptr && handle->AcquireReadLock(); }
  void ReleaseReadLock() {
    if (handle != nullptr) handle->ReleaseReadLock();
  }
  bool AcquireWriteLock() { return handle != nullptr && handle->AcquireWriteLock(); }
  void ReleaseWriteLock() {
    if (handle != nullptr) handle->ReleaseWriteLock();
  }

  ZQRWLock* handle;
};

// Hold a read or write lock (RWLock or ZQRWLock) for a scope:
//   ReadLockGuard guard(lock);
//   if (!guard.Locked()) return fallback;
template <class Lock>
class ReadLockGuard {
 public:
  explicit ReadLockGuard(Lock& lock) : m_Lock(lock), m_bLocked(lock.AcquireReadLock()) {}
  ~ReadLockGuard() {
    if (m_bLocked) m_Lock.ReleaseReadLock();
  }
  ReadLockGuard(const ReadLockGuard&) = delete;
  ReadLockGuard& operator=(const ReadLockGuard&) = delete;
  bool Locked() const { return m_bLocked; }

 private:
  Lock& m_Lock;
  bool m_bLocked;
};

template <class Lock>
class WriteLockGuard {
 public:
  explicit WriteLockGuard(Lock& lock) : m_Lock(lock), m_bLocked(lock.AcquireWriteLock()) {}
  ~WriteLockGuard() {
    if (m_bLocked) m_Lock.ReleaseWriteLock();
  }
  WriteLockGuard(const WriteLockGuard&) = delete;
  WriteLockGuard& operator=(const WriteLockGuard&) = delete;
  bool Locked() const { return m_bLocked; }

 private:
  Lock& m_Lock;
  bool m_bLocked;
};

#endif  // CLIB_BASE_RWLOCK_H_

#include "base/rwlock.h"

#include <chrono>
#include <new>

namespace {

using Clock = std::chrono::steady_clock;

tUINT32 MillisecondsSince(Clock::time_point start) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return ms < 0 ? 0 : ms > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<tUINT32>(ms);
}

void RaiseTo(tUINT32& longest, tUINT32 value) {
  if (value > longest) longest = value;
}

}  // namespace

ZQRWLock::ZQRWLock() : m_Statistics(), m_nReaders(0) {
  m_bValid = pthread_rwlock_init(&m_rwLock, nullptr) == 0;
}

ZQRWLock::~ZQRWLock() {
  if (m_bValid) pthread_rwlock_destroy(&m_rwLock);
}

void ZQRWLock::Acquired(tAcquireKind kind, tUINT32 waitedMs) {
  std::lock_guard<std::mutex> hold(m_LockStatistics);
  switch (kind) {
    case kRead:
      ++m_Statistics.nReadLocksAcquired;
      RaiseTo(m_Statistics.LongestReadAcquireTime, waitedMs);
      ++m_nReaders;
      RaiseTo(m_Statistics.nMaxReaders, m_nReaders);
      break;
    case kWrite:
      ++m_Statistics.nWriteLocksAcquired;
      RaiseTo(m_Statistics.LongestWriteAcquireTime, waitedMs);
      break;
    case kUpgrade:
      ++m_Statistics.nReadLocksUpgraded;
      RaiseTo(m_Statistics.LongestUpgradeAcquireTime, waitedMs);
      break;
  }
}

bool ZQRWLock::AcquireReadLock() {
  if (!m_bValid) return false;
  const Clock::time_point start = Clock::now();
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
  {
    std::lock_guard<std::mutex> hold(m_LockStatistics);
    if (m_nReaders > 0) --m_nReaders;
  }
  pthread_rwlock_unlock(&m_rwLock);
}

bool ZQRWLock::AcquireWriteLock() {
  if (!m_bValid) return false;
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
  ReleaseReadLock();
  if (pthread_rwlock_wrlock(&m_rwLock) != 0) return false;
  Acquired(kUpgrade, MillisecondsSince(start));
  return true;
}

tRWLockStatistics ZQRWLock::GetStatistics() {
  std::lock_guard<std::mutex> hold(m_LockStatistics);
  return m_Statistics;
}

RWLock::RWLock() : handle(new (std::nothrow) ZQRWLock()) {}

RWLock::~RWLock() { delete handle; }

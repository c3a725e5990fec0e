// ZQRWLock, RWLock and the lock guards: mutual exclusion under threads,
// statistics, upgrades and waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/rwlock.h"

namespace {

using std::chrono::milliseconds;

// Writers set two fields one after the other, yielding in between; a reader
// that ever sees them differ was let in while a writer was inside.
TEST(ZQRWLock, ReadersAndWritersKeepAnInvariant) {
  // A default-constructed lock, which the test requires to be valid.
  ZQRWLock lock;
  ASSERT_TRUE(lock.IsValid());
  std::atomic<int> a{0}, b{0};
  std::atomic<int> readersInside{0}, writersInside{0};
  std::atomic<unsigned> reads{0}, writes{0}, violations{0};
  constexpr int kReaders = 4, kWriters = 3, kRounds = 3000;

  // With useTry, a failed TryAcquireReadLock skips the round, so reads counts only the rounds that
  // got in.
  auto reader = [&](bool useTry) {
    for (int i = 0; i < kRounds; ++i) {
      if (useTry ? !lock.TryAcquireReadLock() : !lock.AcquireReadLock()) continue;
      ++reads;
      ++readersInside;
      // A writer inside while a reader is inside means exclusion failed.
      if (writersInside.load() != 0) ++violations;
      // Fields that differ mean the reader saw a writer halfway through its two stores.
      if (a.load(std::memory_order_relaxed) != b.load(std::memory_order_relaxed)) ++violations;
      --readersInside;
      lock.ReleaseReadLock();
    }
  };
  // Each writer runs kRounds / 3 = 1000 rounds.
  auto writer = [&](bool useTry, int id) {
    for (int i = 0; i < kRounds / 3; ++i) {
      if (useTry ? !lock.TryAcquireWriteLock() : !lock.AcquireWriteLock()) continue;
      ++writes;
      // This writer must be the only one inside, with no reader.
      if (++writersInside != 1 || readersInside.load() != 0) ++violations;
      // The value is distinct per writer and round; writer 2 in round 5, for example, stores
      // 200005.
      const int v = id * 100000 + i;
      a.store(v, std::memory_order_relaxed);
      // Yielding between the two stores widens the window in which a reader let in by mistake
      // would see them differ.
      std::this_thread::yield();
      b.store(v, std::memory_order_relaxed);
      --writersInside;
      lock.ReleaseWriteLock();
    }
  };
  std::vector<std::thread> threads;
  // Reader 0 and writer 1 use the try calls; the others block.
  for (int i = 0; i < kReaders; ++i) threads.emplace_back(reader, i == 0);
  for (int i = 0; i < kWriters; ++i) threads.emplace_back(writer, i == 0, i + 1);
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(0u, violations.load());
  const tRWLockStatistics s = lock.GetStatistics();
  // The statistics must count exactly the acquisitions that the threads saw succeed.
  EXPECT_EQ(reads.load(), s.nReadLocksAcquired);
  EXPECT_EQ(writes.load(), s.nWriteLocksAcquired);
  // The two blocking writers cannot miss a round, so there are at least (3 - 1) * 1000 = 2000
  // writes.
  EXPECT_GE(writes.load(), static_cast<unsigned>((kWriters - 1) * (kRounds / 3)));
  EXPECT_EQ(0u, s.nReadLocksUpgraded);
  EXPECT_GE(s.nMaxReaders, 1u);
  EXPECT_LE(s.nMaxReaders, static_cast<unsigned>(kReaders));
}

TEST(ZQRWLock, CountsMostReadersAtOnce) {
  ZQRWLock lock;
  constexpr int kHolders = 3;
  std::mutex m;
  std::condition_variable cv;
  int holding = 0;
  bool release = false;
  std::vector<std::thread> threads;
  for (int i = 0; i < kHolders; ++i) {
    // Each holder keeps its read lock until the main thread sets release.
    threads.emplace_back([&] {
      ASSERT_TRUE(lock.AcquireReadLock());
      std::unique_lock<std::mutex> hold(m);
      ++holding;
      cv.notify_all();
      cv.wait(hold, [&] { return release; });
      hold.unlock();
      lock.ReleaseReadLock();
    });
  }
  {
    std::unique_lock<std::mutex> hold(m);
    // Waits until all three threads hold their read locks.
    cv.wait(hold, [&] { return holding == kHolders; });
    // Readers inside: a writer cannot get in, another reader can.
    EXPECT_FALSE(lock.TryAcquireWriteLock());
    EXPECT_TRUE(lock.TryAcquireReadLock());
    // The fourth read lock is released before the holders are let go.
    lock.ReleaseReadLock();
    release = true;
    cv.notify_all();
  }
  for (std::thread& t : threads) t.join();
  const tRWLockStatistics s = lock.GetStatistics();
  // The three holders plus the main thread's try make four readers at once.
  EXPECT_EQ(kHolders + 1u, s.nMaxReaders);
  EXPECT_EQ(kHolders + 1u, s.nReadLocksAcquired);
  EXPECT_EQ(0u, s.nWriteLocksAcquired);  // the failed try is not counted
  // All released: a writer gets in now, and later readers start from zero.
  EXPECT_TRUE(lock.TryAcquireWriteLock());
  lock.ReleaseWriteLock();
  ASSERT_TRUE(lock.AcquireReadLock());
  lock.ReleaseReadLock();
  // The peak stays at four after the lock has been free and then read again.
  EXPECT_EQ(kHolders + 1u, lock.GetStatistics().nMaxReaders);
}

TEST(ZQRWLock, UpgradeEndsHoldingTheWriteLock) {
  ZQRWLock lock;
  ASSERT_TRUE(lock.AcquireReadLock());
  // On success the caller holds the write lock, so the release that follows is ReleaseWriteLock.
  ASSERT_TRUE(lock.AttemptLockUpgrade());
  bool otherGotRead = true;
  // A read try from another thread fails while the upgraded lock is held.
  std::thread([&] { otherGotRead = lock.TryAcquireReadLock(); }).join();
  EXPECT_FALSE(otherGotRead);
  lock.ReleaseWriteLock();
  std::thread([&] {
    otherGotRead = lock.TryAcquireReadLock();
    if (otherGotRead) lock.ReleaseReadLock();
  }).join();
  EXPECT_TRUE(otherGotRead);
  const tRWLockStatistics s = lock.GetStatistics();
  // The upgrade counts as an upgrade, not as a write acquisition. The failed try is not counted
  // either, which leaves two reads.
  EXPECT_EQ(1u, s.nReadLocksUpgraded);
  EXPECT_EQ(0u, s.nWriteLocksAcquired);
  EXPECT_EQ(2u, s.nReadLocksAcquired);
  EXPECT_EQ(1u, s.nMaxReaders);
}

TEST(ZQRWLock, RecordsTheLongestWaits) {
  struct Case {
    bool holderWrites;
    bool waiterWrites;
  } cases[] = {{true, false}, {false, true}, {true, true}};
  // Reader waiting on reader is left out, since that would not block.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    ZQRWLock lock;
    ASSERT_TRUE(c.holderWrites ? lock.AcquireWriteLock() : lock.AcquireReadLock());
    std::atomic<bool> waiting{false};
    std::thread waiter([&] {
      waiting = true;
      if (c.waiterWrites) {
        ASSERT_TRUE(lock.AcquireWriteLock());
        lock.ReleaseWriteLock();
      } else {
        ASSERT_TRUE(lock.AcquireReadLock());
        lock.ReleaseReadLock();
      }
    });
    while (!waiting) std::this_thread::yield();
    // The waiter blocks for about this long. The bound of 50 allows for the time between setting
    // waiting and blocking, and together the bounds read the recorded times as milliseconds.
    std::this_thread::sleep_for(milliseconds(60));
    c.holderWrites ? lock.ReleaseWriteLock() : lock.ReleaseReadLock();
    waiter.join();
    const tRWLockStatistics s = lock.GetStatistics();
    const tUINT32 waited = c.waiterWrites ? s.LongestWriteAcquireTime : s.LongestReadAcquireTime;
    EXPECT_GE(waited, 50u) << c.holderWrites << c.waiterWrites;
    EXPECT_LT(waited, 10000u);
  }
}

TEST(RWLock, ForwardsToItsHandleAndGuardsRelease) {
  RWLock lock;
  ASSERT_TRUE(lock.IsValid());
  // handle points at the underlying lock, which the test uses directly below.
  ASSERT_NE(nullptr, lock.handle);
  {
    ReadLockGuard<RWLock> r1(lock);
    ReadLockGuard<RWLock> r2(lock);
    EXPECT_TRUE(r1.Locked() && r2.Locked());
    // Two guarded readers keep a writer out.
    EXPECT_FALSE(lock.handle->TryAcquireWriteLock());
  }
  {
    WriteLockGuard<RWLock> w(lock);
    EXPECT_TRUE(w.Locked());
    bool otherGotRead = true;
    // A read try from another thread fails while the write guard is held.
    std::thread([&] { otherGotRead = lock.handle->TryAcquireReadLock(); }).join();
    EXPECT_FALSE(otherGotRead);
  }
  // Both guards released at the end of their scopes, so the write try succeeds; it is released
  // through the wrapper.
  EXPECT_TRUE(lock.handle->TryAcquireWriteLock());
  lock.ReleaseWriteLock();
  const tRWLockStatistics s = lock.handle->GetStatistics();
  // Two reads come from the guards, and two writes from the write guard and the try.
  EXPECT_EQ(2u, s.nReadLocksAcquired);
  EXPECT_EQ(2u, s.nWriteLocksAcquired);
  // The two read guards were held at the same time.
  EXPECT_EQ(2u, s.nMaxReaders);
}

}  // namespace

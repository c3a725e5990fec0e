/*
 * Provides a lock-free 64-bit generator shared by all threads through an atomic state, a
 * millisecond tick from the monotonic clock, and kernel randomness that tries the getrandom system
 * call and reads /dev/urandom only when that reports ENOSYS; tests can swap the source through an
 * atomic pointer.
 */
#include "base/zqrandom.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {

constexpr tUINT64 kLcgMultiplier = 0xB4AFDFBC363C2C37ull;
constexpr tUINT64 kLcgIncrement = 0x9AE66292D8218E4Bull;

std::atomic<tUINT64> gRandomState{0};
std::atomic<tZQSecureRandomSource> gSecureSourceOverride{nullptr};

constexpr tUINT64 Step(tUINT64 state) { return state * kLcgMultiplier + kLcgIncrement; }

// -1 with errno ENOSYS when the kernel (or the C library) has no getrandom.
ssize_t GetRandom(void* buffer, size_t size) {
#ifdef SYS_getrandom
  // The system call directly: glibc's wrapper appeared only in 2.25.
  return syscall(SYS_getrandom, buffer, size, 0);
#else
  errno = ENOSYS;
  return -1;
#endif
}

bool ReadDevURandom(unsigned char* p, size_t size) {
  int fd;
  do {
    fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  bool ok = true;
  while (size > 0) {
    ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    // EINTR was retried above; a read returning 0 counts as failure so the loop cannot spin on end
    // of file.
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  close(fd);
  return ok;
}

bool KernelRandom(void* buffer, size_t size) {
  unsigned char* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ssize_t n = GetRandom(p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The fallback is asked only for the bytes still missing, since p and size already account
      // for earlier partial reads.
      if (errno == ENOSYS) return ReadDevURandom(p, size);
      return false;
    }
    // Reads above 256 bytes may come back short; keep going.
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

tUINT32 ZQRandom(tUINT64 seed) {
  tUINT64 next;
  if (seed != 0) {
    next = Step(seed);
    // A plain store: a seed overrides whatever concurrent callers have advanced the state to.
    gRandomState.store(next, std::memory_order_relaxed);
  } else {
    tUINT64 state = gRandomState.load(std::memory_order_relaxed);
    // A failed exchange reloads state with the current value and the step is recomputed, so
    // concurrent callers each take a distinct step.
    do {
      next = Step(state);
    } while (!gRandomState.compare_exchange_weak(state, next, std::memory_order_relaxed));
  }
  return static_cast<tUINT32>(next >> 24);
}

tZQTick ZQTickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const tUINT64 ms =
      static_cast<tUINT64>(ts.tv_sec) * 1000u + static_cast<tUINT64>(ts.tv_nsec) / 1000000u;
  return static_cast<tZQTick>(ms);
}

bool ZQSecureRandomBytes(void* buffer, size_t size) {
  // A null buffer succeeds only for an empty request.
  if (buffer == nullptr) return size == 0;
  tZQSecureRandomSource source = gSecureSourceOverride.load();
  return source != nullptr ? source(buffer, size) : KernelRandom(buffer, size);
}

bool ZQSecureRandom32(tUINT32* value) {
  tUINT32 v;
  // Reading into a temporary leaves *value untouched when the source fails.
  if (value == nullptr || !ZQSecureRandomBytes(&v, sizeof v)) return false;
  *value = v;
  return true;
}

void ZQSetSecureRandomSourceForTesting(tZQSecureRandomSource source) {
  gSecureSourceOverride.store(source);
}

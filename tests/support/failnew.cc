// Allocation failure on demand, for tests of the paths that run out of
// memory: the global operator new and delete are replaced, so that an armed
// countdown makes the n-th allocation from then on fail (the throwing forms
// throw std::bad_alloc, the nothrow forms answer null). Disarmed, they are
// malloc and free.
//
// Linked into a test executable, the replacements serve all of it (under
// the sanitizers too: every form is replaced, so the sanitizer sees malloc
// and free pair up). Built as a shared library and preloaded, they serve an
// interpreter and the extension module it loads; the host tests reach the
// two functions below through ctypes.
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> gCountdown{0};   // 0: disarmed; n: the n-th next allocation fails
std::atomic<long> gAllocations{0};  // every allocation made through operator new

// Whether this allocation is the one to fail.
bool FailThisOne() {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  long c = gCountdown.load(std::memory_order_relaxed);
  while (c > 0) {
    if (gCountdown.compare_exchange_weak(c, c - 1)) return c == 1;
  }
  return false;
}

void* Allocate(std::size_t size) {
  if (FailThisOne()) throw std::bad_alloc();
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* AllocateNoThrow(std::size_t size) noexcept {
  if (FailThisOne()) return nullptr;
  return std::malloc(size != 0 ? size : 1);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void clib_fail_allocation(long n) {
  gCountdown.store(n < 0 ? 0 : n);
}
extern "C" __attribute__((visibility("default"))) long clib_allocations() {
  return gAllocations.load();
}
// Whether an armed failure is still waiting (it has not happened yet).
extern "C" __attribute__((visibility("default"))) int clib_failure_pending() {
  return gCountdown.load() > 0;
}

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateNoThrow(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

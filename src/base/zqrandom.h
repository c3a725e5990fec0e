// Random numbers and the tick counter of the platform base.
//
// ZQRandom is the platform's fast pseudo-random generator: a 64-bit linear
// congruential generator, predictable by design. Use it for spreading and
// sampling, never for anything an outsider must not guess. ZQSecureRandom32
// and ZQSecureRandomBytes draw from the kernel's generator (getrandom, or
// /dev/urandom on kernels without it) and report failure instead of ever
// falling back to ZQRandom; session IDs and other bearer secrets come from
// there.
//
// Thread safety: every function may be called from any thread.
#ifndef CLIB_BASE_ZQRANDOM_H_
#define CLIB_BASE_ZQRANDOM_H_

#include <cstddef>

#include "base/zqtypes.h"

// Milliseconds of the monotonic clock, wrapping every 49.7 days.
typedef tUINT32 tZQTick;

// The next number of the generator: state = state * 0xB4AFDFBC363C2C37 +
// 0x9AE66292D8218E4B, and the result is bits 24..55 of the new state. A
// non-zero `seed` first replaces the state (so ZQRandom(s) starts the same
// sequence every time); 0 just continues. The state starts at 0 when the
// process does, so an unseeded sequence is the same in every run.
tUINT32 ZQRandom(tUINT64 seed);

// The monotonic clock (CLOCK_MONOTONIC) in milliseconds, cut to 32 bits.
tZQTick ZQTickCount();

// Fills `buffer` with `size` bytes from the kernel's generator. False when it
// cannot (the buffer's contents are then unspecified and must not be used).
bool ZQSecureRandomBytes(void* buffer, size_t size);
// One 32-bit number from the kernel's generator into *value; false on failure.
bool ZQSecureRandom32(tUINT32* value);

// Tests only: replaces the kernel's generator behind ZQSecureRandomBytes (and
// so ZQSecureRandom32) with `source`; null restores it.
typedef bool (*tZQSecureRandomSource)(void* buffer, size_t size);
void ZQSetSecureRandomSourceForTesting(tZQSecureRandomSource source);

#endif  // CLIB_BASE_ZQRANDOM_H_

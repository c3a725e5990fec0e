// The anti-aliased resampler: a two-pass Lanczos3 filter over ARGB bitmaps,
// horizontal first into a temporary bitmap of the target width and the
// source height, then vertical.
//
// The arithmetic is fixed to the bit (see resample.cc): the weights, the
// tap order, the mirrored edges and the clamping and truncation of each
// channel sum. The fast path (AVX2 when the processor has it) performs the
// same multiplications and additions in the same order for every channel
// of every pixel, with no fused multiply-add, so it writes exactly the
// bytes the plain path writes; the unit tests compare both with a
// straightforward reference on many sizes.
#ifndef CLIB_IMAGE_RESAMPLE_H_
#define CLIB_IMAGE_RESAMPLE_H_

#include <cstdint>
#include <memory>

class CDIBitmap;

// sin(pi x) / (pi x), 1 at 0.
double sinc(double x);
// sinc(|t|) * sinc(|t| / 3) inside |t| < 3, else 0.
double Lanczos3_filter(double t);

// A view of ARGB pixels (a bitmap or a rectangle of one).
struct tARGBView {
  const uint8_t* pixels;  // the view's first pixel
  long rowBytes;
  int width, height;
};

// Resamples `src` into `dest` (ARGB, allocated at the target size). False
// when a side of the target exceeds 9000 or is below 1, the source is
// empty, the filter would need more taps than kMaxResampleTaps in a pass,
// memory runs out, or the progress callback of `progress` (may be null)
// asks to stop.
bool ZQResampleLanczos3(const tARGBView& src, CDIBitmap* dest, const CDIBitmap* progress);

// The most filter taps one pass may hold (each tap 16 bytes); a source a
// few million pixels wide reduced to a few pixels would need billions.
constexpr long kMaxResampleTaps = 32L * 1024 * 1024;

// The resampler fed row by row: the horizontal pass runs on each source
// row as it arrives, so a decoder's output never has to be held whole; the
// vertical pass runs at Finish. The same bytes as ZQResampleLanczos3.
class CLanczosRows {
 public:
  CLanczosRows();
  ~CLanczosRows();
  // False for the same sizes ZQResampleLanczos3 refuses, or no memory.
  // REQUIRES: `dest` outlives the object (it receives the result).
  bool Init(int srcWidth, int srcHeight, CDIBitmap* dest);
  // Source row k (0 <= k < srcHeight, each once): srcWidth pixels B, G, R, A.
  void PutRow(int k, const uint8_t* argb);
  // The vertical pass into `dest`; false when it cannot be made.
  bool Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
  CDIBitmap* dest_ = nullptr;
};

// Tests: run the plain path even where the fast one is available.
void ZQResampleForcePlain(bool plain);

#endif  // CLIB_IMAGE_RESAMPLE_H_

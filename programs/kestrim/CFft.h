// The editor's radix-2 transform of stereo frames: both channels in one pass over
// interleaved complex frames, with the sine table, the bit-reversal table and the swap
// pairs built once by Setup, so Transform allocates nothing and may run on the render
// thread. Setup and the buffers' release belong to the user-interface thread.
#pragma once
#include <memory>

class CFft {
 public:
  // One input or output position: left (re, im), then right (re, im).
  struct Frame {
    double lre, lim, rre, rim;
  };

  // Frees the old buffers; n must be a power of two of at least 16, else 0 and no buffers.
  int Setup(int n);
  // output := the transform of input for both channels, scaled by 1 / N, so each channel's
  // bin k is (1/N) sum x[n] e^(-2 pi i n k / N).
  void Transform();
  void Free();

  int Size() const { return size; }
  Frame* Input() { return input.get(); }
  const Frame* Output() const { return output.get(); }

 private:
  std::unique_ptr<int[]> bitReverse;
  std::unique_ptr<double[]> sine;  // n + n/4 entries: entry k + n/4 is cos(2 pi k / n)
  int swapCount = 0;
  std::unique_ptr<int[]> swapPairs;  // (i, j) with i < j = bitReverse[i]
  int size = 0;
  std::unique_ptr<Frame[]> input, output;
};

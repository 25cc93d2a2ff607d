#pragma once
// The progress record of every device operation and the callback that receives it. The callback gets
// the position (0..100), the caller's user data, the step code and the code's extra values: 105 the
// port number, 104 the track number, 112 bytes read and total bytes (first and second value), 110 a
// narrow text. A false return asks the operation to stop where the operation honours it.
#include <cstdint>

using GPSProgressCallback = bool (*)(int position, void* userData, int stepCode, long long extra1,
                                     long long extra2, const char* text);

struct GPSProgress_S {
  int position = 0;
  int end = 100;
  GPSProgressCallback callback = nullptr;
  void* userData = nullptr;

  void Init(GPSProgressCallback cb, void* data, int pos, int endPos) {
    callback = cb;
    userData = data;
    SetRange(pos, endPos);
  }
  void SetRange(int pos, int endPos) {
    position = pos < 0 ? 0 : pos > 100 ? 100 : pos;
    end = endPos < position ? position : endPos > 100 ? 100 : endPos;
  }
  void SetDone() { position = 100; }
  // Reports the current position with the step code; true (go on) without a callback.
  bool Report(int stepCode, long long extra1 = 0, long long extra2 = 0, const char* text = nullptr) const {
    return callback ? callback(position, userData, stepCode, extra1, extra2, text) : true;
  }
};

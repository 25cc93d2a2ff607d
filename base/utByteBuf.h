#pragma once
// Growable byte buffers of the device link: utByteArray_C grows by multiples of its capacity,
// utByteBuf_C to at least 20480 bytes and can load or save a whole file.
#include <cstdint>

class utByteArray_C {
 public:
  utByteArray_C() = default;
  ~utByteArray_C() { Free(); }
  utByteArray_C(const utByteArray_C&) = delete;
  utByteArray_C& operator=(const utByteArray_C&) = delete;

  // Appends n bytes; false when n is not positive, the bytes are null or memory is short.
  bool Append(int n, const void* bytes);
  // Length 0 and the allocated bytes zeroed.
  void Clear();
  void Free();

  int fCapacity = 0;
  int fLength = 0;
  std::uint8_t* fData = nullptr;
};

class utByteBuf_C {
 public:
  enum Mode : std::uint32_t { MODE_LOAD = 1, MODE_SAVE = 2 };

  explicit utByteBuf_C(std::uint32_t mode) : fMode(mode) {}
  ~utByteBuf_C() { Free(); }
  utByteBuf_C(const utByteBuf_C&) = delete;
  utByteBuf_C& operator=(const utByteBuf_C&) = delete;

  // Loading buffers only: the whole file; false when it is missing, empty or unreadable.
  bool LoadFile(const char16_t* path);
  // Saving buffers holding data only: the bytes into the file, created or emptied; true when it opened.
  bool SaveFile(const char16_t* path) const;
  // Appends n bytes; false when n is not positive, the bytes are null or memory is short.
  bool Append(int n, const void* bytes);
  bool AppendByte(std::uint8_t byte) { return Append(1, &byte); }
  void Clear();
  void Free();

  std::uint32_t fMode;
  int fCapacity = 0;
  int fLength = 0;
  std::uint8_t* fData = nullptr;

 private:
  // Grows to `bytes` (0: twice the capacity), at least 20480; false when memory is short.
  bool Grow(long long bytes);
};

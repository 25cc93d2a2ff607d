#pragma once
// A byte source with a length, a position and reads (CByteSource), and CMemFile, its growable,
// writable implementation in memory. Readers of dumps and device streams take the source, so a test
// loads a file into a CMemFile and a device link fills one as bytes arrive.
#include <cstddef>
#include <cstdint>
#include <vector>

class CByteSource {
 public:
  enum SeekPosition { begin = 0, current = 1, end = 2 };

  virtual ~CByteSource() = default;
  virtual std::uint64_t GetLength() const = 0;
  // Moves the position (clamped to 0..length); the new position.
  virtual std::uint64_t Seek(std::int64_t offset, SeekPosition from) = 0;
  // Up to `bytes` bytes from the position; the number read (less only at the end).
  virtual std::size_t Read(void* data, std::size_t bytes) = 0;
  virtual std::uint64_t GetPosition() const = 0;
  void SeekToBegin() { Seek(0, begin); }
};

class CMemFile : public CByteSource {
 public:
  // growBytes: the least step by which the memory grows (0 takes 1024); it grows by half as well.
  explicit CMemFile(std::size_t growBytes = 1024);
  CMemFile(const void* data, std::size_t bytes);

  std::uint64_t GetLength() const override { return fBytes.size(); }
  std::uint64_t Seek(std::int64_t offset, SeekPosition from) override;
  std::size_t Read(void* data, std::size_t bytes) override;
  std::uint64_t GetPosition() const override { return fPosition; }

  // Writes at the position, growing the file as needed; false when memory ran out.
  bool Write(const void* data, std::size_t bytes);
  // Cuts or extends (with zeros) the file; the position stays within it.
  bool SetLength(std::uint64_t length);
  const std::uint8_t* GetData() const { return fBytes.data(); }

 private:
  std::vector<std::uint8_t> fBytes;
  std::size_t fPosition = 0;
  std::size_t fGrowBytes;
};

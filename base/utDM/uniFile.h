#pragma once
// The library's own file of 16-bit characters over a C stream: opened for reading with byte-order-mark
// detection, or for writing with a mark, in UTF-16LE or UTF-8.
#include <cstdint>
#include <cstdio>

class uniFile_C {
 public:
  enum Mode { MODE_READ = 1, MODE_WRITE = 2 };
  enum Encoding { ENC_AUTO = 0, ENC_UTF8 = 2, ENC_UTF16LE = 3 };
  static constexpr int kMaxLine = 8192;

  uniFile_C() = default;
  // Closes a still-open stream, as the owners' clean-up does.
  ~uniFile_C();
  uniFile_C(const uniFile_C&) = delete;
  uniFile_C& operator=(const uniFile_C&) = delete;

  // Mode 1 reads (encoding 0 detects it from the mark; a file without a mark is UTF-8); any other mode
  // writes a new file with the mark of its encoding. False when already open, when asked to write with
  // encoding 0, or when the file cannot be opened or has the wrong mark.
  bool Open(const char16_t* path, int mode, int encoding);
  int Close();
  int GetEncoding() const { return encoding_; }
  int GetSize() const { return size_; }
  bool IsOpen() const { return open_ != 0; }
  // Number of tabs an indented line starts with.
  int indent = 0;

  // Reading (UTF-16LE files; -1, or a null line, when not open for reading).
  // The next unit; 0 at the end of the file; 0xFFFF when not open for reading.
  char16_t ReadChar();
  int ReadUnits(char16_t* buffer, int n);
  int ReadBytes(void* buffer, int n);
  // One line (without its line feed, a carriage return stays) of at most 8192 units in a buffer shared
  // by all files of the thread; the number of units. An empty line and the end of the file give 0.
  int ReadLine(const char16_t** line);

  // Writing (-1 when not open for writing).
  // The units as they are; n = 0 or null units mean the zero-terminated length. Returns n.
  int WriteUnits(const char16_t* units, int n);
  // Optional indent tabs, the units as they are, then a line feed unit. Returns n.
  int WriteLine(int indentFlag, const char16_t* units, int n);
  // Optional indent tabs, the formatted text (utFormat) as it is, then a line feed unit. Returns the
  // number of units formatted; nothing is written for a null format.
  int WriteFormattedLine(int indentFlag, const char16_t* format, ...);
  // Each unit through WriteChar; returns count.
  int WriteChars(const char16_t* units, int count);
  // One unit in the file's encoding: in UTF-16LE a line feed gets a carriage return before it; in UTF-8
  // a surrogate pair becomes one four-byte sequence and a lone surrogate U+FFFD. Returns 1.
  int WriteChar(char16_t unit);

 private:
  bool Reading() const { return open_ && mode_ == MODE_READ; }
  bool Writing() const { return open_ && mode_ != MODE_READ; }
  bool OpenForReading(int encoding);
  void PutLine(int indentFlag, const char16_t* units, int n);
  void WriteUtf8(char32_t c);
  void FlushPendingHigh();

  std::uint8_t open_ = 0;
  int mode_ = 0;
  int encoding_ = ENC_AUTO;
  int size_ = 0;
  std::FILE* stream_ = nullptr;
  char16_t pendingHigh_ = 0;  // a high surrogate waiting for its low half (UTF-8 files)
};

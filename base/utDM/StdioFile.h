#pragma once
// A buffered file with the open flags, the text mode and the file exceptions of the original platform's
// file classes. Text mode is the original's: line feeds are written as carriage return and line feed,
// and carriage return and line feed are read as one line feed. Paths are UTF-16.
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

// A failed open, read or write. `m_cause` is one of the causes below, `m_lOsError` the errno.
class CFileException : public std::runtime_error {
 public:
  enum Cause { none = 0, genericException = 1, fileNotFound = 2, tooManyOpenFiles = 4, accessDenied = 5,
               diskFull = 13 };
  CFileException() : std::runtime_error("file error") {}
  CFileException(int osError, std::u16string fileName);

  int m_cause = none;
  int m_lOsError = 0;
  std::u16string m_strFileName;
};

class CStdioFile {
 public:
  enum OpenFlags : std::uint32_t {
    modeRead = 0x0,
    modeWrite = 0x1,
    modeReadWrite = 0x2,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
    osWriteThrough = 0x20000,
  };

  CStdioFile() = default;
  // Opens the file; throws CFileException when that fails.
  CStdioFile(const char16_t* path, std::uint32_t flags);
  virtual ~CStdioFile();
  CStdioFile(const CStdioFile&) = delete;
  CStdioFile& operator=(const CStdioFile&) = delete;

  // modeCreate creates or empties the file (kept with modeNoTruncate); modeWrite without modeCreate
  // appends. typeBinary turns the text mode off. False (and `error` filled) when it fails.
  virtual bool Open(const char16_t* path, std::uint32_t flags, CFileException* error = nullptr);
  // One line of UTF-16LE units up to and including the line feed, which is then cut; false at the end.
  virtual bool ReadString(std::u16string& line);
  // The text's UTF-16LE units.
  virtual void WriteString(const char16_t* text);

  // Writes the bytes, through the text mode when it is on; throws on a stream error.
  void Write(const void* data, std::size_t bytes);
  // Reads up to `bytes` bytes as they are (no text mode); the number read.
  std::size_t Read(void* data, std::size_t bytes);
  void Flush();
  void Close();
  std::uint64_t GetPosition() const;
  std::uint64_t SeekToEnd();
  std::uint64_t GetLength() const;
  bool IsOpen() const { return m_pStream != nullptr; }
  const std::u16string& GetFilePath() const { return path_; }

 protected:
  // Reads bytes up to and including a line feed into `line`, at most `max` bytes, through the text
  // mode when it is on; false at the end of the file.
  bool ReadByteLine(std::string& line, std::size_t max);
  // Writes the bytes as they are.
  void WriteRaw(const void* data, std::size_t bytes);
  [[noreturn]] void ThrowStreamError() const;

  std::FILE* m_pStream = nullptr;

 private:
  bool text_ = false;
  std::u16string path_;
};

#pragma once
// A growable UTF-16 text buffer into which the writers put a whole file before saving it, and a reader
// that hands out the lines of such a text. The text always ends with a 0 unit after fCount units.
#include <cstdint>
#include <cstring>

class utWStrBuf_C {
 public:
  // Reserves the first buffer, which always holds 8192 units whatever the argument.
  explicit utWStrBuf_C(int initialCapacity);
  ~utWStrBuf_C();
  utWStrBuf_C(const utWStrBuf_C&) = delete;
  utWStrBuf_C& operator=(const utWStrBuf_C&) = delete;

  // Appends n units of the text (the whole text when n is 0); false for a null text or when memory
  // is short. The writers append a few units at a time, millions of times in a long export: a piece
  // that fits is copied here, inline, and only the rest goes through the call that measures and grows.
  bool Append(const char16_t* text, int n) {
    if (!text || n <= 0 || n >= fCapacity - 1 - fCount) return AppendGrowing(text, n);
    std::memcpy(fItems + fCount, text, sizeof(char16_t) * static_cast<unsigned>(n));
    fCount += n;
    fItems[fCount] = 0;
    return true;
  }
  // Appends fIndent tabs, n units of the text (the whole text when n is 0, nothing when null) and a
  // line feed; false when memory is short.
  bool AppendLine(const char16_t* text, int n);
  // Writes the text through uniFile_C with that encoding (2 UTF-8, 3 UTF-16LE, each with its mark);
  // true when the file opened and at least one unit was written.
  bool SaveToFile(const char16_t* path, int encoding) const;
  // Count 0 and every allocated unit 0.
  void Clear();
  void Free();

  int fIndent = 0;
  int fCapacity = 0;
  int fCount = 0;
  char16_t* fItems = nullptr;

 private:
  bool AppendGrowing(const char16_t* text, int n);
  // Makes room for `units` units (0: twice the capacity); false when memory is short.
  bool Reserve(int units);
};

// Walks the lines of its own text (fItems, fCount). While a walk runs the text holds one 0 in place of
// the end of the last line handed out; End puts it back.
class utWStrLineReader_C : public utWStrBuf_C {
 public:
  // Lines longer than `window` units come out in pieces of `window` units.
  explicit utWStrLineReader_C(int window = 8192);
  ~utWStrLineReader_C();

  void Begin();
  // The next line (a carriage return before its line feed stays); null when no walk is running or the
  // text is used up.
  const char16_t* NextLine();
  void End();

 private:
  void PutBack();

  bool fActive = false;
  bool fReplaced = false;
  char16_t fSaved = 0;
  int fWindow;
  int fReplacedPos = 0;
  std::uint32_t fPos = 0;
};

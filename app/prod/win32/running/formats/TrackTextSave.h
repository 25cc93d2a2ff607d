#pragma once
// Saving of a writer's text as a file that other programs read. The text is converted in blocks straight
// into a temporary file beside the target, which replaces the target only when every byte reached the
// disk: a failed save leaves the old file as it was and no new file behind. A writer either saves its
// whole text at the end or, once it has begun a spool, hands its text over as it grows, so that a long
// export never holds its whole file in memory; both go through the one encoding file below.
#include <cstddef>
#include <memory>

class utWStrBuf_C;

namespace vz {
class DurableFile;
}

enum TrackTextEncoding_E : int {
  kTrackUtf8 = 1,          // UTF-8 without byte-order mark
  kTrackUtf8Bom = 2,       // UTF-8 with byte-order mark
  kTrackUtf16LeCrLf = 3,   // UTF-16LE with byte-order mark, a carriage return put before every line feed
};

// The temporary file of one save, taking UTF-16 text in pieces. A surrogate pair cut between two pieces is
// still written as one character; a lone surrogate becomes U+FFFD.
class TrackTextFile_C {
 public:
  TrackTextFile_C();
  ~TrackTextFile_C();  // an uncommitted file is dropped
  TrackTextFile_C(const TrackTextFile_C&) = delete;
  TrackTextFile_C& operator=(const TrackTextFile_C&) = delete;

  // False for an unknown encoding or a path that cannot be written.
  bool Open(const char16_t* path, int encoding);
  // False once any write failed.
  bool Write(const char16_t* text, std::size_t count);
  // Writes what is pending and replaces the target; false when anything failed.
  bool Commit();

 private:
  void Put(char32_t c);
  bool Drain();

  std::unique_ptr<vz::DurableFile> fFile;
  int fEncoding = 0;
  bool fFailed = false;
  char16_t fHigh = 0;  // a high surrogate waiting for its pair
  std::unique_ptr<unsigned char[]> fBlock;
  std::size_t fUsed = 0;
};

// A writer's text on its way to the file named by Begin: Spill passes it on whenever it has grown past a
// fixed size. Without Begin the text stays whole and Finish saves it at once.
class TrackTextSpool_C {
 public:
  // False when the file cannot be begun; the text then stays whole.
  bool Begin(const char16_t* path, int encoding);
  void Spill(utWStrBuf_C& text);
  // Writes the rest of the text and replaces the target (the one named by Begin, else path).
  bool Finish(const char16_t* path, utWStrBuf_C& text, int encoding);

 private:
  std::unique_ptr<TrackTextFile_C> fFile;
};

// False for an empty text, a path that cannot be written, or any failed write, flush or rename.
bool SaveTrackText(const char16_t* path, const char16_t* text, std::size_t count, int encoding);
bool SaveTrackText(const char16_t* path, const utWStrBuf_C& text, int encoding);

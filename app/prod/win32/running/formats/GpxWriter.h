#pragma once
// CGpxWriter: one workout as a GPX 1.1 file, in the exact form the service reads: private tags
// directly inside <metadata>, and each point's extension block before its <ele> and <time>. Every
// line ends with CR LF except the closing "</gpx>"; numbers are written in the C locale.
#include <string>

#include "app/prod/win32/running/formats/GPSLogRecord.h"

class CGpxWriter {
 public:
  explicit CGpxWriter(const std::u16string& readerName);

  // powerMode 0..3 (autopause, powersave), mainSport 0..3, sportMode 0..2; values outside leave
  // their lines out. Keeps indoor and sport mode for the points that follow.
  void WriteHeader(int powerMode, int apver, double totalDistanceKm, int kcal, bool indoor, int mainSport,
                   int sportMode);
  // The track's name is not written.
  void BeginTrack(const std::u16string& trackName);
  void AddTrackPoint(const std::u16string& name, const std::u16string& description, bool lapStart, bool pause,
                     const GPSLogRecord_S& point);
  void EndTrack();
  // Closes the document and replaces the file with it (temporary file, then rename), then empties the
  // text. True only when the whole file was written; a failed save leaves no partial file behind.
  bool SaveAndClose(const std::u16string& path);

  const std::u16string& Text() const { return fText; }

 private:
  std::u16string fText;
  std::u16string fReaderName;
  int fSportMode = 0;
  bool fIndoor = false;
};

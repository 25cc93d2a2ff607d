#pragma once
// Readers of GPX and TCX files into a log buffer. Both parse the file with the in-house XML parser and
// take each point as its element closes, in the order a walk over the whole tree would; elements are
// recognised by interned name pointers: names compare exactly, so a prefixed name such as gpx:trkpt is
// not trkpt. A file that does not parse gives 11 and keeps the parser's error on the reader.
#include <cstdint>

#include "app/prod/win32/running/formats/GPSLogBuffer.h"
#include "base/utStr.h"

struct yqXmlElement_S;

// The file dialog filter of every "choose GPX files to read" question.
inline constexpr const char16_t* kGpxFilter = u"GPX File(*.gpx)|*.gpx||";

// The service's web domain that begins the creator text of the program's own GPX files ("<domain> utc"
// for UTC files, "<domain> local" for local-time ones). Both go through the service client's one
// "WebDomain" setting, so readers, writers and the service agree on one value and one default; the
// text returned is interned and stays valid.
const char16_t* GetGpxWebDomain();
void SetGpxWebDomain(const char16_t* domain);

// Where the last parse failed: the parser's code, line and column (0 when it did not fail).
struct LogFileParseError_S {
  int code = 0;
  int line = 0;
  int column = 0;
};

class CGpxReader {
 public:
  // 0 read, 11 unreadable or not well-formed, 13 not a GPX document. utc is written only when the
  // document has a root element: true when the file's times are taken as UTC (zone then 0).
  int parseFile(const utStr_C& path, GPSLogBuffer_C& buffer, int zoneHours, bool* utc);

  const LogFileParseError_S& GetParseError() const { return fParseError; }

 private:
  LogFileParseError_S fParseError;
};

class CTcxReader {
 public:
  // 0 read, 11 unreadable or not well-formed, 13 not a TCX document. TCX times are UTC.
  int parseFile(const utStr_C& path, GPSLogBuffer_C& buffer);

  const LogFileParseError_S& GetParseError() const { return fParseError; }

 private:
  struct Names;
  class Walk;
  static const char16_t* SportOf(const Names& n, const yqXmlElement_S* activity);
  void ReadTrackpoint(const Names& n, const yqXmlElement_S* point, GPSLogBuffer_C& buffer);

  const char16_t* sport = nullptr;  // of the Activity being read; owned by the parser's tree
  std::int32_t pointCount = 1;      // the point read while it is 1 carries the activity code
  LogFileParseError_S fParseError;
};

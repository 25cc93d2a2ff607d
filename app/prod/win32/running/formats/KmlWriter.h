#pragma once
// A KML 2.0 document built line by line: styles, folders and placemarks for POIs, single track points
// and lines, kept whole or streamed to its file. Every text that comes from a project is escaped (element texts) or kept inside its CDATA
// section (descriptions), so a name such as "Run & Ride" still gives a well-formed file.
#include <cstdint>
#include <string>

#include "app/prod/win32/running/formats/TrackTextSave.h"
#include "base/utWStrBuf.h"

class qzvKmlWriter_C {
 public:
  qzvKmlWriter_C();

  void BeginFolder(const char16_t* name);
  void EndFolder();
  void AddPoiPlacemark(const char16_t* name, const char16_t* styleRef, const char16_t* description, double longitude,
                       double latitude, double altitude, int range, int tilt, int heading);
  // time: seconds since 1970 (UTC); a time of 0 or less writes no time instant.
  void AddPointPlacemark(const char16_t* styleRef, std::int64_t time, double longitude, double latitude,
                         double altitude);
  void BeginLinePlacemark(const char16_t* name, const char16_t* styleRef, const char16_t* description);
  void AddLineCoordinate(double longitude, double latitude, double altitude);
  void EndLinePlacemark();
  void BeginStyle(const char16_t* id);
  void AddIconStyle(const char16_t* href, double scale);
  void AddLineStyle(const char16_t* color, int width);
  void EndStyle();
  // From now on the document goes to the file as it grows (SaveAndClose then saves to this path); without
  // it the whole document is kept until SaveAndClose. False when the file cannot be begun.
  bool StreamTo(const char16_t* path);
  // Ends the document and saves it as UTF-8 with byte-order mark; true when every byte was written.
  bool SaveAndClose(const char16_t* path);

  // The text not yet passed to the file: the whole document unless streamed.
  const utWStrBuf_C& Text() const { return fText; }

 private:
  void Indent();
  void LineEnd() { fText.Append(u"\r\n", 2); }
  void BeginElement(const char16_t* name, const char16_t* id = nullptr);
  void EndElement(const char16_t* name);
  void OpenLine(const char16_t* name);
  void CloseLine(const char16_t* name);
  void TextElement(const char16_t* name, const char16_t* text);
  void NumberElement(const char16_t* name, const std::u16string& number);
  void AppendTriple(double longitude, double latitude, double altitude);
  void CdataElement(const char16_t* name, const char16_t* text);

  utWStrBuf_C fText{0};
  TrackTextSpool_C fSpool;
  int fDepth = 0;
  std::u16string fIndent;
  std::u16string fLine;
  std::u16string fTriple;
};

// The colour text of a visual style's fill value (aabbggrr), always eight hexadecimal digits.
std::u16string KmlColorText(std::uint32_t value);

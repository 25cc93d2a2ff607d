#pragma once
// The stand-alone HTML map page: an XHTML 1.0 Strict document whose head loads the online map API and
// the program's page scripts, and defines the globals the page script reads (markers, lines, the
// initial options). Texts from the project reach the script only as escaped strings.
#include <cstdint>
#include <string>

#include "base/utGeo.h"
#include "base/utTime.h"
#include "base/utWStrBuf.h"

struct MapIconOption_S {
  std::u16string relPath;
  std::u16string fileName;
  int width = 0;
  int height = 0;
  int anchorX = 0;
  int anchorY = 0;

  // Sets the anchor only when both values are non-zero.
  void SetAnchor(int x, int y);
};

struct MapPageOptions_S {
  int language = 0;                 // 0..11, the page's string table
  std::uint8_t mapKind = 0;         // 2 China (positions moved), 3 Korean host, 4 Russian host
  std::uint8_t mapType = 0;
  std::uint8_t controlFlags = 0;    // bit 1 big map control, bit 0 overview map
  std::uint8_t zoomLevel = 0;
  std::u16string apiKey;
  std::uint8_t balloonOnFocus = 0;
  std::uint8_t callByReload = 0;
  double startLat = 0;
  double startLon = 0;
  int curPOIID = 0;
  std::uint8_t toolBar = 0;
  std::uint8_t funcReload = 0;
  std::uint8_t funcSlideShow = 0;
  std::uint8_t funcAddPOI = 0;
  std::uint8_t funcEdit = 0;
  std::uint8_t funcSaveAsTarget = 0;
  std::uint8_t statusBar = 0;
  MapIconOption_S lineIcon;
  MapIconOption_S posIcon;
  MapIconOption_S minimapPoiIcon;
};

struct MapPageLine_S {
  int id = 0;
  std::u16string name;
  std::u16string points;
  std::u16string levels;
  std::u16string color;
  int width = 0;
  double distance = 0;
  utGeoBox_S box;
  utGeoPoint_S start;
  utTime_S time{};  // not written
};

// Six fields separated by ":", used only when there are exactly six.
struct MapOptionText_S {
  explicit MapOptionText_S(const char16_t* text);
  bool GetSmallInt(int& out) const;    // field 1
  bool GetInt(int& out) const;         // field 2
  bool GetReal1(double& out) const;    // field 3
  bool GetReal2(double& out) const;    // field 4
  bool GetInt2(int& out) const;        // field 5
  bool GetFlag(bool& out) const;       // field 6: "true"
  std::u16string fields[6];
  bool valid = false;
};

class qzvMapPageWriter_C {
 public:
  explicit qzvMapPageWriter_C(MapPageOptions_S& options);

  void BeginMarkers(int count);
  void AddMarker(double longitude, double latitude, const char16_t* markerText);
  void EndMarkers();
  void BeginLines(int count);
  void AddLine(const MapPageLine_S& line);
  void EndLines();
  // A line object without distance and start point.
  void AddLineEntry(int id, const char16_t* name, const char16_t* points, const char16_t* levels,
                    const char16_t* color, int width, const utGeoBox_S& box);
  int BeginPath();
  void AddPathPoint(double longitude, double latitude);
  void EndPath();
  // Writes the init options and the body; saves as UTF-16LE (CR CR LF line ends) with its mark.
  bool SaveAndClose(const char16_t* path);

  const utWStrBuf_C& Text() const { return fText; }

 private:
  void Line(const std::u16string& text);
  void LineObjectHead(int id, const char16_t* name, const char16_t* points, const char16_t* levels,
                      const char16_t* color, int width);
  void BoxFields(const utGeoBox_S& box);

  utWStrBuf_C fText{0};
  MapPageOptions_S& fOptions;
  int fMarkers = 0;
  int fLines = 0;
  int fPaths = 0;
  int fPathPoints = 0;
  std::u16string fScratch;
  utGeoBox_S fBox;
};

// The texts shared with the template page: the XHTML declaration and the html start tag.
extern const char16_t kXhtmlDocType[];
extern const char16_t kXhtmlRoot[];

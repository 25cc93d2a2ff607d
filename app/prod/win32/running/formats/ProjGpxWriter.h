#pragma once
// GPX 1.1 of project objects: POIs as waypoints, lines as tracks or routes. It shares the root element
// of the workout files but keeps its own metadata (the time alone), millisecond point times and a
// UTF-8 byte-order mark. Names and descriptions stay inside CDATA sections that they cannot end.
#include <string>

#include "base/utTime.h"
#include "base/utWStrBuf.h"

class qzvGpxWriter_C {
 public:
  // mode 4: the partner tracking service's header without metadata; 5: track points describe their
  // coordinates; any other: the plain form.
  qzvGpxWriter_C(int mode, bool localTime);

  void AddWayPoint(const char16_t* name, double latitude, double longitude, double altitude, const utTime_S& time,
                   const char16_t* description, const char16_t* type);
  void BeginTrack(const char16_t* name);
  void AddTrackPoint(double latitude, double longitude, double altitude, double speed, const utTime_S& time,
                     const char16_t* name, const char16_t* description, int heartRate);
  void EndTrack();
  void BeginRoute(const char16_t* name);
  void AddRoutePoint(double latitude, double longitude, double altitude, const utTime_S& time, const char16_t* name,
                     const char16_t* description);
  void EndRoute();
  bool SaveAndClose(const char16_t* path);

  const utWStrBuf_C& Text() const { return fText; }

 private:
  void Cdata(const char16_t* element, const char16_t* text);
  void PointStart(const char16_t* element, double latitude, double longitude);
  void PointTail(double altitude, const utTime_S& time);
  void Line(const char16_t* text) { fText.Append(text, 0); fText.Append(u"\r\n", 2); }

  int fMode;
  utWStrBuf_C fText{0};
  std::u16string fScratch;
};

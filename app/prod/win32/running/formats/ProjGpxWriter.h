#pragma once
// GPX 1.1 of project objects: POIs as waypoints, lines as tracks or routes. It shares the root element
// of the workout files but keeps its own metadata (the time alone), millisecond point times and a
// UTF-8 byte-order mark. Names and descriptions stay inside CDATA sections that they cannot end.
#include <string>

#include "app/prod/win32/running/formats/TrackTextSave.h"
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
  // From now on the document goes to the file as it grows (SaveAndClose then saves to this path); without
  // it the whole document is kept until SaveAndClose. False when the file cannot be begun.
  bool StreamTo(const char16_t* path);
  bool SaveAndClose(const char16_t* path);

  // The text not yet passed to the file: the whole document unless streamed.
  const utWStrBuf_C& Text() const { return fText; }

 private:
  void Cdata(const char16_t* element, const char16_t* text);
  void PointStart(const char16_t* element, double latitude, double longitude);
  void PointTail(double altitude, const utTime_S& time);
  void Line(const char16_t* text) { fText.Append(text, 0); fText.Append(u"\r\n", 2); }

  int fMode;
  utWStrBuf_C fText{0};
  TrackTextSpool_C fSpool;
  std::u16string fScratch;
};

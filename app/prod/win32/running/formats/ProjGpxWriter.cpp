/*
 * Builds a GPX document as text in fText and hands it to fSpool, which writes the file. The
 * constructor writes the head; the caller may then call StreamTo, adds waypoints, tracks or
 * routes, and ends with SaveAndClose. A point is put together from PointStart, Cdata and
 * PointTail, and the method that opened it adds the closing tag. Nothing checks the order of
 * calls, so a Begin without its End leaves the XML unbalanced.
 */
#include "app/prod/win32/running/formats/ProjGpxWriter.h"

#include <ctime>
#include <utility>

#include "app/prod/win32/running/formats/ExportSettings.h"
#include "app/prod/win32/running/formats/GpxRoot.h"
#include "app/prod/win32/running/formats/NmeaWriter.h"
#include "app/prod/win32/running/formats/ServiceSettings.h"
#include "app/prod/win32/running/formats/TrackText.h"
#include "app/prod/win32/running/formats/TrackTextSave.h"
#include "base/utFormat.h"

namespace {

// An attribute value: the setting texts may hold any character.
std::u16string AttributeText(const std::u16string& text) {
  std::u16string out;
  for (char16_t c : XmlAllowedText(text.c_str())) {
    // A single quote can pass unchanged because the attributes built here stand in double quotes.
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

qzvGpxWriter_C::qzvGpxWriter_C(int mode, bool localTime) : fMode(mode) {
  Line(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  // Mode 4 returns before the metadata, so localTime has no effect on its head.
  if (mode == 4) {
    Line(utFormat(u"<gpx version=\"v1.0.0\" creator=\"%s - %s\">", AttributeText(GetPartnerServiceName()).c_str(),
                  AttributeText(GetPartnerServiceAddress()).c_str())
             .c_str());
    return;
  }
  Line(GpxRootStartTag(AttributeText(GetWebDomain() + (localTime ? u" local" : u" utc"))).c_str());
  Line(u"<metadata>");
  const std::time_t now = std::time(nullptr);
  std::tm fields{};
  gmtime_r(&now, &fields);
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions: tm_mon 0 is written as
  // 01.
  Line(utFormat(u"<time>%4d-%02d-%02dT%02d:%02d:%02dZ</time></metadata>", fields.tm_year + 1900, fields.tm_mon + 1,
                fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec)
           .c_str());
}

void qzvGpxWriter_C::Cdata(const char16_t* element, const char16_t* text) {
  fText.Append(u"<", 1);
  fText.Append(element, 0);
  // The number is the count of characters to append: ten here, the end of the start tag and the
  // nine of the CDATA opening. Where 0 is passed, the length is left to Append.
  fText.Append(u"><![CDATA[", 10);
  AppendCdataText(fText, text);
  fText.Append(u"]]></", 5);
  fText.Append(element, 0);
  fText.Append(u">\r\n", 3);
}

// Leaves the element open for its children. fScratch has to reach fText before the return, because
// Cdata appends to fText directly and its text would otherwise come before the start tag.
void qzvGpxWriter_C::PointStart(const char16_t* element, double latitude, double longitude) {
  fScratch.clear();
  fScratch += u'<';
  fScratch.append(element);
  fScratch += u" lat=\"";
  AppendFixed(fScratch, latitude, 9);
  fScratch += u"\" lon=\"";
  AppendFixed(fScratch, longitude, 9);
  fScratch += u"\">\r\n";
  AppendText(fText, fScratch);
}

// Leaves out what is unknown: no elevation for kUnknownTrackAltitude, and no time when both halves
// are zero, which is what ExportTracksGPX passes for a point without time.
void qzvGpxWriter_C::PointTail(double altitude, const utTime_S& time) {
  fScratch.clear();
  if (altitude != kUnknownTrackAltitude) {
    fScratch += u"<ele>";
    AppendFixed(fScratch, altitude);
    fScratch += u"</ele>\r\n";
  }
  if (time.high != 0 || time.low != 0) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    time.GetUtcFields(&year, &month, &day, &hour, &minute, &second, 0, &millisecond);
    fScratch += u"<time>";
    AppendInt(fScratch, year, 4);
    // Each value follows its own separator: month 3 gives -03 and hour 7 gives T07.
    for (const auto& [separator, value] : {std::pair{u'-', month}, {u'-', day}, {u'T', hour}, {u':', minute}, {u':', second}}) {
      fScratch += separator;
      AppendInt(fScratch, value, 2);
    }
    fScratch += u'.';
    AppendInt(fScratch, millisecond, 3);
    fScratch += u"Z</time>\r\n";
  }
  AppendText(fText, fScratch);
}

void qzvGpxWriter_C::AddWayPoint(const char16_t* name, double latitude, double longitude, double altitude,
                                 const utTime_S& time, const char16_t* description, const char16_t* type) {
  PointStart(u"wpt", latitude, longitude);
  Cdata(u"name", name);
  // Null leaves the element out, while an empty text still writes an empty one.
  if (description) Cdata(u"desc", description);
  PointTail(altitude, time);
  if (type) {
    fText.Append(u"<extensions><extType>", 0);
    AppendXmlText(fText, type);
    fText.Append(u"</extType></extensions>\r\n", 0);
  }
  Line(u"</wpt>");
  fSpool.Spill(fText);
}

void qzvGpxWriter_C::BeginTrack(const char16_t* name) {
  Line(u"<trk>");
  Cdata(u"name", name);
  Line(u"<trkseg>");
}

void qzvGpxWriter_C::AddTrackPoint(double latitude, double longitude, double altitude, double speed,
                                   const utTime_S& time, const char16_t* name, const char16_t* description,
                                   int heartRate) {
  PointStart(u"trkpt", latitude, longitude);
  if (name) Cdata(u"name", name);
  // Mode 5 writes its own text and ignores the description passed in. That text holds formatted
  // numbers alone, so it cannot end the CDATA section early.
  if (fMode == 5) {
    fScratch.clear();
    utFormatTo(fScratch, u"<desc><![CDATA[lat.=%.6f, lon.=%.6f, Alt.=%.6fm. Speed=%.6fm/h.]]></desc>\r\n", latitude,
               longitude, altitude, speed);
    AppendText(fText, fScratch);
  } else if (description) {
    Cdata(u"desc", description);
  }
  if (heartRate > 0) {
    fScratch.clear();
    utFormatTo(fScratch,
               u"<extensions><gpxtpx:TrackPointExtension><gpxtpx:hr>%d</gpxtpx:hr></gpxtpx:TrackPointExtension>"
               u"</extensions>\r\n",
               heartRate);
    AppendText(fText, fScratch);
  }
  PointTail(altitude, time);
  Line(u"</trkpt>");
  fSpool.Spill(fText);
}

void qzvGpxWriter_C::EndTrack() {
  Line(u"</trkseg>");
  Line(u"</trk>");
}

// A route has no segment level, so its points stand directly under it, unlike those of a track.
void qzvGpxWriter_C::BeginRoute(const char16_t* name) {
  Line(u"<rte>");
  Cdata(u"name", name);
}

void qzvGpxWriter_C::AddRoutePoint(double latitude, double longitude, double altitude, const utTime_S& time,
                                   const char16_t* name, const char16_t* description) {
  PointStart(u"rtept", latitude, longitude);
  if (name) Cdata(u"name", name);
  if (description) Cdata(u"desc", description);
  PointTail(altitude, time);
  Line(u"</rtept>");
  fSpool.Spill(fText);
}

void qzvGpxWriter_C::EndRoute() { Line(u"</rte>"); }

bool qzvGpxWriter_C::StreamTo(const char16_t* path) { return fSpool.Begin(path, kTrackUtf8Bom); }

// Call it once, after the last EndTrack or EndRoute: it adds the closing root tag without looking
// for elements still open.
bool qzvGpxWriter_C::SaveAndClose(const char16_t* path) {
  fText.Append(u"</gpx>", 0);
  return fSpool.Finish(path, fText, kTrackUtf8Bom);
}

/*
 * Builds a KML document as text in fText and hands it to fSpool, which puts it on disk. The
 * constructor opens the kml and Document elements, the public calls add styles, folders and
 * placemarks inside them, and SaveAndClose writes the two closing tags. Nesting is held only in
 * fDepth, which sets the tabs before a line, so every Begin call needs its End call in the right
 * order. Placemarks and line coordinates pass through Spill as they are added, so a streamed
 * document need not stay whole in memory.
 */
#include "app/prod/win32/running/formats/KmlWriter.h"

#include <ctime>
#include <string>
#include <type_traits>
#include <utility>

#include "app/prod/win32/running/formats/TrackText.h"
#include "app/prod/win32/running/formats/TrackTextSave.h"
#include "base/utFormat.h"

namespace {

// An element's name by its length, so that the buffer's inline copy takes it.
void AppendName(utWStrBuf_C& text, const char16_t* name) {
  text.Append(name, static_cast<int>(std::char_traits<char16_t>::length(name)));
}

}  // namespace

qzvKmlWriter_C::qzvKmlWriter_C() {
  fText.Append(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               u"<kml xmlns=\"http://earth.google.com/kml/2.0\">\r\n",
               0);
  BeginElement(u"Document");
}

// The tab string is kept between calls and rebuilt only when the depth has changed, since
// neighbouring lines mostly share one depth. A depth below zero gives no tabs.
void qzvKmlWriter_C::Indent() {
  if (static_cast<int>(fIndent.size()) != fDepth) fIndent.assign(fDepth > 0 ? fDepth : 0, u'\t');
  AppendText(fText, fIndent);
}

// Opens an element on a line of its own and moves what follows one tab deeper. The id is escaped
// and is left out when null or empty; the name goes in as it is, so it must be a valid element
// name.
void qzvKmlWriter_C::BeginElement(const char16_t* name, const char16_t* id) {
  Indent();
  fText.Append(u"<", 1);
  AppendName(fText, name);
  if (id && *id) {
    fText.Append(u" id=\"", 5);
    AppendXmlText(fText, id);
    fText.Append(u"\"", 1);
  }
  fText.Append(u">", 1);
  LineEnd();
  ++fDepth;
}

// No stack of open names is kept, so the caller must pass the name it opened last. The depth drops
// before the indent is written, which puts the closing tag under its opening one.
void qzvKmlWriter_C::EndElement(const char16_t* name) {
  --fDepth;
  Indent();
  CloseLine(name);
}

// "<name>" at the line's indent, and "</name>" with the line's end: an element on one line.
void qzvKmlWriter_C::OpenLine(const char16_t* name) {
  Indent();
  fText.Append(u"<", 1);
  AppendName(fText, name);
  fText.Append(u">", 1);
}

void qzvKmlWriter_C::CloseLine(const char16_t* name) {
  fText.Append(u"</", 2);
  AppendName(fText, name);
  fText.Append(u">", 1);
  LineEnd();
}

// A null or empty text writes no element at all, so optional values such as a name or style
// reference can be passed on unchecked.
void qzvKmlWriter_C::TextElement(const char16_t* name, const char16_t* text) {
  if (!text || !*text) return;
  OpenLine(name);
  AppendXmlText(fText, text);
  CloseLine(name);
}

// A number's text holds only digits, signs, points, commas and the letters of a time: nothing to
// replace or escape, so it goes in as it is.
void qzvKmlWriter_C::NumberElement(const char16_t* name, const std::u16string& number) {
  if (number.empty()) return;
  OpenLine(name);
  AppendText(fText, number);
  CloseLine(name);
}

void qzvKmlWriter_C::CdataElement(const char16_t* name, const char16_t* text) {
  if (!text || !*text) return;
  OpenLine(name);
  fText.Append(u"<![CDATA[", 9);
  AppendCdataText(fText, text);
  fText.Append(u"]]>", 3);
  CloseLine(name);
}

void qzvKmlWriter_C::BeginFolder(const char16_t* name) {
  BeginElement(u"Folder");
  TextElement(u"name", name);
}

void qzvKmlWriter_C::EndFolder() { EndElement(u"Folder"); }

void qzvKmlWriter_C::AddPoiPlacemark(const char16_t* name, const char16_t* styleRef, const char16_t* description,
                                     double longitude, double latitude, double altitude, int range, int tilt,
                                     int heading) {
  BeginElement(u"Placemark");
  TextElement(u"name", name);
  CdataElement(u"description", description);
  TextElement(u"styleUrl", styleRef);
  BeginElement(u"LookAt");
  // Picks the formatter by the value's type: coordinates go through AppendFixed, while range, tilt
  // and heading are written as integers. fLine is cleared first because it is one buffer reused
  // for every number.
  const auto number = [this](const char16_t* element, auto value) {
    fLine.clear();
    if constexpr (std::is_floating_point_v<decltype(value)>) AppendFixed(fLine, value);
    else AppendInt(fLine, value);
    NumberElement(element, fLine);
  };
  number(u"longitude", longitude);
  number(u"latitude", latitude);
  number(u"range", range);
  number(u"tilt", tilt);
  number(u"heading", heading);
  EndElement(u"LookAt");
  BeginElement(u"Point");
  // The altitude appears only here; the LookAt block above takes just longitude and latitude.
  AppendTriple(longitude, latitude, altitude);
  NumberElement(u"coordinates", fTriple);
  EndElement(u"Point");
  EndElement(u"Placemark");
  fSpool.Spill(fText);
}

// Fills fTriple in KML's order, longitude before latitude, with commas and no blanks, because a
// blank separates one coordinate from the next. It has its own buffer, so fLine is left alone.
void qzvKmlWriter_C::AppendTriple(double longitude, double latitude, double altitude) {
  fTriple.clear();
  AppendFixed(fTriple, longitude);
  fTriple += u',';
  AppendFixed(fTriple, latitude);
  fTriple += u',';
  AppendFixed(fTriple, altitude);
}

void qzvKmlWriter_C::AddPointPlacemark(const char16_t* styleRef, std::int64_t time, double longitude,
                                       double latitude, double altitude) {
  BeginElement(u"Placemark");
  TextElement(u"styleUrl", styleRef);
  BeginElement(u"Point");
  AppendTriple(longitude, latitude, altitude);
  NumberElement(u"coordinates", fTriple);
  EndElement(u"Point");
  if (time > 0) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm fields{};
    // Broken down as UTC, which the closing Z states. The C library counts years from 1900 and
    // months from 0: for 1272694028 it gives tm_year 110 and tm_mon 4, written as 2010 and 5.
    gmtime_r(&t, &fields);
    BeginElement(u"TimeInstant");
    fLine.clear();
    AppendInt(fLine, fields.tm_year + 1900);
    for (const auto& [separator, value] : {std::pair{u'-', fields.tm_mon + 1}, {u'-', fields.tm_mday},
                                           {u'T', fields.tm_hour}, {u':', fields.tm_min}, {u':', fields.tm_sec}}) {
      fLine += separator;
      AppendInt(fLine, value, 2);
    }
    fLine += u'Z';
    NumberElement(u"timePosition", fLine);
    EndElement(u"TimeInstant");
  }
  EndElement(u"Placemark");
  fSpool.Spill(fText);
}

void qzvKmlWriter_C::BeginLinePlacemark(const char16_t* name, const char16_t* styleRef,
                                        const char16_t* description) {
  BeginElement(u"Placemark");
  TextElement(u"name", name);
  CdataElement(u"description", description);
  TextElement(u"styleUrl", styleRef);
  BeginElement(u"LineString");
  TextElement(u"tessellate", u"1");
  // The coordinates tag is written by hand and does not raise fDepth, so EndLinePlacemark must
  // close it by hand too. Between the two calls only AddLineCoordinate may be used.
  Indent();
  fText.Append(u"<coordinates>", 13);
  LineEnd();
}

void qzvKmlWriter_C::AddLineCoordinate(double longitude, double latitude, double altitude) {
  AppendTriple(longitude, latitude, altitude);
  // The blank parts this triple from the next; the whole list runs on in one line, without
  // indents.
  fTriple += u' ';
  AppendText(fText, fTriple);
  fSpool.Spill(fText);
}

void qzvKmlWriter_C::EndLinePlacemark() {
  // Follows the last coordinate directly, so it takes no indent and leaves fDepth as it is.
  fText.Append(u"</coordinates>", 14);
  LineEnd();
  EndElement(u"LineString");
  EndElement(u"Placemark");
}

void qzvKmlWriter_C::BeginStyle(const char16_t* id) { BeginElement(u"Style", id); }

void qzvKmlWriter_C::AddIconStyle(const char16_t* href, double scale) {
  BeginElement(u"IconStyle");
  NumberElement(u"scale", utFormat(u"%.2f", scale));
  BeginElement(u"Icon");
  TextElement(u"href", href);
  EndElement(u"Icon");
  EndElement(u"IconStyle");
}

void qzvKmlWriter_C::AddLineStyle(const char16_t* color, int width) {
  BeginElement(u"LineStyle");
  TextElement(u"color", color);
  // A width of 0 or less leaves the element out, and the reader of the file uses its own default.
  if (width > 0) NumberElement(u"width", utFormat(u"%d", width));
  EndElement(u"LineStyle");
}

void qzvKmlWriter_C::EndStyle() { EndElement(u"Style"); }

bool qzvKmlWriter_C::StreamTo(const char16_t* path) { return fSpool.Begin(path, kTrackUtf8Bom); }

bool qzvKmlWriter_C::SaveAndClose(const char16_t* path) {
  // Undoes the level the constructor's Document element added. The closing tags are at depth 0 and
  // need no tabs, and no line end follows the last one.
  --fDepth;
  fText.Append(u"</Document>\r\n</kml>", 0);
  return fSpool.Finish(path, fText, kTrackUtf8Bom);
}

// Padded with zeros on the left: 0x1234 gives 00001234.
std::u16string KmlColorText(std::uint32_t value) { return utFormat(u"%08x", value); }

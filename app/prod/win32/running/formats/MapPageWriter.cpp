/*
 * Builds a map page as text in memory and writes it out at the end. The constructor emits the head
 * and leaves a script block open, the Begin, Add and End methods put array contents into that
 * block, and SaveAndClose adds the start options, closes the markup and saves. Markers, lines and
 * path points all widen one shared box, which becomes the bounds in the start options, so
 * everything must be added before SaveAndClose. Separators depend on running counters that look
 * only at what came before.
 */
#include "app/prod/win32/running/formats/MapPageWriter.h"

#include "app/prod/win32/running/formats/ExportSettings.h"
#include "app/prod/win32/running/formats/PoiText.h"
#include "app/prod/win32/running/formats/TrackText.h"
#include "app/prod/win32/running/formats/TrackTextSave.h"
#include "base/utFormat.h"
#include "base/utStr.h"
#include "base/utStrTools.h"
#include "base/yqSys/yqSys.h"

// A const array at namespace scope is local to its source file by default. The extern declarations
// in the included header are what make these two texts visible to other files.
const char16_t kXhtmlDocType[] =
    u"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"  "
    u"\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">";
const char16_t kXhtmlRoot[] =
    u"<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:v=\"urn:schemas-microsoft-com:vml\">";

namespace {

// Indexed by the language option and used as a script file name, so 3 loads Dutch.js. The order is
// fixed by the option's values, and the length must match the bound of 12 checked in the
// constructor.
const char16_t* const kScriptLanguages[] = {u"EN",      u"SimplifiedChinese", u"TraditionalChinese", u"Dutch",
                                      u"French",  u"German",            u"Italian",            u"Japanese",
                                      u"Portuguese", u"Russian",        u"Spanish",            u"Korean"};

// A setting or folder placed in an attribute value.
std::u16string Attribute(const std::u16string& text) {
  // Takes raw text: entities already present would be escaped a second time. Apostrophes stay as
  // they are, so the result belongs between double quotes.
  std::u16string out;
  for (char16_t c : XmlAllowedText(text.c_str())) {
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

const char16_t* Bool(bool on) { return on ? u"true" : u"false"; }

std::u16string SingleQuoted(const std::u16string& text) {
  // Empty text becomes the bare script word null, not an empty string in quotes.
  if (text.empty()) return u"null";
  return u"'" + std::u16string(JsEscaped(text.c_str()).GetBuffer()) + u"'";
}

// Fills gaps in the caller's icon itself, so the defaults remain in the options after saving. Size
// and anchor defaults come with the default file name: an icon without a file name loses any size
// or anchor set earlier, while one with a file name keeps its own, even zeros.
std::u16string IconText(MapIconOption_S& icon, const char16_t* file, int w, int h, int ax, int ay) {
  if (icon.relPath.empty()) icon.relPath = u"web/js/imgctrl/images/";
  if (icon.fileName.empty()) {
    icon.fileName = file;
    icon.width = w;
    icon.height = h;
    icon.anchorX = ax;
    icon.anchorY = ay;
  }
  return u"{'relPath':" + SingleQuoted(icon.relPath) + u",'fileName':" + SingleQuoted(icon.fileName) + u"," +
         utFormat(u"'width':%d,'height':%d,'anchorX':%d,'anchorY':%d}", icon.width, icon.height, icon.anchorX,
                  icon.anchorY);
}

}  // namespace

void MapIconOption_S::SetAnchor(int x, int y) {
  // One zero rejects the pair: SetAnchor(0, 28) leaves both old values in place.
  if (x == 0 || y == 0) return;
  anchorX = x;
  anchorY = y;
}

// Empty pieces are skipped and not counted, so "7::8:1.5:2.5:9:true" still gives six fields, with
// 8 as the second. Pieces past the sixth are counted but not stored, which is how a text with
// seven ends up invalid.
MapOptionText_S::MapOptionText_S(const char16_t* text) {
  std::u16string all = text ? text : u"";
  int n = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = all.find(u':', start);
    const std::u16string field = all.substr(start, at == std::u16string::npos ? std::u16string::npos : at - start);
    if (!field.empty()) {
      if (n < 6) fields[n] = field;
      ++n;
    }
    if (at == std::u16string::npos) break;
    start = at + 1;
  }
  valid = n == 6;
}

bool MapOptionText_S::GetSmallInt(int& out) const {
  // Like the other getters, leaves out untouched when it returns false, so a default the caller
  // put there survives.
  if (!valid || fields[0].empty()) return false;
  // Only the low 16 bits are kept, as a signed number: 70000 comes out as 4464.
  out = static_cast<std::int16_t>(utStr_C(fields[0].c_str()).ToInt());
  return true;
}
bool MapOptionText_S::GetInt(int& out) const {
  if (!valid || fields[1].empty()) return false;
  out = utStr_C(fields[1].c_str()).ToInt();
  return true;
}
bool MapOptionText_S::GetReal1(double& out) const {
  if (!valid || fields[2].empty()) return false;
  out = std::stod(std::string(fields[2].begin(), fields[2].end()));
  return true;
}
bool MapOptionText_S::GetReal2(double& out) const {
  if (!valid || fields[3].empty()) return false;
  out = std::stod(std::string(fields[3].begin(), fields[3].end()));
  return true;
}
bool MapOptionText_S::GetInt2(int& out) const {
  if (!valid || fields[4].empty()) return false;
  out = utStr_C(fields[4].c_str()).ToInt();
  return true;
}
bool MapOptionText_S::GetFlag(bool& out) const {
  if (!valid || fields[5].empty()) return false;
  // Text other than "true" yields false in out, but the call still reports success.
  out = fields[5] == u"true";
  return true;
}

void qzvMapPageWriter_C::Line(const std::u16string& text) {
  AppendText(fText, text);
  fText.Append(u"\r\n", 2);
}

// Language, map kind, API key and program folder go into the text here, so changing those options
// later has no effect on the page. The remaining options are read in SaveAndClose through the kept
// reference, so the options object must outlive the writer.
qzvMapPageWriter_C::qzvMapPageWriter_C(MapPageOptions_S& options) : fOptions(options) {
  Line(kXhtmlDocType);
  // The 0014 is the length of "about:internet", and the two must agree. Internet Explorer reads
  // this mark to open a local page under the rules of the Internet zone.
  fText.Append(u"<!-- saved from url=(0014)about:internet -->\n", 0);
  Line(kXhtmlRoot);
  Line(u"<head>");
  Line(u"<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"/>");
  Line(u"<title></title>");
  const std::u16string folder = GetProgramFolder();
  const std::u16string p = Attribute(folder);
  if (!folder.empty()) {
    Line(u"<link rel=\"stylesheet\" href=\"" + p +
         u"web/js/imgctrl/lytebox.css\" type=\"text/css\" media=\"screen\" />");
    Line(u"<link rel=\"stylesheet\" href=\"" + p + u"web/css/vqgmapview.css\" type=\"text/css\"/>");
  }
  // The Korean and Russian hosts get an address without the version parameter.
  const bool regional = options.mapKind == 3 || options.mapKind == 4;
  std::u16string host = options.mapKind == 3 ? GetMapApiHostKorea()
                        : options.mapKind == 4 ? GetMapApiHostRussia()
                                               : GetMapApiHost();
  std::u16string src = Attribute(host) + u"/maps?file=api&amp;amp;oe=ISO-8859-1";
  if (!regional) src += u"&amp;v=2.140";
  if (!options.apiKey.empty()) src += (regional ? u"&amp;key=" : u"&key=") + Attribute(options.apiKey);
  Line(u"<script src=\"" + src + u"\" type=\"text/javascript\"></script>");
  if (!folder.empty()) {
    const int language = options.language >= 0 && options.language < 12 ? options.language : 0;
    Line(u"<script type=\"text/javascript\" src=\"" + p + u"web/js/gmap/tlabel2.js\"></script>");
    Line(u"<script type=\"text/javascript\" src=\"" + p + u"web/js/imgctrl/lytebox.js\"></script>");
    Line(u"<script type=\"text/javascript\" src=\"" + p + u"web/js/gmap/stbl/" + kScriptLanguages[language] +
         u".js\"></script>");
    Line(u"<script type=\"text/javascript\" src=\"" + p + u"web/js/gmap/vqgmapview.js\"></script>");
  }
  Line(u"<script type=\"text/javascript\">");
  // From here until SaveAndClose the script stays open, so whatever is appended in between must be
  // script text.
  Line(u"//<![CDATA[");
  // The same folder needs script escaping here, where the attributes above needed entities: inside
  // CDATA an entity would not be decoded.
  if (!folder.empty()) Line(u"    gvsProductPath = \"" + std::u16string(JsEscaped(folder.c_str()).GetBuffer()) + u"\";");
  if (options.mapKind == 2) Line(u"    gvbChinaMap = true;");
  Line(utFormat(u"    gvnPoiType = %d;", 9));
  Line(utFormat(u"    gvnLineType = %d;", 11));
}

void qzvMapPageWriter_C::BeginMarkers(int) { Line(u"    gvoaMarkers = ["); }

// The marker text goes in unescaped and must already be a script value. Null or empty text still
// widens the box and counts as an entry, so the next marker is preceded by a comma. The count is
// not reset by BeginMarkers, which allows for one marker array per page.
void qzvMapPageWriter_C::AddMarker(double longitude, double latitude, const char16_t* markerText) {
  fBox.Extend(longitude, latitude);
  if (fMarkers++ > 0) fText.Append(u",\r\n", 3);
  if (markerText && *markerText) fText.Append(markerText, 0);
}

void qzvMapPageWriter_C::EndMarkers() { Line(u"    ];"); }

void qzvMapPageWriter_C::BeginLines(int) { Line(u"    gvoaLines = ["); }

// The encoded points and levels come escaped from the polyline encoder; the colour is our own text.
void qzvMapPageWriter_C::LineObjectHead(int id, const char16_t* name, const char16_t* points,
                                        const char16_t* levels, const char16_t* color, int width) {
  // Leaves the object open after a trailing comma, as BoxFields does, so the caller must add at
  // least one more field and the closing brace. The escaped name is a temporary that lives until
  // the end of this statement, long enough for the formatting.
  fScratch = utFormat(u"{'id':%d,'name':\"%s\",'num':\"%s\",'lev':\"%s\",'color':\"%s\",'width':%d,", id,
                      JsEscaped(name).GetBuffer(), points ? points : u"", levels ? levels : u"",
                      color ? color : u"", width);
  AppendText(fText, fScratch);
}

void qzvMapPageWriter_C::BoxFields(const utGeoBox_S& box) {
  AppendText(fText, utFormat(u"'minLat':%f,'minLon':%f,'maxLat':%f,'maxLon':%f,", box.min.latitude,
                             box.min.longitude, box.max.latitude, box.max.longitude));
}

void qzvMapPageWriter_C::AddLine(const MapPageLine_S& line) {
  fBox.ExtendBox(line.box);
  // AddLineEntry shares this counter, so both kinds of line object can be mixed in one array.
  if (fLines++ > 0) fText.Append(u",", 1);
  LineObjectHead(line.id, line.name.c_str(), line.points.c_str(), line.levels.c_str(), line.color.c_str(),
                 line.width);
  AppendText(fText, utFormat(u"'distance':%f,", line.distance));
  BoxFields(line.box);
  AppendText(fText, utFormat(u"'startLat':%f,'startLon':%f,'marker':null,'startMarker':null}", line.start.latitude,
                             line.start.longitude));
}

void qzvMapPageWriter_C::AddLineEntry(int id, const char16_t* name, const char16_t* points, const char16_t* levels,
                                      const char16_t* color, int width, const utGeoBox_S& box) {
  fBox.ExtendBox(box);
  if (fLines++ > 0) fText.Append(u",", 1);
  LineObjectHead(id, name, points, levels, color, width);
  BoxFields(box);
  fText.Append(u"'marker':null}", 0);
}

void qzvMapPageWriter_C::EndLines() {
  // Line objects end without a line break, so one is written before the closing bracket.
  fText.Append(u"\r\n", 2);
  Line(u"    ];");
}

// Returns the zero-based index of the path: the third call returns 2. The point counter starts
// again for each path, the path counter does not.
int qzvMapPageWriter_C::BeginPath() {
  fPathPoints = 0;
  if (fPaths > 0) fText.Append(u",\r\n", 3);
  Line(u"      [");
  return fPaths++;
}

void qzvMapPageWriter_C::AddPathPoint(double longitude, double latitude) {
  fBox.Extend(longitude, latitude);
  // Zero must be tested first, since 0 % 100 is also 0 and would put a comma before the first
  // point. Points with index 100, 200 and so on start a new line, which keeps lines short in long
  // paths.
  const char16_t* format = fPathPoints == 0         ? u"        new GLatLng(%f,%f)"
                           : fPathPoints % 100 == 0 ? u",\r\n        new GLatLng(%f,%f)"
                                                    : u", new GLatLng(%f,%f)";
  // GLatLng takes latitude first, the reverse of this method's parameters.
  AppendText(fText, utFormat(format, latitude, longitude));
  ++fPathPoints;
}

void qzvMapPageWriter_C::EndPath() { fText.Append(u"\r\n      ]", 0); }

// Call it once, as the last step: the text is not cleared, so a second call would append the
// ending again.
bool qzvMapPageWriter_C::SaveAndClose(const char16_t* path) {
  MapPageOptions_S& o = fOptions;
  if (o.balloonOnFocus == 1) Line(u"    gvbBullonOnfocus = true;");
  if (o.curPOIID > 0) Line(utFormat(u"    gvnCurPOIID = %d;", o.curPOIID));
  std::u16string init = u"    gvoInitOption = { ";
  init += utFormat(u"'mapType':%d,", o.mapType);
  // The masked bits turn into a bool, so 2 counts as true; with controlFlags 3 both controls are
  // on.
  init += utFormat(u"'mapBigControl':%s,", Bool(o.controlFlags & 2));
  init += utFormat(u"'mapOverview':%s,", Bool(o.controlFlags & 1));
  init += utFormat(u"'callByReload':%s,", Bool(o.callByReload == 1));
  init += utFormat(u"'zoomLevel':%d,'startLat':%f,'startLon':%f,", o.zoomLevel, o.startLat, o.startLon);
  init += utFormat(u"'minLat':%f,'minLon':%f,'maxLat':%f,'maxLon':%f,", fBox.min.latitude, fBox.min.longitude,
                   fBox.max.latitude, fBox.max.longitude);
  // With toolBar 0 the three button flags are ignored and the script gets null in place of an
  // object.
  if (o.toolBar != 0)
    init += utFormat(u"'tBar': {'funcReload':%s,'funcSlideShow':%s,'funcAddPOI':%s},", Bool(o.funcReload == 1),
                     Bool(o.funcSlideShow == 1), Bool(o.funcAddPOI == 1));
  else
    init += u"'tBar':null,";
  init += utFormat(u"'poiCmd': {'funcEdit':%s,'funcSaveAsTarget':%s},", Bool(o.funcEdit == 1),
                   Bool(o.funcSaveAsTarget == 1));
  init += utFormat(u"'sBar':%s,", Bool(o.statusBar != 0));
  init += u"'iconPosOpt': " + IconText(o.posIcon, u"locate.png", 32, 32, 24, 25) + u",";
  init += u"'iconLineOpt': " + IconText(o.lineIcon, u"line_flag.png", 32, 32, 12, 28) + u",";
  init += u"'iconMinimapPoiOpt': " + IconText(o.minimapPoiIcon, u"line_start.png", 16, 16, 8, 8);
  init += u" };";
  Line(init);
  Line(u"    window.onload = mapMain;");
  // When the map API did not load, GUnload does not exist either, and naming it without this test
  // would raise a script error.
  Line(u"    if (typeof(GMap2) != 'undefined') window.onunload = GUnload;");
  // The first two texts close the CDATA section and script opened in the constructor; the body
  // then gets a script block of its own.
  for (const char16_t* text : {u"//]]>", u"</script>", u"</head>", u"  <body>", u"<script type=\"text/javascript\">",
                               u"//<![CDATA[", u"initLayout();", u"//]]>", u"</script>", u"  </body>"})
    Line(text);
  fText.Append(u"</html>", 0);
  return SaveTrackText(path, fText, kTrackUtf16LeCrLf);
}

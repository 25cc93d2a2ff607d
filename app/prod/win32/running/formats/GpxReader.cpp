#include "app/prod/win32/running/formats/GpxReader.h"

#include <cmath>
#include <ctime>
#include <string>

#include "app/prod/win32/running/formats/LogTextRead.h"
#include "app/prod/win32/running/service/ServiceSettings.h"
#include "base/DebugLog.h"
#include "base/utFormat.h"
#include "base/yqxml/xml/yqXmlParser.h"

namespace {

// The element and attribute names each reader looks for, in table order. They are interned into the
// parser's pool after each parse; the resolved pointers live with that one parse.
constexpr const char16_t* kGpxNames[] = {
    u"gpx",  u"trk",  u"trkseg", u"trkpt",   u"wpt",    u"ele",        u"time",     u"speed", u"temp",
    u"bpm",  u"rpm",  u"name",   u"desc",    u"type",   u"SportMode",  u"action",   u"unused", u"extensions",
    u"metadata", u"link", u"extType", u"creator", u"name", u"lat", u"lon"};

constexpr const char16_t* kTcxNames[] = {
    u"TrainingCenterDatabase", u"Activities", u"Track", u"Trackpoint", u"AltitudeMeters", u"Time", u"speed",
    u"Position", u"Activity", u"Id", u"Lap", u"type", u"Sport", u"action", u"unused", u"extensions",
    u"extType", u"creator", u"LatitudeDegrees", u"LongitudeDegrees"};

bool StartsWith(const char16_t* text, const char16_t* prefix) {
  if (!text) return false;
  for (; *prefix; ++prefix, ++text)
    if (*text != *prefix) return false;
  return true;
}

bool Equals(const char16_t* a, const char16_t* b) { return a && b && std::u16string_view(a) == std::u16string_view(b); }

const char16_t* SkipBlanks(const char16_t* t) {
  while (t && (*t == u' ' || (*t >= u'\t' && *t <= u'\r'))) ++t;
  return t;
}

// Parses the file; on failure keeps the parser's error and writes it to the debug log.
bool Parse(yqXmlParser& parser, const utStr_C& path, const char16_t* who, LogFileParseError_S* error) {
  *error = {};
  yqXmlErrorPos_S pos{0, 0};
  int code = 0;
  if (parser.ParseFile(path.GetBuffer(), &pos, &code)) return true;
  *error = {code, pos.line, pos.column};
  utStr_C line;
  line.Format(u"%s: parse error %d at line %d, column %d in %s\r\n", who, code, pos.line, pos.column,
              path.GetBuffer());
  CDebugLog::GetInstance().WriteLine(line);
  return false;
}

// A coordinate attribute: -5000 (out of range) when absent or when it reads as NaN or infinite.
double Coordinate(const char16_t* text) {
  const double v = logtext::ToDouble(text);
  return std::isfinite(v) ? v : -5000.0;
}

bool InRange(double lat, double lon) { return lon >= -180.0 && lon <= 180.0 && lat >= -90.0 && lat <= 90.0; }

struct GpxNames {
  const char16_t *gpx, *trk, *trkseg, *trkpt, *wpt, *ele, *time, *speed, *temp, *bpm, *rpm, *name, *desc, *type,
      *SportMode, *action, *unused, *extensions, *metadata, *link, *extType, *creator, *nameAttr, *lat, *lon;
};
static_assert(sizeof(GpxNames) == sizeof(kGpxNames), "one pointer per name of the table");

class GpxWalk {
 public:
  GpxWalk(const GpxNames& n, GPSLogBuffer_C& buffer, int zone) : n_(n), buffer_(buffer), zone_(zone) {}

  void Track(const yqXmlElement_S* trk) {
    const int before = buffer_.GetCount();
    const char16_t* trackName(nullptr);
    bool hasName = false;
    const char16_t* sport = nullptr;
    for (const yqXmlElement_S* c = trk->GetFirstChild(); c; c = c->GetNextSibling()) {
      if (c->fName == n_.name) {
        hasName = true;
        trackName = c->GetSecondField();
      } else if (c->fName == n_.SportMode) {
        sport = c->GetSecondField();
      } else if (c->fName == n_.trkseg) {
        for (const yqXmlElement_S* p = c->GetFirstChild(); p; p = p->GetNextSibling())
          if (p->fName == n_.trkpt) Point(p, false);
      }
    }
    if (buffer_.GetCount() <= before) return;
    GPSLogRecord_S& first = buffer_.GetAt(before);
    const std::int32_t trackStart(Equals(sport, u"Vevoziz")   ? 3
                                  : Equals(sport, u"Walking") ? 4
                                  : Equals(sport, u"Vehicle") ? 5
                                                              : 1);
    first.trackStart = trackStart;
    if (hasName) first.SetTrackName(trackName);
  }

  // A trkpt, or with waypoint set a wpt.
  void Point(const yqXmlElement_S* e, bool waypoint) {
    double lat = -5000, lon = -5000;
    for (const yqXmlAttr_S* a = e->GetFirstAttr(); a; a = a->GetNext()) {
      if (a->fName == n_.lat) lat = Coordinate(a->fValue);
      else if (a->fName == n_.lon) lon = Coordinate(a->fValue);
    }
    if (!InRange(lat, lon)) return;
    GPSLogRecord_S r;
    r.latitude = lat;
    r.longitude = lon;
    r.kind = waypoint ? 2 : 0;
    bool hasTime = false, unused = false;
    for (const yqXmlElement_S* c = e->GetFirstChild(); c; c = c->GetNextSibling()) {
      const char16_t* name = c->fName;
      if (name == n_.ele) {
        r.altitude = logtext::ToFiniteFloat(c->GetSecondField());
      } else if (name == n_.time) {
        hasTime = true;
        bool zoneApplies = false;
        r.time = logtext::ReadTime(c->GetSecondField(), &zoneApplies);
        if (zoneApplies) r.time -= std::int64_t(zone_) * 3600;
      } else if (name == n_.speed) {
        const double v = logtext::ToDouble(c->GetSecondField()) * 3600 / 1000;
        r.speed = std::isfinite(v) && std::fabs(v) <= 3.4e38 ? float(v) : 0.0f;
      } else if (name == n_.temp) {
        r.temperature = logtext::ToFiniteFloat(c->GetSecondField());
      } else if (name == n_.bpm) {
        r.heartRate = logtext::ToFiniteFloat(c->GetSecondField());
      } else if (name == n_.rpm) {
        r.cadence = logtext::ToFiniteFloat(c->GetSecondField());
      } else if (name == n_.name) {
        if (!waypoint) r.kind = 1;
        r.SetName(c->GetSecondField());
      } else if (name == n_.desc) {
        r.SetDescription(c->GetSecondField());
      } else if (name == n_.extensions) {
        for (const yqXmlElement_S* x = c->GetFirstChild(); x; x = x->GetNextSibling()) {
          if (waypoint) {
            if (x->fName == n_.extType) r.SetExtType(x->GetSecondField());
          } else if (x->fName == n_.unused) {
            if (logtext::ToInt(x->GetSecondField()) == 1) unused = true;
          } else if (x->fName == n_.action) {
            if (Equals(x->GetSecondField(), u"pause")) r.pause = 1;
          }
        }
      }
    }
    if (!hasTime && !waypoint) r.time = std::int64_t(std::time(nullptr));
    if (!unused) buffer_.Add(r);
  }

 private:
  const GpxNames& n_;
  GPSLogBuffer_C& buffer_;
  int zone_;
};

// The metadata link of a Garmin device's file: its own text or that of its first child (<text>).
bool NamesGarmin(const yqXmlElement_S* link) {
  if (StartsWith(SkipBlanks(link->GetSecondField()), u"Garmin International")) return true;
  const yqXmlElement_S* child = link->GetFirstChild();
  return child && StartsWith(SkipBlanks(child->GetSecondField()), u"Garmin International");
}

}  // namespace

const char16_t* GetGpxWebDomain() { return GPSLogRecord_S::InternText(GetWebDomain().c_str()); }

void SetGpxWebDomain(const char16_t* domain) { SetWebDomain(domain ? domain : u""); }

int CGpxReader::parseFile(const utStr_C& path, GPSLogBuffer_C& buffer, int zoneHours, bool* utc) {
  yqXmlParser parser;
  if (!Parse(parser, path, u"CGpxReader::parseFile", &fParseError)) return 11;

  GpxNames n;
  const char16_t** slot = reinterpret_cast<const char16_t**>(&n);
  for (const char16_t* name : kGpxNames) *slot++ = parser.GetStringPool()->Intern(name);

  const yqXmlElement_S* root = parser.GetRoot();
  if (!root || root->fName != n.gpx) return 13;

  const std::u16string ownUtc = GetWebDomain() + u" utc";
  bool isUtc = false;
  for (const yqXmlAttr_S* a = root->GetFirstAttr(); a; a = a->GetNext()) {
    if (a->fName != n.creator) continue;
    if (Equals(a->fValue, ownUtc.c_str()) || StartsWith(a->fValue, u"SportTracks")) {
      isUtc = true;
      break;
    }
  }
  const yqXmlElement_S* first = root->GetFirstChild();
  if (first && first->fName == n.metadata) {
    const yqXmlElement_S* link = first->GetFirstChild();
    if (link && link->fName == n.link && NamesGarmin(link)) isUtc = true;
  }
  if (utc) *utc = isUtc;

  GpxWalk walk(n, buffer, isUtc ? 0 : zoneHours);
  for (const yqXmlElement_S* c = root->GetFirstChild(); c; c = c->GetNextSibling()) {
    if (c->fName == n.trk) walk.Track(c);
    else if (c->fName == n.wpt) walk.Point(c, true);
  }
  return 0;
}

struct CTcxReader::Names {
  const char16_t *TrainingCenterDatabase, *activities, *track, *trackpoint, *AltitudeMeters, *time, *speed, *position, *activity, *id,
      *lap, *type, *sport, *action, *unused, *extensions, *extType, *creator, *LatitudeDegrees, *LongitudeDegrees;
};
int CTcxReader::parseFile(const utStr_C& path, GPSLogBuffer_C& buffer) {
  yqXmlParser parser;
  if (!Parse(parser, path, u"CTcxReader::parseFile", &fParseError)) return 11;

  Names n;
  static_assert(sizeof(Names) == sizeof(kTcxNames), "one pointer per name of the table");
  const char16_t** slot = reinterpret_cast<const char16_t**>(&n);
  for (const char16_t* name : kTcxNames) *slot++ = parser.GetStringPool()->Intern(name);

  const yqXmlElement_S* root = parser.GetRoot();
  if (!root || root->fName != n.TrainingCenterDatabase) return 13;

  for (const yqXmlElement_S* acts = root->GetFirstChild(); acts; acts = acts->GetNextSibling()) {
    if (acts->fName != n.activities) continue;
    sport = nullptr;
    for (const yqXmlElement_S* act = acts->GetFirstChild(); act; act = act->GetNextSibling()) {
      if (act->fName != n.activity) continue;
      for (const yqXmlAttr_S* a = act->GetFirstAttr(); a; a = a->GetNext())
        if (a->fName == n.sport) sport = a->fValue;
      for (const yqXmlElement_S* lap = act->GetFirstChild(); lap; lap = lap->GetNextSibling()) {
        if (lap->fName != n.lap) continue;  // the Id is not used
        for (const yqXmlElement_S* trk = lap->GetFirstChild(); trk; trk = trk->GetNextSibling()) {
          if (trk->fName != n.track) continue;
          for (const yqXmlElement_S* p = trk->GetFirstChild(); p; p = p->GetNextSibling())
            if (p->fName == n.trackpoint) ReadTrackpoint(n, p, buffer);
        }
      }
    }
  }
  sport = nullptr;  // the tree dies with the parser
  return 0;
}

void CTcxReader::ReadTrackpoint(const Names& n, const yqXmlElement_S* point, GPSLogBuffer_C& buffer) {
  GPSLogRecord_S r;
  double lat = -5000, lon = -5000;
  for (const yqXmlElement_S* c = point->GetFirstChild(); c; c = c->GetNextSibling()) {
    if (c->fName == n.time) {
      bool zoneApplies = false;
      r.time = logtext::ReadTime(c->GetSecondField(), &zoneApplies);
    } else if (c->fName == n.position) {
      for (const yqXmlElement_S* p = c->GetFirstChild(); p; p = p->GetNextSibling()) {
        if (p->fName == n.LatitudeDegrees) lat = Coordinate(p->GetSecondField());
        else if (p->fName == n.LongitudeDegrees) lon = Coordinate(p->GetSecondField());
      }
    } else if (c->fName == n.AltitudeMeters) {
      r.altitude = logtext::ToFiniteFloat(c->GetSecondField());
    }
  }
  if (!InRange(lat, lon)) return;
  r.latitude = lat;
  r.longitude = lon;
  r.kind = 0;
  if (pointCount == 1) r.trackStart = Equals(sport, u"Biking") ? 2 : 3;
  buffer.Add(r);
  ++pointCount;
}

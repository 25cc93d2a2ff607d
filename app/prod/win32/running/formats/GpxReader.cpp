#include "app/prod/win32/running/formats/GpxReader.h"

#include <cmath>
#include <filesystem>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>

#include "app/prod/win32/running/formats/LogTextRead.h"
#include "app/prod/win32/running/formats/ServiceSettings.h"
#include "base/DebugLog.h"
#include "base/utFormat.h"
#include "base/utUnicode.h"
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

// Interns the reader's names into the parser's pool, in table order into the struct of pointers.
template <class Names, std::size_t N>
void InternNames(yqXmlParser& parser, Names& names, const char16_t* const (&table)[N]) {
  static_assert(sizeof(Names) == sizeof(table), "one pointer per name of the table");
  const char16_t** slot = reinterpret_cast<const char16_t**>(&names);
  for (const char16_t* name : table) *slot++ = parser.GetStringPool()->Intern(name);
}

// Room for as many records as the file can plausibly hold (a point takes some hundred bytes of XML), so
// that the array is not moved while it fills; a smaller guess only means growing as usual. Returns the
// file's size, 0 when unknown.
std::uintmax_t ReserveForFile(GPSLogBuffer_C& buffer, const utStr_C& path) {
  constexpr std::uintmax_t kPointBytes = 100;
  std::error_code error;
  const std::uintmax_t bytes = std::filesystem::file_size(Utf16ToUtf8(path.GetBuffer()), error);
  if (error) return 0;
  buffer.Reserve(std::size_t(buffer.GetCount()) + std::size_t(bytes / kPointBytes));
  return bytes;
}

// Parses the file, the sink consuming what it takes; on failure keeps the parser's error and writes it to
// the debug log.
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

// A coordinate: -5000 (out of range) when it reads as NaN or infinite.
double Coordinate(std::u16string_view text) {
  const double v = logtext::ToDouble(text);
  return std::isfinite(v) ? v : -5000.0;
}

bool InRange(double lat, double lon) { return lon >= -180.0 && lon <= 180.0 && lat >= -90.0 && lat <= 90.0; }

// The parser's texts are views: each goes straight into the shared pool, where the record's setter then
// finds it. A description is kept there without the look-up (KeepText), so a long one is copied once and
// never hashed.
struct PooledText {
  const char16_t* operator()(std::u16string_view text) const { return GPSLogRecord_S::InternText(text); }
};

// Whether an element sits on the path the walk of a whole tree would take: its ancestors have the given
// names, nearest first, and the outermost of them is the root.
bool OnPath(const yqXmlElement_S* e, std::initializer_list<const char16_t*> ancestors) {
  if (e->fDepth != int(ancestors.size())) return false;
  for (const char16_t* name : ancestors) {
    e = e->fParent;
    if (!e || e->fName != name) return false;
  }
  return true;
}

struct GpxNames {
  const char16_t *gpx, *trk, *trkseg, *trkpt, *wpt, *ele, *time, *speed, *temp, *bpm, *rpm, *name, *desc, *type,
      *SportMode, *action, *unused, *extensions, *metadata, *link, *extType, *creator, *nameAttr, *lat, *lon;
};

// The metadata link of a Garmin device's file: its own text or that of its first child (<text>).
bool NamesGarmin(const yqXmlElement_S* link) {
  if (StartsWith(SkipBlanks(link->GetSecondField()), u"Garmin International")) return true;
  const yqXmlElement_S* child = link->GetFirstChild();
  return child && StartsWith(SkipBlanks(child->GetSecondField()), u"Garmin International");
}

// Reads the points of a GPX document as their elements close, in document order, which is the order of
// a walk over the whole tree: the root's trk and wpt children in turn, each trk's trkseg and in them the
// trkpt. A track's first record gets its activity and name when the trk closes.
class GpxWalk : public yqXmlEndSink_I {
 public:
  GpxWalk(const GpxNames& n, GPSLogBuffer_C& buffer, int zoneHours) : n_(n), buffer_(buffer), zoneHours_(zoneHours) {}

  bool OnElementEnd(const yqXmlElement_S* e) override {
    if (e->fDepth == 1) {
      if (!IsGpx(e->fParent)) return false;
      Decide(e->fParent);
      if (e->fName == n_.wpt) return Point(e, true), true;
      if (e->fName == n_.trk) return Track(e), true;
      return false;
    }
    if (e->fName != n_.trkpt || !OnPath(e, {n_.trkseg, n_.trk, n_.gpx})) return false;
    const yqXmlElement_S* trk = e->fParent->fParent;
    Decide(trk->fParent);
    if (trackOf_ != trk) {
      trackOf_ = trk;
      trackFirst_ = buffer_.GetCount();
    }
    Point(e, false);
    return true;
  }

  // Whether the file's times are UTC: the root's creator, or a first child metadata whose first child is
  // a Garmin link. Settled by the first point or the close of the root's first child, whichever comes
  // first; both see the root's first child as the whole tree would.
  bool Decide(const yqXmlElement_S* root) {
    if (decided_) return utc_;
    decided_ = true;
    const std::u16string ownUtc = GetWebDomain() + u" utc";
    for (const yqXmlAttr_S* a = root->GetFirstAttr(); a; a = a->GetNext()) {
      if (a->fName != n_.creator) continue;
      const char16_t* value = a->GetSecondField();
      if (Equals(value, ownUtc.c_str()) || StartsWith(value, u"SportTracks")) {
        utc_ = true;
        break;
      }
    }
    const yqXmlElement_S* first = root->GetFirstChild();
    if (first && first->fName == n_.metadata) {
      const yqXmlElement_S* link = first->GetFirstChild();
      if (link && link->fName == n_.link && NamesGarmin(link)) utc_ = true;
    }
    return utc_;
  }

 private:
  bool IsGpx(const yqXmlElement_S* root) const { return root && root->fName == n_.gpx; }

  void Track(const yqXmlElement_S* trk) {
    const int before = trackOf_ == trk ? trackFirst_ : buffer_.GetCount();
    trackOf_ = nullptr;  // its node serves later elements
    const yqXmlElement_S* nameElement = nullptr;
    const yqXmlElement_S* sportElement = nullptr;
    for (const yqXmlElement_S* c = trk->GetFirstChild(); c; c = c->GetNextSibling()) {
      if (c->fName == n_.name) nameElement = c;
      else if (c->fName == n_.SportMode) sportElement = c;
    }
    if (buffer_.GetCount() <= before) return;
    GPSLogRecord_S& first = buffer_.GetAt(before);
    const std::u16string_view sport = sportElement ? sportElement->GetText() : std::u16string_view();
    const bool hasSport = sportElement != nullptr;
    const std::int32_t trackStart(hasSport && sport == u"Vevoziz"   ? 3
                                  : hasSport && sport == u"Walking" ? 4
                                  : hasSport && sport == u"Vehicle" ? 5
                                                                     : 1);
    first.trackStart = trackStart;
    if (nameElement) first.SetTrackName(copy_(nameElement->GetText()));
  }

  // A trkpt, or with waypoint set a wpt.
  void Point(const yqXmlElement_S* e, bool waypoint) {
    double lat = -5000, lon = -5000;
    for (const yqXmlAttr_S* a = e->GetFirstAttr(); a; a = a->GetNext()) {
      if (a->fName == n_.lat) lat = Coordinate(a->GetValue());
      else if (a->fName == n_.lon) lon = Coordinate(a->GetValue());
    }
    if (!InRange(lat, lon)) return;
    GPSLogRecord_S r;
    r.latitude = lat;
    r.longitude = lon;
    r.kind = waypoint ? 2 : 0;
    bool hasTime = false, unused = false;
    const int zone = utc_ ? 0 : zoneHours_;
    for (const yqXmlElement_S* c = e->GetFirstChild(); c; c = c->GetNextSibling()) {
      const char16_t* name = c->fName;
      if (name == n_.ele) {
        r.altitude = logtext::ToFiniteFloat(c->GetText());
      } else if (name == n_.time) {
        hasTime = true;
        bool zoneApplies = false;
        r.time = logtext::ReadTime(c->GetText(), &zoneApplies);
        if (zoneApplies) r.time -= std::int64_t(zone) * 3600;
      } else if (name == n_.speed) {
        const double v = logtext::ToDouble(c->GetText()) * 3600 / 1000;
        r.speed = std::isfinite(v) && std::fabs(v) <= 3.4e38 ? float(v) : 0.0f;
      } else if (name == n_.temp) {
        r.temperature = logtext::ToFiniteFloat(c->GetText());
      } else if (name == n_.bpm) {
        r.heartRate = logtext::ToFiniteFloat(c->GetText());
      } else if (name == n_.rpm) {
        r.cadence = logtext::ToFiniteFloat(c->GetText());
      } else if (name == n_.name) {
        if (!waypoint) r.kind = 1;
        r.SetName(copy_(c->GetText()));
      } else if (name == n_.desc) {
        r.description = GPSLogRecord_S::KeepText(c->GetText());
      } else if (name == n_.extensions) {
        for (const yqXmlElement_S* x = c->GetFirstChild(); x; x = x->GetNextSibling()) {
          if (waypoint) {
            if (x->fName == n_.extType) r.SetExtType(copy_(x->GetText()));
          } else if (x->fName == n_.unused) {
            if (logtext::ToInt(x->GetText()) == 1) unused = true;
          } else if (x->fName == n_.action) {
            if (x->GetText() == u"pause") r.pause = 1;
          }
        }
      }
    }
    if (!hasTime && !waypoint) r.time = std::int64_t(std::time(nullptr));
    if (!unused) buffer_.Add(r);
  }

  const GpxNames& n_;
  GPSLogBuffer_C& buffer_;
  int zoneHours_;
  bool decided_ = false;
  bool utc_ = false;
  const yqXmlElement_S* trackOf_ = nullptr;  // the trk whose points are being read
  int trackFirst_ = 0;                       // the record count when its first point was read
  PooledText copy_;
};

}  // namespace

const char16_t* GetGpxWebDomain() { return GPSLogRecord_S::InternText(GetWebDomain().c_str()); }

void SetGpxWebDomain(const char16_t* domain) { SetWebDomain(domain ? domain : u""); }

// Records are taken while the file is parsed; a document that then fails takes back what it added.
int CGpxReader::parseFile(const utStr_C& path, GPSLogBuffer_C& buffer, int zoneHours, bool* utc) {
  yqXmlParser parser;
  GpxNames n;
  InternNames(parser, n, kGpxNames);
  GpxWalk walk(n, buffer, zoneHours);
  parser.SetEndSink(&walk);
  const int before = buffer.GetCount();
  // A GPX text is at most as many units as the file has bytes, two bytes each in the pool.
  GPSLogRecord_S::ReserveTexts(std::size_t(2 * ReserveForFile(buffer, path)));
  if (!Parse(parser, path, u"CGpxReader::parseFile", &fParseError)) {
    buffer.Truncate(before);
    return 11;
  }
  const yqXmlElement_S* root = parser.GetRoot();
  if (!root || root->fName != n.gpx) return 13;
  const bool isUtc = walk.Decide(root);
  if (utc) *utc = isUtc;
  return 0;
}

struct CTcxReader::Names {
  const char16_t *TrainingCenterDatabase, *activities, *track, *trackpoint, *AltitudeMeters, *time, *speed, *position, *activity, *id,
      *lap, *type, *sport, *action, *unused, *extensions, *extType, *creator, *LatitudeDegrees, *LongitudeDegrees;
};

// Reads each Trackpoint on the path root, Activities, Activity, Lap, Track as it closes: the order of a
// walk over the whole tree.
class CTcxReader::Walk : public yqXmlEndSink_I {
 public:
  Walk(CTcxReader& reader, const Names& n, GPSLogBuffer_C& buffer) : reader_(reader), n_(n), buffer_(buffer) {}

  bool OnElementEnd(const yqXmlElement_S* e) override {
    if (e->fName != n_.trackpoint ||
        !OnPath(e, {n_.track, n_.lap, n_.activity, n_.activities, n_.TrainingCenterDatabase}))
      return false;
    reader_.ReadTrackpoint(n_, e, buffer_);
    return true;
  }

 private:
  CTcxReader& reader_;
  const Names& n_;
  GPSLogBuffer_C& buffer_;
};

int CTcxReader::parseFile(const utStr_C& path, GPSLogBuffer_C& buffer) {
  yqXmlParser parser;
  Names n;
  InternNames(parser, n, kTcxNames);
  Walk walk(*this, n, buffer);
  parser.SetEndSink(&walk);
  const int before = buffer.GetCount();
  ReserveForFile(buffer, path);
  const bool parsed = Parse(parser, path, u"CTcxReader::parseFile", &fParseError);
  sport = nullptr;  // the tree dies with the parser
  if (!parsed) {
    buffer.Truncate(before);
    return 11;
  }
  const yqXmlElement_S* root = parser.GetRoot();
  if (!root || root->fName != n.TrainingCenterDatabase) return 13;
  return 0;
}

// The sport of an Activity: the last Sport attribute of the Activity elements of its Activities up to it
// (one without the attribute keeps the sport of the one before).
const char16_t* CTcxReader::SportOf(const Names& n, const yqXmlElement_S* activity) {
  const char16_t* found = nullptr;
  for (const yqXmlElement_S* act = activity->fParent->GetFirstChild(); act; act = act->GetNextSibling()) {
    if (act->fName != n.activity) continue;
    for (const yqXmlAttr_S* a = act->GetFirstAttr(); a; a = a->GetNext())
      if (a->fName == n.sport) found = a->GetSecondField();
    if (act == activity) break;
  }
  return found;
}

void CTcxReader::ReadTrackpoint(const Names& n, const yqXmlElement_S* point, GPSLogBuffer_C& buffer) {
  GPSLogRecord_S r;
  double lat = -5000, lon = -5000;
  for (const yqXmlElement_S* c = point->GetFirstChild(); c; c = c->GetNextSibling()) {
    if (c->fName == n.time) {
      bool zoneApplies = false;
      r.time = logtext::ReadTime(c->GetText(), &zoneApplies);
    } else if (c->fName == n.position) {
      for (const yqXmlElement_S* p = c->GetFirstChild(); p; p = p->GetNextSibling()) {
        if (p->fName == n.LatitudeDegrees) lat = Coordinate(p->GetText());
        else if (p->fName == n.LongitudeDegrees) lon = Coordinate(p->GetText());
      }
    } else if (c->fName == n.AltitudeMeters) {
      r.altitude = logtext::ToFiniteFloat(c->GetText());
    }
  }
  if (!InRange(lat, lon)) return;
  r.latitude = lat;
  r.longitude = lon;
  r.kind = 0;
  if (pointCount == 1) {
    sport = SportOf(n, point->fParent->fParent->fParent);
    r.trackStart = Equals(sport, u"Biking") ? 2 : 3;
  }
  buffer.Add(r);
  ++pointCount;
}

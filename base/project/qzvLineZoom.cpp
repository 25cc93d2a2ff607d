// Zoom levels of a line's waypoints by a Douglas-Peucker simplification, and the texts with which the
// map page draws a line: the encoded polyline, the path arrays and the line's JSON object.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/project/qzvLineSimplify.h"
#include "base/project/qzvLineWalk.h"
#include "base/project/qzvLineZoom.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvObjTable.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvVStyleOps.h"
#include "base/utFormat.h"
#include "base/utMapOffset.h"
#include "base/utPolyline.h"
#include "base/utStr.h"
#include "base/utTime.h"
#include "base/utWStrBuf.h"

namespace {

constexpr double kKeepThreshold = 0.00004;

// Out-of-range and NaN values clamp to the int range instead of being undefined.
std::int32_t SaturateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

bool IsShown(const qzvWayPoint_C* wp, const qzvLine_C* line) {
  return wp->GetZoomLevel() >= 0 || wp->fID == line->f1stWPID || wp->fID == line->fLstWPID;
}

utGeoPoint_S ShownPosition(const qzvWayPoint_C* wp, bool offset) {
  utGeoPoint_S p = WpGeo(wp);
  return offset ? ApplyMapOffset(p) : p;
}

// The log time of a waypoint in seconds since 1970; false without a log record.
bool LogSeconds(const qzvWayPoint_C* wp, std::int64_t& seconds) {
  std::uint32_t high = 0, low = 0;
  double speed = 0.0;
  if (!const_cast<qzvWayPoint_C*>(wp)->GetGPSTime(high, low, speed)) return false;
  utTime_S t{high, low};
  int ms = 0;
  return t.ToUnixTime(&seconds, &ms);
}

constexpr std::uint8_t kNoted = 1;     // the point's fields count for the line's flags
constexpr std::uint8_t kLevelled = 2;  // the point's value became a level
constexpr int kFieldShift = 4;         // the point's LineFieldBits sit above the marks

// Per point of the chain: its value (a distance, then maybe a level), the value its record held
// before, and its marks with its fields' bits. The marks are 16-bit because a store of a byte may
// alias anything: the walk that fills them would reload every array's end after each point.
struct ZoomValues {
  std::vector<double> value;
  std::vector<double> before;
  std::vector<std::uint16_t> mark;
};

// How far ahead of the walk the records are asked for.
constexpr std::size_t kAheadRecords = 24;

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The arrays of one build, kept by the thread between builds. A long line's arrays take megabytes,
// which the allocator hands back to the kernel when they are freed: every build then filled fresh
// memory one page fault at a time, and on a long line those faults cost more than the simplification.
// Kept, a later build of a line no longer than the longest one so far reuses memory already mapped;
// only up to kqzvZoomKeptPoints, beyond which the faults weigh little beside the build.
struct ZoomScratch {
  std::vector<qzvWayPoint_C*> chain;
  PlanarCoords pos;
  ZoomValues zoom;
  SimplifyScratch simplify;
};

ZoomScratch& ThreadZoomScratch() {
  thread_local ZoomScratch scratch;
  return scratch;
}

template <class T>
std::size_t BytesOf(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

// Levels along the segments. Segments follow the chain, so each one's first point is found by moving
// on along the chain; a segment's first point gets level 0, its inner points the level of their
// distance, and its last point (the next segment's first) is left to the next segment.
void WalkSegmentLevels(const qzvSegList_C* list, const std::vector<qzvWayPoint_C*>& chain,
                       const qzvWayPoint_C* first, const qzvWayPoint_C* last, const double* breaks,
                       ZoomValues& zoom) {
  size_t at = 0;
  for (const qzvSegList_C* seg = list ? list->fFirstChild : nullptr; seg; seg = seg->fNext) {
    size_t i = at;
    while (i < chain.size() && chain[i] != seg->fFirstWP) ++i;
    if (i == chain.size()) continue;
    at = i;
    for (int seen = 0; i < chain.size() && seen < seg->fCount; ++seen, ++i) {
      const qzvWayPoint_C* w = chain[i];
      const bool end = w == last || w == seg->fLastWP;
      zoom.mark[i] |= kNoted;
      if (w != first && (w == seg->fFirstWP || !end)) {
        const double d = zoom.value[i];
        int level = -1;
        if (w == seg->fFirstWP) {
          level = 0;
        } else if (d > 0.0) {
          level = 0;
          while (level < 18 && breaks[level] > d) ++level;
        }
        zoom.value[i] = level;
        zoom.mark[i] |= kLevelled;
      }
      if (end) break;
    }
    at = i;
  }
}

}  // namespace

std::size_t qzvZoomScratchBytes() {
  const ZoomScratch& s = ThreadZoomScratch();
  return BytesOf(s.chain) + BytesOf(s.pos.lon) + BytesOf(s.pos.lat) + BytesOf(s.zoom.value) + BytesOf(s.zoom.before) +
         BytesOf(s.zoom.mark) + BytesOf(s.simplify.sq) + BytesOf(s.simplify.boxes) + BytesOf(s.simplify.groups) +
         BytesOf(s.simplify.bound) + BytesOf(s.simplify.groupBound);
}

const double* qzvGetZoomBreaks(int mode) {
  // One table per factor: a build asks for the table of its own mode.
  static const auto make = [](double k) {
    struct Table {
      double v[18];
    } t{};
    for (int i = 0; i < 18; ++i) t.v[i] = std::ldexp(1.0, 17 - i) * k * kKeepThreshold;
    return t;
  };
  static const auto plain = make(1.0);
  static const auto twice = make(2.0);
  static const auto thrice = make(3.0);
  if (mode == 1) return twice.v;
  if (mode == 2) return thrice.v;
  return plain.v;
}

bool qzvGetDefaultLineColor(int n, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue,
                            std::uint8_t& alpha) {
  const qzvLineColor_S& c = kqzvLineColors[((n % 10) + 10) % 10];
  red = c.red;
  green = c.green;
  blue = c.blue;
  alpha = c.alpha;
  return true;
}

double qzvWayPoint_C::DistanceSq(const qzvWayPoint_C* other) const {
  const double dlon = fLongitude - other->fLongitude;
  const double dlat = fLatitude - other->fLatitude;
  return dlon * dlon + dlat * dlat;
}

double qzvWayPoint_C::DistanceToSegment(const qzvWayPoint_C* a, const qzvWayPoint_C* b, double d2) const {
  return std::sqrt(PlanarDistanceSqToSegment(fLongitude, fLatitude, a->fLongitude, a->fLatitude, b->fLongitude,
                                             b->fLatitude, d2));
}

void qzvLine_C::BuildZoomLevels(int mode) {
  if (!GetStore() || !DocOfRecord(this)) return;
  qzvWayPoint_C* first = GetFirstWayPoint();
  qzvWayPoint_C* last = GetLastWayPoint();
  if (!first || !last) return;

  qzvProjStore_C* store = GetStore();
  // The records are read once, everything the build needs of them with the chain, and written at the
  // end where a value changed: on a long line they do not stay in the cache between passes, while the
  // compact arrays do.
  ZoomScratch& scratch = ThreadZoomScratch();
  std::vector<qzvWayPoint_C*>& chain = scratch.chain;
  PlanarCoords& pos = scratch.pos;
  ZoomValues& zoom = scratch.zoom;
  chain.clear();
  pos.lon.clear();
  pos.lat.clear();
  zoom.before.clear();
  zoom.mark.clear();
  // The segments' count is only a hint: a damaged chain may be shorter or longer.
  const size_t expected = static_cast<size_t>(std::max(GetWayPointCount(), 0));
  chain.reserve(expected);
  pos.lon.reserve(expected);
  pos.lat.reserve(expected);
  zoom.before.reserve(expected);
  zoom.mark.reserve(expected);
  // A closed store has no table: the chain then ends at once, as a step through the store would.
  const qzvObjTable_C* table = store->GetOpenTable(kqzvWP);
  for (qzvWayPoint_C* w = first; w; w = table ? ChainNext(w, *table) : nullptr) {
    // The waypoints of a line appended in order lie one after the other in their pool: asking for
    // the one some places ahead keeps memory streaming while the chain is followed. Only a hint, so
    // a guess that misses costs nothing.
    const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(w) + kAheadRecords * sizeof(qzvWayPoint_C);
    for (std::size_t line = 0; line < sizeof(qzvWayPoint_C); line += 64)
      __builtin_prefetch(reinterpret_cast<const void*>(ahead + line));
    chain.push_back(w);
    pos.lon.push_back(w->fLongitude);
    pos.lat.push_back(w->fLatitude);
    zoom.before.push_back(WpZoomValue(w));
    zoom.mark.push_back(static_cast<std::uint16_t>(LineFieldBits(w) << kFieldShift));
    if (w == last) break;
  }
  zoom.value.assign(chain.size(), 0.0);
  SimplifiedDistances(pos, kKeepThreshold, zoom.value, scratch.simplify);
  // A chain that stops before the last waypoint ends on a point whose value stays unless a level
  // replaces it.
  zoom.value.back() = zoom.before.back();
  WalkSegmentLevels(GetSegList(), chain, first, last, qzvGetZoomBreaks(mode), zoom);

  // A record is written only where its value changes: a rebuild after an edit then leaves the memory
  // of a long line's unchanged records as it was instead of passing over all of it once more.
  unsigned fields = 0;
  for (size_t i = 0; i < chain.size(); ++i) {
    const std::uint16_t mark = zoom.mark[i];
    if (mark & kNoted) fields |= mark >> kFieldShift;
    if (((i > 0 && i + 1 < chain.size()) || (mark & kLevelled)) && !SameBits(zoom.value[i], zoom.before[i]))
      WpZoomValue(chain[i]) = zoom.value[i];
  }
  SetLineFlags(this, fields);
  first->SetZoomLevel(0);
  last->SetZoomLevel(0);
  if (chain.size() > kqzvZoomKeptPoints) scratch = ZoomScratch();
}

bool qzvLine_C::EncodePolyline(utWStrBuf_C* points, utWStrBuf_C* levels, int offset) {
  qzvWayPoint_C* first = GetFirstWayPoint();
  qzvWayPoint_C* last = GetLastWayPoint();
  if (!points || !levels || !first || !last) return false;
  points->Clear();
  levels->Clear();
  qzvProjStore_C* store = GetStore();
  std::int64_t prevLat = 0, prevLon = 0;
  for (qzvWayPoint_C* w = first; w; w = ChainNext(w, store)) {
    if (IsShown(w, this)) {
      const utGeoPoint_S p = ShownPosition(w, offset == 1);
      const std::int64_t lat5 = SaturateToInt(std::floor(p.latitude * 100000.0));
      const std::int64_t lon5 = SaturateToInt(std::floor(p.longitude * 100000.0));
      points->Append(EncodePolylineSigned(SaturateToInt(double(lat5 - prevLat))).GetBuffer(), 0);
      points->Append(EncodePolylineSigned(SaturateToInt(double(lon5 - prevLon))).GetBuffer(), 0);
      prevLat = lat5;
      prevLon = lon5;
      levels->Append(EncodePolylineChunks(17 - w->GetZoomLevel()).GetBuffer(), 0);
    }
    if (w == last) break;
  }
  return true;
}

bool qzvLine_C::WritePath(int& count, utStr_C& out, int offset) {
  count = 0;
  out.Assign(u"[]");
  qzvWayPoint_C* first = GetFirstWayPoint();
  qzvWayPoint_C* last = GetLastWayPoint();
  if (!first || !last) return false;
  std::u16string text = u"[";
  for (qzvWayPoint_C* w = first; w; w = ChainNext(w)) {
    if (IsShown(w, this)) {
      const utGeoPoint_S p = ShownPosition(w, offset == 1);
      if (count > 0) text += u',';
      utFormatTo(text, u"[%f,%f]", p.latitude, p.longitude);
      ++count;
    }
    if (w == last) break;
  }
  text += u']';
  out.Assign(text.c_str());
  return true;
}

bool qzvLine_C::WritePathSampled(utWStrBuf_C& buffer, int offset) {
  const int n = GetWayPointCount();
  qzvWayPoint_C* first = GetFirstWayPoint();
  qzvWayPoint_C* last = GetLastWayPoint();
  if (n < 2 || !first || !last) return false;
  const bool moved = offset != 0;
  double step = n / 100.0;
  bool timeMode = false;
  std::uint32_t high = 0, low = 0;
  std::int64_t start = 0, end = 0;
  int ms = 0;
  if (GetTimeRange(high, low) && LogSeconds(last, end)) {
    utTime_S t{high, low};
    t.ToUnixTime(&start, &ms);
    if (end > start && (end - start) / 100 > 0) {
      step = static_cast<double>((end - start) / 100);
      timeMode = true;
    }
  }
  std::u16string text;
  auto pair = [&](const qzvWayPoint_C* w, bool comma) {
    const utGeoPoint_S p = ShownPosition(w, moved);
    utFormatTo(text, comma ? u",[%f,%f]" : u"[%f,%f]", p.latitude, p.longitude);
  };
  pair(first, false);
  qzvWayPoint_C* cur = first;
  if (!timeMode) {
    double position = 0.0;
    int moves = 0;
    for (int k = 1; k <= 98; ++k) {
      position += step;
      while (moves < static_cast<int>(position) && moves < n) {
        qzvWayPoint_C* next = ChainNext(cur);
        if (!next) break;
        cur = next;
        ++moves;
      }
      pair(cur, true);
    }
  } else {
    std::int64_t curTime = start;
    LogSeconds(first, curTime);
    double t = static_cast<double>(curTime);
    for (int k = 1; k <= 98; ++k) {
      t += step;
      const std::int64_t target = static_cast<std::int64_t>(t);
      while (curTime < target) {
        qzvWayPoint_C* next = ChainNext(cur);
        if (!next) break;
        std::int64_t nextTime = curTime;
        LogSeconds(next, nextTime);
        if (nextTime >= target) break;
        cur = next;
        curTime = nextTime;
      }
      pair(cur, true);
    }
  }
  pair(last, true);
  buffer.Append(text.c_str(), 0);
  return true;
}

void qzvLine_C::ToMapJson(utStr_C& out, int offset, bool encoded) {
  utStr_C name(fName ? fName : u"");
  name.JsEscape();
  utGeoBox_S bounds;
  GetBounds(bounds);
  utGeoPoint_S start, end;
  qzvWayPoint_C* first = GetFirstWayPoint();
  qzvWayPoint_C* last = GetLastWayPoint();
  if (first) start = ShownPosition(first, offset == 1);
  if (last) end = ShownPosition(last, offset == 1);
  std::u16string color = u"null";
  int width = 0;
  if (qzvVStyle_C* style = GetVStyle()) {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    style->GetFColor(r, g, b, a);
    color = utFormat(u"#%02x%02x%02x", r, g, b);
    width = style->fVSWidth;
  }
  const double distance = GetDistance();
  std::u16string text;
  if (encoded) {
    utWStrBuf_C pts(0), lev(0);
    EncodePolyline(&pts, &lev, offset);
    utFormatTo(text,
               u"{'id':%d,'name':\"%s\",'num':\"%s\",'lev':\"%s\",'color':\"%s\",'width':%d,'distance':%f,"
               u"'minLat':%f,'minLon':%f,'maxLat':%f,'maxLon':%f,'startLat':%f,'startLon':%f,'endLat':%f,"
               u"'endLon':%f,'marker':null,'startMarker':null}",
               fID, name.GetBuffer(), pts.fItems ? pts.fItems : u"", lev.fItems ? lev.fItems : u"", color.c_str(),
               width, distance, bounds.min.latitude, bounds.min.longitude, bounds.max.latitude,
               bounds.max.longitude, start.latitude, start.longitude, end.latitude, end.longitude);
  } else {
    int count = 0;
    utStr_C path;
    WritePath(count, path, offset);
    utFormatTo(text,
               u"{'id':%d,'name':\"%s\",'pathAry':%s,'color':\"%s\",'width':%d,'distance':%f,'minLat':%f,"
               u"'minLon':%f,'maxLat':%f,'maxLon':%f,'startLat':%f,'startLon':%f,'endLat':%f,'endLon':%f,"
               u"'marker':null,'startMarker':null}",
               fID, name.GetBuffer(), path.GetBuffer(), color.c_str(), width, distance, bounds.min.latitude,
               bounds.min.longitude, bounds.max.latitude, bounds.max.longitude, start.latitude, start.longitude,
               end.latitude, end.longitude);
  }
  out.Assign(text.c_str());
}

// Placement of the photos and media files on the tracks of the open project: one table of track points
// strictly increasing in time, walked once by photos and once by media files in time order.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/prod/win32/running/workbench/MediaFile.h"
#include "app/prod/win32/running/workbench/Photo.h"
#include "app/prod/win32/running/workbench/PhotoManager.h"
#include "base/project/qzvIconMgr.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvTypeOps.h"
#include "base/project/qzvVStyleOps.h"
#include "base/project/qzvWorkspace.h"
#include "base/utFormat.h"
#include "base/utGeoMath.h"
#include "base/utTicks.h"

namespace {

// Gives photos and media files a place mark on the map, from the track point recorded nearest
// their time or else from their own position. PlaceAll drives it: it clears old matches, builds
// the point table, matches both lists against it, deletes the automatic marks and then places
// photos before media. PlacePhoto and PlaceMediaFile join a mark inside the search radius or
// create one, so files taken close together share a mark, and media can join marks that photos
// have just made. Deletion has to come before placement, or files would join marks about to go.
constexpr std::uint64_t kNoTimeBefore = 864000000000ull;  // one day after 1601: no recorded time

struct TrackPoint {
  std::uint64_t time;
  qzvWayPoint_C* point;
};

std::uint64_t TimeOf(std::uint32_t high, std::uint32_t low) { return (std::uint64_t(high) << 32) | low; }

// An untimed line reports start 0, so it sorts to the front; callers must look at the flag, not at
// the 0.
std::uint64_t LineStart(qzvLine_C* line, bool* timed) {
  std::uint32_t high = 0, low = 0;
  *timed = line->GetTimeRange(high, low);
  return *timed ? TimeOf(high, low) : 0;
}

// Every timed point of every timed line, lines by start time, each point later than all taken before.
std::vector<TrackPoint> BuildPointTable(qzvProjDoc_C* doc) {
  std::vector<TrackPoint> table;
  utList_C<qzvObj_C*> lines;
  if (doc->ListLines(lines, nullptr, true) == 0) return table;
  struct Line {
    std::uint64_t start;
    bool timed;
    qzvLine_C* line;
  };
  std::vector<Line> ordered;
  for (utListNode_S* pos = lines.GetHeadPosition(); pos;) {
    auto* line = static_cast<qzvLine_C*>(lines.GetNext(pos));
    bool timed = false;
    const std::uint64_t start = LineStart(line, &timed);
    ordered.push_back({start, timed, line});
  }
  // A stable sort keeps lines with equal starts in the project's order, which decides whose points
  // enter the table first.
  std::stable_sort(ordered.begin(), ordered.end(), [](const Line& a, const Line& b) { return a.start < b.start; });
  for (const Line& entry : ordered) {
    if (!entry.timed) continue;
    utList_C<qzvObj_C*> points;
    entry.line->GetWayPoints(points, -1);
    for (utListNode_S* pos = points.GetHeadPosition(); pos;) {
      auto* point = static_cast<qzvWayPoint_C*>(points.GetNext(pos));
      std::uint32_t high = 0, low = 0;
      double speed = 0;
      if (!point->GetGPSTime(high, low, speed)) continue;
      const std::uint64_t time = TimeOf(high, low);
      // Lines that overlap are not interleaved. If one runs 10:00 to 11:00 and the next 10:30 to
      // 11:30, the second adds just its points after 11:00. MatchPoint's forward walk relies on
      // this strict order.
      if (table.empty() || time > table.back().time) table.push_back({time, point});
    }
  }
  return table;
}

// The index only moves forward; a time past the table's end stays on its last point, so the point
// before it is tried first.
qzvWayPoint_C* MatchPoint(const std::vector<TrackPoint>& table, size_t& index, std::uint64_t time,
                          std::uint64_t gap) {
  while (index < table.size() && table[index].time < time) ++index;
  if (index >= table.size()) index = table.size() - 1;
  auto within = [&](const TrackPoint& p) { return (p.time > time ? p.time - time : time - p.time) <= gap; };
  if (index == 0) return within(table[0]) ? table[0].point : nullptr;
  // With points at 10:00 and 10:20 and a gap of 5 minutes, time 10:17 stops on 10:20; 10:00 is 17
  // minutes off and fails, 10:20 is 3 off and is returned. Time 10:10 is 10 minutes from both and
  // gives null.
  if (within(table[index - 1])) return table[index - 1].point;
  return within(table[index]) ? table[index].point : nullptr;
}

}  // namespace

void CPhotoManager::PlaceAll() {
  SortIfNeeded();
  for (CPhoto* photo : fPhotos) {
    // Matches are dropped before the document is looked up, so an early return leaves no pointer
    // to a point of an earlier project.
    photo->SetMatchedPoint(nullptr);
    photo->ClearPOITexts();
  }
  for (CMediaFile* item : fMedia) item->SetMatchedPoint(nullptr);
  qzvProjDoc_C* doc = qzvWorkspace_C::GetInstance().GetActiveDocument();
  if (doc == nullptr) return;
  utList_C<qzvObj_C*> anyLine;
  // A project without lines skips matching but still goes on to placement, where files with a
  // position of their own get marks.
  if (doc->ListLines(anyLine, nullptr, true) > 0) {
    const std::vector<TrackPoint> table = BuildPointTable(doc);
    // Lines without a single timed point end the run here, before existing marks are touched.
    if (table.empty()) return;
    // A negative gap counts as 0, which accepts nothing but an exact time match.
    const std::uint64_t gap = std::uint64_t(fMaxTimeGap < 0 ? 0 : fMaxTimeGap) * kTicksPerMinute;
    size_t index = 0;
    for (CPhoto* photo : fPhotos) {
      if (photo->GetRecordedTime() < std::int64_t(kNoTimeBefore)) continue;
      // The offset is in minutes and may be negative, hence the signed sum. It shifts all photos
      // alike, so their order holds for the walk; media times are used unshifted.
      const std::uint64_t time = std::uint64_t(photo->GetRecordedTime() + std::int64_t(fTimeOffset) * kTicksPerMinute);
      photo->SetMatchedPoint(MatchPoint(table, index, time, gap));
    }
    // Media start a second walk from the first point, since the photos have moved the index
    // forward.
    index = 0;
    for (CMediaFile* item : fMedia) {
      if (item->GetRecordedTime() < kNoTimeBefore) continue;
      item->SetMatchedPoint(MatchPoint(table, index, item->GetRecordedTime(), gap));
    }
  }

  // The automatic place marks go, their texts kept by the first photo that showed them. A mark that a
  // media file still points at and that placement will pass over stays with it.
  utList_C<qzvObj_C*> pois;
  doc->ListPOIs(pois, nullptr, utGeoBox_S());
  for (utListNode_S* pos = pois.GetHeadPosition(); pos;) {
    auto* poi = static_cast<qzvPOI_C*>(pois.GetNext(pos));
    if (!IsAutoBoundPlaceMark(poi) || PlaceMarkValue(poi, u"manualbind", 3) == u"1") continue;
    // PlaceMediaFile returns early for an item with neither match nor position, so deleting its
    // mark would leave it without one.
    const bool keptByMedia = std::any_of(fMedia.begin(), fMedia.end(), [&](const CMediaFile* item) {
      return item->GetPOI() == poi && item->GetMatchedPoint() == nullptr && !item->HasPosition();
    });
    if (keptByMedia) continue;
    for (CPhoto* photo : fPhotos) {
      if (photo->GetPOI() != poi || photo->IsManual()) continue;
      // The texts are read before the mark is deleted. The break leaves them with the first photo
      // in list order that is not manual.
      photo->SetPOITexts(poi->GetName() ? poi->GetName() : u"", PlaceMarkValue(poi, u"Description", 12));
      break;
    }
    // After the deletion each photo and media file that pointed at the mark is reset, so none
    // keeps a pointer to a deleted object.
    poi->Delete();
    for (CPhoto* photo : fPhotos)
      if (photo->GetPOI() == poi) photo->SetPOI(nullptr, false);
    for (CMediaFile* item : fMedia)
      if (item->GetPOI() == poi) item->SetPOI(nullptr);
  }

  for (CPhoto* photo : fPhotos)
    if (!photo->IsManual()) PlacePhoto(photo);
  for (CMediaFile* item : fMedia) PlaceMediaFile(item);
}

qzvPOI_C* CPhotoManager::FindNearbyPOI(qzvProjDoc_C* doc, double latitude, double longitude) const {
  // The radius is in metres, this box in degrees, and it is just a coarse filter: 100 m gives 0.05
  // degrees each way, about 5.5 km of latitude. The great-circle distance below decides.
  const double half = fSearchRadius / 2000.0;
  utList_C<qzvObj_C*> pois;
  doc->ListPOIs(pois, nullptr,
                utGeoBox_S().SetRect(longitude - half, latitude - half, longitude + half, latitude + half));
  qzvPOI_C* nearest = nullptr;
  double best = fSearchRadius / 1000.0;
  for (utListNode_S* pos = pois.GetHeadPosition(); pos;) {
    auto* poi = static_cast<qzvPOI_C*>(pois.GetNext(pos));
    const double distance = GreatCircleDistanceKm(longitude, latitude, poi->GetRealLong(), poi->GetRealLati());
    // The limit starts at the radius in kilometres and the comparison is strict, so a radius of 0
    // finds nothing and each file gets its own mark. Of equally near marks the first listed wins.
    if (distance < best) {
      best = distance;
      nearest = poi;
    }
  }
  return nearest;
}

qzvPOI_C* CPhotoManager::NewPlaceMark(qzvProjDoc_C* doc, const std::u16string& name, double latitude,
                                      double longitude, double altitude) {
  qzvType_C* type = qzvWorkspace_C::GetInstance().GetPlaceMarkType();
  qzvPOI_C* poi =
      qzvCreatePOI(doc, name.c_str(), type, utPoint_S(), utGeoPoint_S(longitude, latitude, altitude), nullptr, false);
  if (poi == nullptr) return nullptr;
  if (doc->GetGlobalMap() != nullptr) poi->SetMapID(doc->GetGlobalMap()->GetID(), true);
  SetPlaceMarkValue(doc, poi, u"autobind", 3, u"1");
  return poi;
}

void CPhotoManager::ApplyPlaceMarkIcon(qzvProjDoc_C* doc, qzvPOI_C* poi, const char16_t* iconName) {
  qzvVStyle_C* style = qzvGetObjectVStyle(doc, poi);
  if (style == nullptr) style = qzvCreateObjectVStyle(doc, poi);
  if (style == nullptr) return;
  std::u16string name = iconName;
  if (fIconName.empty()) {
    ProjectIconMgr& icons = ProjectIconMgr::GetInstance();
    std::u16string answer = icons.ContainsIcon(iconName) ? std::u16string(iconName) : icons.AddIconFile(iconName);
    // If the icon cannot be added, fIconName stays empty: this style keeps its icon and the next
    // call tries again.
    if (!answer.empty()) fIconName = name = answer;
  }
  if (!fIconName.empty()) style->SetIconName(utFormat(u"%s.png", name.c_str()).c_str());
}

void CPhotoManager::PlacePhoto(CPhoto* photo) {
  if (photo == nullptr) return;
  // Cleared first, so a photo that cannot be placed ends up with no mark.
  photo->SetPOI(nullptr, false);
  qzvProjDoc_C* doc = qzvWorkspace_C::GetInstance().GetActiveDocument();
  if (doc == nullptr) return;
  double latitude = 0, longitude = 0, altitude = 0;
  qzvWayPoint_C* matched = photo->GetMatchedPoint();
  // A matched track point takes precedence over the position in the photo's file.
  if (matched != nullptr) {
    latitude = matched->GetLatitude();
    longitude = matched->GetLongitude();
    altitude = matched->GetAltitude();
  } else if (!photo->HasFilePosition() || !photo->GetPosition(&latitude, &longitude, &altitude)) {
    return;
  }
  qzvPOI_C* poi = FindNearbyPOI(doc, latitude, longitude);
  // Name, time, description and icon are set just on a new mark; a photo that joins an existing
  // one leaves these as they are.
  if (poi == nullptr) {
    const std::u16string title = photo->GetTitle();
    poi = NewPlaceMark(doc, title.empty() ? photo->GetFileName() : title, latitude, longitude, altitude);
    if (poi == nullptr) return;
    std::uint32_t high = 0, low = 0;
    double speed = 0;
    if (matched == nullptr || !matched->GetGPSTime(high, low, speed)) {
      // Splits the 64-bit time into the two halves SetTimeRange takes, the reverse of TimeOf. Used
      // when no track point supplies a GPS time.
      high = static_cast<std::uint32_t>(photo->GetRecordedTime() >> 32);
      low = static_cast<std::uint32_t>(photo->GetRecordedTime());
    }
    poi->SetTimeRange(high, low);
    if (!photo->GetDescription().empty()) SetPlaceMarkValue(doc, poi, u"Description", 12, photo->GetDescription());
    if (matched != nullptr && matched->GetLine() != nullptr)
      qzvCreateVPForWayPoint(doc, poi->GetName(), qzvWorkspace_C::GetInstance().GetPlaceMarkType(),
                             matched->GetLine(), poi, matched);
    ApplyPlaceMarkIcon(doc, poi, u"camera");
  }
  photo->SetPOI(poi, false);
  // Stores the photo's own coordinates, which can differ from those of a joined mark by up to the
  // search radius.
  photo->SetPosition(latitude, longitude, altitude);
}

void CPhotoManager::PlaceMediaFile(CMediaFile* item) {
  if (item == nullptr) return;
  qzvProjDoc_C* doc = qzvWorkspace_C::GetInstance().GetActiveDocument();
  double latitude = 0, longitude = 0, altitude = 0;
  qzvWayPoint_C* matched = item->GetMatchedPoint();
  if (matched != nullptr) {
    latitude = matched->GetLatitude();
    longitude = matched->GetLongitude();
    altitude = matched->GetAltitude();
  } else if (!item->GetPosition(latitude, longitude, altitude)) {
    return;
  }
  if (doc == nullptr) return;
  // From here the old link is given up, so if no mark can be created the item stays without one.
  // The returns above leave record and mark untouched.
  if (qzvFileD_C* record = item->GetFileRecord()) record->DetachFrom(nullptr);
  item->SetPOI(nullptr);
  qzvPOI_C* poi = FindNearbyPOI(doc, latitude, longitude);
  if (poi == nullptr) {
    poi = NewPlaceMark(doc, item->GetFileName(), latitude, longitude, altitude);
    if (poi == nullptr) return;
    if (matched != nullptr && matched->GetLine() != nullptr)
      qzvCreateVPForWayPoint(doc, poi->GetName(), qzvWorkspace_C::GetInstance().GetPlaceMarkType(),
                             matched->GetLine(), poi, matched);
  }
  // Unlike in PlacePhoto, this also runs for a joined mark, so a mark made for a photo is restyled
  // when a media file joins it.
  ApplyPlaceMarkIcon(doc, poi, u"media");
  if (qzvFileD_C* record = item->GetFileRecord()) record->AttachTo(poi, true);
  item->SetPOI(poi);
  item->SetPosition(latitude, longitude, altitude);
}

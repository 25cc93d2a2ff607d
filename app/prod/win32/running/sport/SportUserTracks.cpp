// The tracks of a user: making a track record for a point line, and querying the tracks by day, date
// range and sport in start-time order.
#include <algorithm>
#include <vector>

#include "app/prod/win32/running/sport/SportDb.h"
#include "app/prod/win32/running/sport/SportTrack.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvVStyleOps.h"

namespace {

std::uint64_t StartTicks(CSportTrack* track) {
  const FILETIME start = track->GetTimeRange(false).start;
  // The widening cast comes before the shift because a DWORD has 32 bits, and shifting it by 32
  // would be undefined.
  return (std::uint64_t(start.dwHighDateTime) << 32) | start.dwLowDateTime;
}

}  // namespace

// Appends to out without emptying it, so the returned count includes whatever the caller already
// had in it. A track has to pass each filter part whose by-flag is set; with none set it passes at
// once.
int CSportUser::QueryTracks(const TrackFilterStru& filter, utList_C<CSportTrack*>& out, bool local) {
  // Sorting waits until a query needs it and holds while fTracksSorted stays true. Tracks with
  // equal starts may land in either order, since std::sort is not stable.
  if (!fTracksSorted) {
    std::vector<CSportTrack*> tracks;
    for (utListNode_S* pos = fTracks.GetHeadPosition(); pos;) tracks.push_back(fTracks.GetNext(pos));
    std::sort(tracks.begin(), tracks.end(),
              [](CSportTrack* a, CSportTrack* b) { return StartTicks(a) < StartTicks(b); });
    fTracks.RemoveAll();
    for (CSportTrack* track : tracks) fTracks.AddTail(track);
    fTracksSorted = true;
  }
  for (utListNode_S* pos = fTracks.GetHeadPosition(); pos;) {
    CSportTrack* track = fTracks.GetNext(pos);
    const DateStru start = track->GetStartDate(local);
    if (filter.byDay && !(start == filter.day)) continue;
    // Both ends belong to the range: a track starting on the day of filter.to is kept.
    if (filter.byRange && (CompareDates(start, filter.from) < 0 || CompareDates(start, filter.to) > 0)) continue;
    if (filter.bySport) {
      const int type = track->GetSportType();
      // The bounds test has to precede the array access; a type outside 0 to 8 fails the sport
      // filter.
      if (type < 0 || type > 8 || !filter.sportTypes[type]) continue;
    }
    out.AddTail(track);
  }
  return out.GetCount();
}

CSportTrack* CSportUser::CreateTrack(qzvLine_C* line, const std::u16string& trackFile, int sportType) {
  qzvProjDoc_C* doc = SportActiveDoc();
  qzvType_C* type = GetTrackType();
  // Checked before anything is created, so a null result here leaves no half-made record behind.
  if (doc == nullptr || type == nullptr || line == nullptr) return nullptr;
  qzvLine_C* record = qzvCreateLine(doc, line->GetName() ? line->GetName() : u"", type, nullptr, nullptr);
  if (record == nullptr) return nullptr;

  qzvVStyle_C* style = qzvCreateObjectVStyle(doc, record);
  qzvVStyle_C* lineStyle = line->GetVStyle();
  if (style != nullptr && lineStyle != nullptr) {
    style->SetVSFColor(lineStyle->GetVSFColor(), true);
    // Motor sports draw thin lines, in the track database too.
    if (sportType == 3 || sportType == 7) lineStyle->SetVSWidth(1);
    // Read after the possible change above, so types 3 and 7 give the record width 1 too.
    style->SetVSWidth(lineStyle->GetVSWidth());
  }

  // The record is a line only so that it can carry a style; two placeholder points give it a shape.
  qzvWayPoint_C* first = qzvInsertWayPoint(doc, record, utPoint_S(5, 5), utGeoPoint_S(10.0, 10.0, -5000.0), nullptr,
                                           nullptr, 0, 0, 0, 0, 0, 0, 0, 0);
  qzvInsertWayPoint(doc, record, utPoint_S(6, 6), utGeoPoint_S(20.0, 20.0, -5000.0), nullptr, first, 0, 0, 0, 0, 0, 0,
                    0, 0);
  record->BuildZoomLevels(0);

  auto* track = new CSportTrack(record, this);
  track->SetTrackFile(trackFile);
  track->WriteFieldInt(u"FieldUserID", GetRecordId());
  const std::u16string name = track->GetName();
  // The name is read once and given to both line and track, so the two agree.
  line->SetName(name.c_str(), true);
  track->SetTrackName(name);
  AddTrack(track);
  int bias = 0;
  bool dst = false;
  std::u16string zone;
  CSportTrack::GetDefaultTimeZone(bias, dst, zone);
  track->ApplyDefaultTimeZone(zone);
  track->SetSportType(sportType);
  return track;
}

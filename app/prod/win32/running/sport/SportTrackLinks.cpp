// A track's links to its lap analysis and to its equipment, and the manager's loading of the day
// records and equipment that those links point at.
#include <map>
#include <string>

#include "app/prod/win32/running/sport/DateRecord.h"
#include "app/prod/win32/running/sport/SportEquipment.h"
#include "app/prod/win32/running/sport/SportLapAnalysis.h"
#include "app/prod/win32/running/sport/SportLapValue.h"
#include "app/prod/win32/running/sport/SportMaintainRecord.h"
#include "app/prod/win32/running/sport/SportDb.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportTrack.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjStore.h"

// ForgetTrack runs first, while the track's members are all still intact. The track owns its lap
// analysis through a raw pointer, so it is deleted by hand; a track whose laps were never
// requested holds null here, and deleting null does nothing.
CSportTrack::~CSportTrack() {
  ForgetTrack();
  delete fLapAnalysis;
}

// Creates the analysis on first request and keeps it until the destructor, so callers get the same
// object each time and need no null check.
CSportLapAnalysis* CSportTrack::GetLapAnalysis() {
  if (fLapAnalysis == nullptr) fLapAnalysis = new CSportLapAnalysis(this);
  return fLapAnalysis;
}

void CSportTrack::RecomputeLaps() { GetLapAnalysis()->Recompute(); }

// Unlike RecomputeLaps, this does not create an analysis: without one there are no computed laps
// that could be out of date.
void CSportTrack::InvalidateLaps() {
  if (fLapAnalysis != nullptr) fLapAnalysis->SetDirty();
}

// Sums up the analysis in one pass and writes the figures to the record. Ignored laps count
// neither in the number nor in the total. For laps of 60 s, 58 s and 65 s with the third ignored,
// the count is 2, the total 118 s, and the fastest lap is the second one's effective number.
void CSportTrack::WriteLapSummary() {
  CSportLapAnalysis* analysis = GetLapAnalysis();
  // The laps as computed, less those the user left out.
  int count = analysis->GetLaps().GetCount();
  int fastest = 0;
  // Stays zero when no lap is marked fastest; both ends are then equal and the fastest time is
  // written as 0, next to lap number 0.
  TimeRangeStru fastestRange{};
  std::uint64_t sum = 0;
  for (utListNode_S* pos = analysis->GetLaps().GetHeadPosition(); pos;) {
    CSportLapValue* lap = analysis->GetLaps().GetNext(pos);
    if (lap->IsFastest()) {
      fastest = lap->IsIgnored() ? 0 : lap->GetEffectiveNumber();
      fastestRange = lap->GetTimeRange();
    }
    if (lap->IsIgnored()) --count;
    else sum += lap->GetDuration();
  }
  const auto ticks = [](const FILETIME& t) { return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  WriteFieldInt(u"TotalLapNumField", count);
  WriteFieldInt(u"FastestLapNoField", fastest);
  WriteFieldDuration(u"FastestLapTime", ticks(fastestRange.end) - ticks(fastestRange.start));
  WriteFieldDuration(u"FieldTotalTime", sum);
  WriteFieldDuration(u"TotalMovingTime", sum);
}

// Applies the stored ignore flags to laps that already exist; it does not compute any. The fields
// are matched by position in the lap list, counted from 1, so the first lap reads "IgnoreLap1".
void CSportTrack::LoadIgnoredLaps() {
  if (fLapAnalysis == nullptr || fLapAnalysis->GetMode() != kLapModeGates) return;
  int n = 1;
  for (utListNode_S* pos = fLapAnalysis->GetLaps().GetHeadPosition(); pos; ++n) {
    CSportLapValue* lap = fLapAnalysis->GetLaps().GetNext(pos);
    // Starts from the lap's present flag because ReadFieldBool leaves the value alone when the
    // field is missing.
    bool ignored = lap->IsIgnored();
    ReadFieldBool(u"IgnoreLap" + SportFormatInt(n), ignored);
    lap->SetIgnored(ignored);
    fLapAnalysis->UpdateFastestLap();
  }
}

// Undoes both directions of the link. Each piece of equipment is told to drop this track before
// the track's own list is emptied, since that list is what the loop walks.
void CSportTrack::ReleaseEquipment() {
  for (utListNode_S* pos = fEquipment.GetHeadPosition(); pos;) {
    CSportEquipment* equipment = fEquipment.GetNext(pos);
    equipment->SetChanged(true);
    equipment->RemoveTrack(this);
  }
  fEquipment.RemoveAll();
}

// Replaces the links and the stored list together. The argument must not be the track's own
// equipment list, because the release empties that before the argument is read.
void CSportTrack::SetEquipmentList(const utList_C<CSportEquipment*>& list) {
  ReleaseEquipment();
  std::u16string text;
  for (utListNode_S* pos = list.GetHeadPosition(); pos;) {
    CSportEquipment* equipment = list.GetNext(pos);
    fEquipment.AddTail(equipment);
    const int id = equipment->GetRecord() != nullptr ? equipment->GetRecord()->GetID() : 0;
    // Joins the record IDs with commas, so IDs 12 and 7 are stored as "12,7". Equipment without a
    // record is written as 0.
    text += (text.empty() ? u"" : u",") + SportFormatInt(id);
  }
  WriteField(u"FieldTrackEquipmentList", text);
  for (utListNode_S* pos = fEquipment.GetHeadPosition(); pos;) {
    CSportEquipment* equipment = fEquipment.GetNext(pos);
    equipment->SetChanged(true);
    equipment->AddTrack(this);
  }
}

// Rebuilds the links from the stored IDs. The owner's equipment map has to be filled beforehand,
// since IDs are looked up only there; an ID that is not found is skipped, while the stored text
// stays unchanged.
void CSportTrack::LoadEquipmentList() {
  fEquipment.RemoveAll();
  if (fOwner == nullptr) return;
  const std::u16string text = ReadField(u"FieldTrackEquipmentList");
  std::map<long, CSportEquipment*>& owned = fOwner->GetEquipment();
  size_t begin = 0;
  // The bound includes the text's length so that the last piece is handled like the others. For
  // "12,7" the pieces start at 0 and 3, then begin becomes 5 and the loop ends. An empty text
  // gives one empty piece, which is skipped.
  while (begin <= text.size()) {
    size_t end = text.find(u',', begin);
    if (end == std::u16string::npos) end = text.size();
    const std::u16string piece = text.substr(begin, end - begin);
    begin = end + 1;
    if (piece.empty()) continue;
    const auto it = owned.find(SportReadInt(piece));
    if (it == owned.end() || it->second == nullptr) continue;
    fEquipment.AddTail(it->second);
    it->second->SetChanged(true);
    it->second->AddTrack(this);
  }
}

// Walks the same records once per type. Equipment comes before maintenance entries so that it is
// already in its owner's map when an entry asks for the equipment it belongs to.
void CSportProjMgr::LoadDayAndEquipmentRecords() {
  qzvProjDoc_C* doc = SportActiveDoc();
  if (doc == nullptr || doc->GetStore() == nullptr) return;
  qzvProjStore_C* store = doc->GetStore();
  qzvType_C* dayType = GetDateRecordType();
  qzvType_C* equipmentType = FindSportType(kqzvPOI, u"QzvTypeNameEquipment");
  qzvType_C* maintainType = FindSportType(kqzvPOI, u"QzvTypeNameMaintainRecord");
  // A null type matches nothing, so a type that was not found simply makes its pass do no work.
  const auto ofType = [](qzvObj_C* r, const qzvType_C* type) {
    return type != nullptr && !r->IsDeleted() && static_cast<qzvPOI_C*>(r)->GetTypeID() == type->GetID();
  };
  for (qzvObj_C* r = store->GetFirst(kqzvPOI); r != nullptr; r = store->GetNext(r)) {
    if (!ofType(r, dayType)) continue;
    auto* day = new CDateRecord(static_cast<qzvPOI_C*>(r));
    // A day that entered no map (no valid date, no owner) is held by nobody.
    bool held = false;
    // The search compares pointers, not dates, so only this very object being in the owner's map
    // keeps it alive.
    if (CSportUser* owner = day->GetOwner())
      for (const auto& [number, each] : owner->GetDayRecords()) held = held || each == day;
    if (!held) delete day;
  }
  for (qzvObj_C* r = store->GetFirst(kqzvPOI); r != nullptr; r = store->GetNext(r)) {
    if (!ofType(r, equipmentType)) continue;
    auto* equipment = new CSportEquipment(static_cast<qzvPOI_C*>(r));
    // The key is the record ID, the same number SetEquipmentList stores and LoadEquipmentList
    // looks up.
    if (CSportUser* owner = equipment->GetOwner()) owner->GetEquipment()[r->GetID()] = equipment;
    else delete equipment;
  }
  for (qzvObj_C* r = store->GetFirst(kqzvPOI); r != nullptr; r = store->GetNext(r)) {
    if (!ofType(r, maintainType)) continue;
    auto* entry = new CSportMaintainRecord(static_cast<qzvPOI_C*>(r));
    if (CSportEquipment* equipment = entry->GetEquipment()) equipment->AddMaintainRecord(entry);
    else delete entry;
  }
}

// Cuts the back pointers to a user that goes away; it deletes nothing and leaves the user's
// containers as they are. It must run while those containers still exist.
void CSportProjMgr::ReleaseUserRecords(CSportUser* user) {
  for (utListNode_S* pos = user->GetTracks().GetHeadPosition(); pos;) user->GetTracks().GetNext(pos)->SetOwner(nullptr);
  for (auto& [number, day] : user->GetDayRecords())
    if (day != nullptr) day->SetOwner(nullptr);
  for (auto& [id, equipment] : user->GetEquipment())
    if (equipment != nullptr) equipment->SetOwner(nullptr);
}

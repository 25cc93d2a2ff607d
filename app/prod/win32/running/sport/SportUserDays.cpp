// The user's day records and equipment: reading its fields, carrying weights forward, giving up a
// piece of equipment, and freeing what the user still holds when it goes.
#include <ctime>

#include "app/prod/win32/running/sport/DateRecord.h"
#include "app/prod/win32/running/sport/SportEquipment.h"
#include "app/prod/win32/running/sport/SportTrack.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/project/qzvObj.h"

std::u16string CSportUser::ReadField(const char16_t* name) const { return ReadSportField(fRecord, GetUserField(name)); }

void CSportUser::CarryWeightsForward() {
  if (fDayRecords.empty()) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int today = DateStru(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday).GetDayNumber();
  // One walk in day order leaves every day with the weight the walks from each earlier day would
  // have carried to it.
  CDateRecord* first = fDayRecords.begin()->second;
  double weight = first->fWeight > 0 ? first->fWeight : first->fCarriedWeight;
  for (int n = fDayRecords.begin()->first + 1; n <= today; ++n) {
    CDateRecord*& day = fDayRecords[n];
    if (day == nullptr) {
      DateStru date, unused;
      DatePairFromDayNumber(n, date, unused);
      day = new CDateRecord(date, this);
    }
    day->fCarriedWeight = weight;
    if (day->fWeight > 0) weight = day->fWeight;
  }
}

void CSportUser::RemoveEquipment(CSportEquipment* equipment) {
  if (equipment == nullptr) return;
  for (auto it = fEquipment.begin(); it != fEquipment.end();) {
    it = it->second == equipment ? fEquipment.erase(it) : std::next(it);
  }
  utList_C<CSportTrack*> tracks;
  QueryTracks(TrackFilterStru(), tracks, false);
  for (utListNode_S* pos = tracks.GetHeadPosition(); pos;) {
    CSportTrack* track = tracks.GetNext(pos);
    if (!track->GetEquipmentList().Contains(equipment)) continue;
    utList_C<CSportEquipment*> kept;
    const utList_C<CSportEquipment*>& used = track->GetEquipmentList();
    for (utListNode_S* at = used.GetHeadPosition(); at;) {
      CSportEquipment* each = used.GetNext(at);
      if (each != equipment) kept.AddTail(each);
    }
    track->SetEquipmentList(kept);
  }
}

void CSportUser::SaveDaysAndEquipment() {
  for (auto& [number, day] : fDayRecords) day->Save();
  for (auto& [id, equipment] : fEquipment) equipment->Save();
}

void CSportUser::ReleaseDaysAndEquipment() {
  for (auto& [number, day] : fDayRecords) delete day;
  fDayRecords.clear();
  for (auto& [id, equipment] : fEquipment) {
    // Tracks outlive their user: they must not keep a pointer to freed equipment.
    const utList_C<CSportTrack*>& tracks = equipment->GetTracks();
    for (utListNode_S* pos = tracks.GetHeadPosition(); pos;) tracks.GetNext(pos)->ForgetEquipment(equipment);
    delete equipment;
  }
  fEquipment.clear();
}

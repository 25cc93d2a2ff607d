/*
 * Moves one piece of equipment between the store and memory: construction fills the fields from
 * value records, Save writes them back under the same names, and Delete unlinks the object before
 * its record goes. The owner is looked up in the project manager by record id, so users must be
 * loaded before equipment. Tracks are only pointed at, while maintenance records are freed by the
 * destructor or by Delete.
 */
#include "app/prod/win32/running/sport/SportEquipment.h"

#include "app/prod/win32/running/sport/SportMaintainRecord.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportTrack.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/project/qzvObj.h"

CSportEquipment::CSportEquipment(qzvPOI_C* record) : CSportValueObj(record, u"QzvTypeNameEquipment") {
  fOwner = CSportProjMgr::GetInstance()->FindUserByRecordId(SportReadInt(GetValueText(u"EquipmentValueUserID")));
  fName = GetValueText(u"EquipmentValueName");
  fSportType = SportReadInt(GetValueText(u"EquipmentValueSportType"));
  GetValueDate(u"EquipmentValuePurchaseDate", fPurchaseDate);
  GetValueDouble(u"EquipmentValuePrice", fPrice);
  fModelName = GetValueText(u"EquipmentValueModelName");
  // An empty text skips SportReadTime, so both time words keep their initial 0.
  const std::u16string life = GetValueText(u"EquipmentValueExpectedLifeDate");
  if (!life.empty()) SportReadTime(life, fExpectedLifeHigh, fExpectedLifeLow);
  GetValueDouble(u"EquipmentValueExpectedLifeDistance", fExpectedLifeDistance);
  GetValueBool(u"EquipmentValueAlarmSet", fAlarmSet);
  GetValueBool(u"EquipmentValueCurrentInUse", fInUse);
  fNote = GetValueText(u"EquipmentValueNote");
}

CSportEquipment::~CSportEquipment() {
  for (utListNode_S* pos = fMaintainRecords.GetHeadPosition(); pos;) delete fMaintainRecords.GetNext(pos);
  fMaintainRecords.RemoveAll();
}

void CSportEquipment::AddTrack(CSportTrack* track) {
  fTracks.AddTail(track);
  fChanged = true;
}

void CSportEquipment::RemoveTrack(CSportTrack* track) {
  fTracks.Remove(track);
  fChanged = true;
}

void CSportEquipment::Save() {
  // The owner's record id is part of what is stored, so without an owner nothing is written.
  // fDeleted keeps a late Save from writing to a record that Delete has given up. Either case
  // skips the maintenance records too.
  if (fOwner == nullptr || fDeleted) return;
  SetValueInt(u"EquipmentValueUserID", fOwner->GetRecordId());
  SetValueText(u"EquipmentValueName", fName);
  SetValueInt(u"EquipmentValueSportType", fSportType);
  SetValueDate(u"EquipmentValuePurchaseDate", fPurchaseDate);
  SetValueDouble(u"EquipmentValuePrice", fPrice);
  SetValueText(u"EquipmentValueModelName", fModelName);
  SetValueTime(u"EquipmentValueExpectedLifeDate", fExpectedLifeHigh, fExpectedLifeLow);
  SetValueDouble(u"EquipmentValueExpectedLifeDistance", fExpectedLifeDistance);
  SetValueInt(u"EquipmentValueAlarmSet", fAlarmSet ? 1 : 0);
  SetValueInt(u"EquipmentValueCurrentInUse", fInUse ? 1 : 0);
  SetValueText(u"EquipmentValueNote", fNote);
  for (utListNode_S* pos = fMaintainRecords.GetHeadPosition(); pos;) fMaintainRecords.GetNext(pos)->Save();
}

void CSportEquipment::Delete() {
  if (fDeleted) return;
  // Each track that used the equipment stores its list again without it while both still know of
  // each other; the store reuses record ids, so a stale id would name the next new equipment.
  utList_C<CSportTrack*> tracks;
  // Walk a copy, so that no position in fTracks is held while SetEquipmentList runs.
  for (utListNode_S* pos = fTracks.GetHeadPosition(); pos;) tracks.AddTail(fTracks.GetNext(pos));
  for (utListNode_S* pos = tracks.GetHeadPosition(); pos;) {
    CSportTrack* track = tracks.GetNext(pos);
    utList_C<CSportEquipment*> kept;
    const utList_C<CSportEquipment*>& used = track->GetEquipmentList();
    for (utListNode_S* at = used.GetHeadPosition(); at;) {
      CSportEquipment* each = used.GetNext(at);
      // A used list of A, this, B becomes A, B. The new list is complete before the track is given
      // it.
      if (each != this) kept.AddTail(each);
    }
    track->SetEquipmentList(kept);
  }
  fTracks.RemoveAll();
  fChanged = true;
  if (fOwner != nullptr) fOwner->RemoveEquipment(this);
  // Its maintenance records would otherwise attach to the next equipment that gets this id.
  while (fMaintainRecords.GetCount() > 0) {
    CSportMaintainRecord* record = fMaintainRecords.GetHead();
    record->Delete();
    fMaintainRecords.Remove(record);
    delete record;
  }
  // The record goes last, after everything that refers to its id. From then on fDeleted turns a
  // second Delete or a Save into a no-op, although fOwner is still set.
  CSportValueObj::Delete();
  fDeleted = true;
}

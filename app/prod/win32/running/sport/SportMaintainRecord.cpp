/*
 * Loads a maintenance entry from its record's text fields on construction and writes the members
 * back in Save, so edits stay in memory until Save is called.
 */
#include "app/prod/win32/running/sport/SportMaintainRecord.h"

#include "app/prod/win32/running/sport/SportEquipment.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/project/qzvObj.h"

CSportMaintainRecord::CSportMaintainRecord(qzvPOI_C* record) : CSportValueObj(record, u"MAINTAIN_RECORD_TYPE_NAME") {
  // Equipment is keyed by its record's id, the same id that Save writes; the search ends at the
  // first user who has it.
  const int equipmentId = SportReadInt(GetValueText(u"MRecordEquipmentId"));
  utList_C<CSportUser*> users;
  CSportProjMgr::GetInstance()->FindUsers(u"", users);
  for (utListNode_S* pos = users.GetHeadPosition(); pos && fEquipment == nullptr;) {
    const std::map<long, CSportEquipment*>& map = users.GetNext(pos)->GetEquipment();
    if (auto it = map.find(equipmentId); it != map.end()) fEquipment = it->second;
  }
  fName = GetValueText(u"MRecordName");
  GetValueDate(u"MRecordDate", fDate);
  GetValueDouble(u"MRecordCost", fCost);
  GetValueBool(u"MRecordHasAlarm", fHasAlarm);
  fAlarmDateNum = SportReadInt(GetValueText(u"MRecordAlarmDateNum"));
  // One text is read twice: "12.5" gives fAlarm 12 and fAlarmValue 12.5.
  const std::u16string alarm = GetValueText(u"MRecordAlarm");
  fAlarm = SportReadInt(alarm);
  fAlarmValue = SportReadDouble(alarm);
  fNote = GetValueText(u"MRecordNote");
}

void CSportMaintainRecord::Save() {
  if (fDeleted) return;
  // Without linked equipment the stored id is left alone, so a failed lookup on loading does not
  // erase it.
  if (fEquipment != nullptr && fEquipment->GetRecord() != nullptr)
    SetValueInt(u"MRecordEquipmentId", fEquipment->GetRecord()->GetID());
  SetValueText(u"MRecordName", fName);
  SetValueDate(u"MRecordDate", fDate);
  SetValueDouble(u"MRecordCost", fCost);
  SetValueInt(u"MRecordHasAlarm", fHasAlarm ? 1 : 0);
  SetValueInt(u"MRecordAlarmDateNum", fAlarmDateNum);
  // The real value is written last and so is the one stored.
  SetValueInt(u"MRecordAlarm", fAlarm);
  SetValueDouble(u"MRecordAlarm", fAlarmValue);
  SetValueText(u"MRecordNote", fNote);
}

void CSportMaintainRecord::Delete() {
  if (fDeleted) return;
  // The equipment lets go before the record is deleted; fDeleted then turns later Save and Delete
  // calls into no-ops.
  if (fEquipment != nullptr) fEquipment->RemoveMaintainRecord(this);
  CSportValueObj::Delete();
  fDeleted = true;
}

#pragma once
// CSportMaintainRecord: one maintenance entry of a piece of equipment. The records are found by
// their record type "QzvTypeNameMaintainRecord", while their fields are defined under the value
// type name "MAINTAIN_RECORD_TYPE_NAME". The whole alarm and the real alarm value share one stored
// value: the real one wins, and the whole one is its whole-number part after loading.
#include <string>

#include "app/prod/win32/running/sport/SportObj.h"

class qzvPOI_C;
class CSportEquipment;

class CSportMaintainRecord final : public CSportValueObj {
 public:
  // Reads the fields; the equipment is looked up in every user's equipment map (null when none has it).
  explicit CSportMaintainRecord(qzvPOI_C* record);

  int GetTypeId() override { return kSportMaintainRecordTypeId; }
  void Save();
  // Leaves its equipment's list and deletes its record; the object stays for its holder to free.
  void Delete() override;

  CSportEquipment* GetEquipment() const { return fEquipment; }
  void SetEquipment(CSportEquipment* equipment) { fEquipment = equipment; }
  bool IsDeleted() const { return fDeleted; }

  std::u16string fName;
  DateStru fDate;
  double fCost = 0.0;
  bool fHasAlarm = false;
  int fAlarmDateNum = 0;
  int fAlarm = 0;
  double fAlarmValue = 0.0;
  std::u16string fNote;

 private:
  CSportEquipment* fEquipment = nullptr;
  bool fDeleted = false;
};

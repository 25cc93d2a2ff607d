#pragma once
// CSportEquipment: a piece of a user's equipment (shoes, a bicycle...) with its purchase data,
// expected life and alarm, linked both ways to the tracks it was used on, and owning its
// maintenance records. A "QzvTypeNameEquipment" record of the sport database.
#include <cstdint>
#include <string>

#include "app/prod/win32/running/sport/SportObj.h"
#include "base/utList.h"

class qzvPOI_C;
class CSportUser;
class CSportTrack;
class CSportMaintainRecord;

class CSportEquipment final : public CSportValueObj {
 public:
  // Reads the fields; the owner is the user whose record id is stored, null when none has it.
  explicit CSportEquipment(qzvPOI_C* record);
  ~CSportEquipment();

  int GetTypeId() override { return kSportEquipmentTypeId; }
  // Without owner nothing is written; else the fields, then every maintenance record.
  void Save();
  // Takes the equipment off its tracks (rewriting their stored lists) and off its owner, deletes its
  // maintenance records and its own record. The object stays for its holder to free.
  void Delete() override;

  CSportUser* GetOwner() const { return fOwner; }
  void SetOwner(CSportUser* owner) { fOwner = owner; }
  bool IsDeleted() const { return fDeleted; }

  // Tracks that list this equipment; every change marks the equipment changed.
  const utList_C<CSportTrack*>& GetTracks() const { return fTracks; }
  void AddTrack(CSportTrack* track);
  void RemoveTrack(CSportTrack* track);
  bool IsChanged() const { return fChanged; }
  void SetChanged(bool changed) { fChanged = changed; }

  // The equipment owns its maintenance records.
  const utList_C<CSportMaintainRecord*>& GetMaintainRecords() const { return fMaintainRecords; }
  void AddMaintainRecord(CSportMaintainRecord* record) { fMaintainRecords.AddTail(record); }
  void RemoveMaintainRecord(CSportMaintainRecord* record) { fMaintainRecords.Remove(record); }

  std::u16string fName;
  int fSportType = 0;
  DateStru fPurchaseDate;
  double fPrice = 0.0;
  std::u16string fModelName;
  std::uint32_t fExpectedLifeHigh = 0;  // expected life date, FILETIME words
  std::uint32_t fExpectedLifeLow = 0;
  double fExpectedLifeDistance = 0.0;  // km
  bool fAlarmSet = false;
  bool fInUse = false;
  std::u16string fNote;

 private:
  CSportUser* fOwner = nullptr;
  utList_C<CSportMaintainRecord*> fMaintainRecords;
  bool fChanged = true;
  utList_C<CSportTrack*> fTracks;
  bool fDeleted = false;
};

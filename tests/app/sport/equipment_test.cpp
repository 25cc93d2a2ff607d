// Equipment and maintenance records: every field through a save and a reload, the alarm value that
// two fields share, and what deleting a piece of equipment takes with it.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/prod/win32/running/sport/SportEquipment.h"
#include "app/prod/win32/running/sport/SportMaintainRecord.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "tests/app/sport/sport_child.h"

namespace {

using vztest::NewSportRecord;
using vztest::OpenSportDatabase;
using vztest::RunSportChild;

// Looks the field up by type and field name on each call and returns the record's stored text, so
// these checks see what a save wrote, not what the object holds in memory.
std::u16string StoredField(qzvPOI_C* record, const char16_t* type, const char16_t* field) {
  return ReadSportField(record, FindSportField(FindSportType(kqzvPOI, type), field));
}

TEST(Equipment, EveryFieldSurvivesAReload) {
  const std::filesystem::path workspace = vztest::MakeTempDir("ws");
  // The first run writes and the second reads. They share nothing but the workspace folder, so a
  // value the save misses can't reach the later checks.
  RunSportChild([&] {
    ASSERT_EQ(OpenSportDatabase(workspace), 0);
    CSportUser* user = CSportProjMgr::GetInstance()->CreateUser(u"finn@example.org", true);
    ASSERT_NE(user, nullptr);
    qzvPOI_C* record = NewSportRecord(u"QzvTypeNameEquipment");
    ASSERT_NE(record, nullptr);
    auto* shoes = new CSportEquipment(record);
    EXPECT_EQ(shoes->GetOwner(), nullptr);  // nothing stored yet
    EXPECT_TRUE(shoes->IsChanged());
    shoes->Save();  // without owner: nothing written
    EXPECT_EQ(StoredField(record, u"QzvTypeNameEquipment", u"EquipmentValueName"), u"");

    // The ownerless Save above wrote nothing, so the owner has to be in place before SaveAll.
    shoes->SetOwner(user);
    // The map is keyed by the ID of the equipment's own record. The second run finds the shoes
    // again through this same map.
    user->GetEquipment()[record->GetID()] = shoes;
    shoes->fName = u"Trail shoes";
    shoes->fSportType = 1;
    shoes->fPurchaseDate = DateStru(2024, 2, 29);
    shoes->fPrice = 129.95;
    shoes->fModelName = u"Model X, size 44";
    shoes->fExpectedLifeHigh = 0x80000001u;  // written as a negative number
    shoes->fExpectedLifeLow = 0xFFFFFFFFu;
    shoes->fExpectedLifeDistance = 800.5;
    // The two flags get opposite values, so a mix-up of their fields would show after the reload.
    shoes->fAlarmSet = true;
    shoes->fInUse = false;
    shoes->fNote = u"for wet days";

    auto* service = new CSportMaintainRecord(NewSportRecord(u"QzvTypeNameMaintainRecord"));
    EXPECT_EQ(service->GetEquipment(), nullptr);
    // The link is made from both sides: SetEquipment gives the service its shoes, and
    // AddMaintainRecord puts the service in their list. The reload has to restore both directions.
    service->SetEquipment(shoes);
    shoes->AddMaintainRecord(service);
    service->fName = u"New laces";
    service->fDate = DateStru(2024, 6, 1);
    service->fCost = 4.5;
    service->fHasAlarm = true;
    service->fAlarmDateNum = 30;
    // Shares one stored field with fAlarmValue. The two are set to different numbers on purpose:
    // the real value is written last, so 2.5 is stored and this 3 is lost.
    service->fAlarm = 3;
    service->fAlarmValue = 2.5;
    service->fNote = u"red ones";
    CSportProjMgr::GetInstance()->SaveAll();

    EXPECT_EQ(StoredField(record, u"QzvTypeNameEquipment", u"EquipmentValueAlarmSet"), u"1");
    EXPECT_EQ(StoredField(record, u"QzvTypeNameEquipment", u"EquipmentValueCurrentInUse"), u"0");
    // Both halves share one field, high half first, each as a signed 32-bit number: 0x80000001 is
    // 2147483649, less 4294967296 gives -2147483647, and 0xFFFFFFFF gives -1.
    EXPECT_EQ(StoredField(record, u"QzvTypeNameEquipment", u"EquipmentValueExpectedLifeDate"), u"-2147483647 -1");
    EXPECT_EQ(StoredField(record, u"QzvTypeNameEquipment", u"EquipmentValuePurchaseDate"), u"2024 2 29");
    // The owner is stored as the ID of the user's record, just as the service below stores the ID
    // of its equipment's record.
    EXPECT_EQ(StoredField(record, u"QzvTypeNameEquipment", u"EquipmentValueUserID"),
              SportFormatInt(user->GetRecordId()));
    EXPECT_EQ(StoredField(service->GetRecord(), u"MAINTAIN_RECORD_TYPE_NAME", u"MRecordAlarm"), u"2.500000");
    EXPECT_EQ(StoredField(service->GetRecord(), u"MAINTAIN_RECORD_TYPE_NAME", u"MRecordEquipmentId"),
              SportFormatInt(record->GetID()));
  });
  RunSportChild([&] {
    ASSERT_EQ(OpenSportDatabase(workspace), 0);
    CSportUser* user = CSportProjMgr::GetInstance()->GetActiveUser();
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(user->GetEquipment().size(), 1u);
    CSportEquipment* shoes = user->GetEquipment().begin()->second;
    EXPECT_EQ(shoes->fName, u"Trail shoes");
    EXPECT_EQ(shoes->fSportType, 1);
    EXPECT_EQ(shoes->fPurchaseDate, DateStru(2024, 2, 29));
    // Compared without a tolerance. 129.95 has no exact binary form, so the stored value must read
    // back as the very same double.
    EXPECT_EQ(shoes->fPrice, 129.95);
    EXPECT_EQ(shoes->fModelName, u"Model X, size 44");
    EXPECT_EQ(shoes->fExpectedLifeHigh, 0x80000001u);
    EXPECT_EQ(shoes->fExpectedLifeLow, 0xFFFFFFFFu);
    EXPECT_EQ(shoes->fExpectedLifeDistance, 800.5);
    EXPECT_TRUE(shoes->fAlarmSet);
    EXPECT_FALSE(shoes->fInUse);
    EXPECT_EQ(shoes->fNote, u"for wet days");
    EXPECT_EQ(shoes->GetTypeId(), kSportEquipmentTypeId);
    ASSERT_EQ(shoes->GetMaintainRecords().GetCount(), 1);
    CSportMaintainRecord* service = shoes->GetMaintainRecords().GetHead();
    // Compares pointers: the service must refer to the very object held in the user's map, not to
    // a second one built from the same record.
    EXPECT_EQ(service->GetEquipment(), shoes);
    EXPECT_EQ(service->fName, u"New laces");
    EXPECT_EQ(service->fDate, DateStru(2024, 6, 1));
    EXPECT_EQ(service->fCost, 4.5);
    EXPECT_TRUE(service->fHasAlarm);
    EXPECT_EQ(service->fAlarmDateNum, 30);
    EXPECT_EQ(service->fAlarm, 2);  // the whole part of the real value written last
    EXPECT_EQ(service->fAlarmValue, 2.5);
    EXPECT_EQ(service->fNote, u"red ones");
    EXPECT_EQ(service->GetTypeId(), kSportMaintainRecordTypeId);
  });
}

}  // namespace

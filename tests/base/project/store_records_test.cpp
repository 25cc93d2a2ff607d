// Records in the store: writes of setters, ids handed out and reused, lookups beyond the first 10240
// ids, the registry of open stores.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <vector>

#include "base/project/qzvObjTable.h"
#include "base/project/qzvProjDB.h"
#include "base/project/qzvProjStore.h"
#include "base/project/qzvSQLite.h"
#include "tests/base/project/store_fixture.h"

using vztest::RawDb;

namespace {

// SQLite counts changed rows per connection from its opening, so the number has to come from the
// store's own connection. The difference between two calls tells how many rows were written
// between them.
int Changes(qzvProjStore_C& store) {
  return sqlite3_total_changes(store.GetDatabase()->GetConnection()->GetHandle());
}

// The time is the only value that varies; the tests use it as a mark to recognise a record after
// lookups and reopening.
qzvGPSLog_C* NewLog(qzvProjStore_C& store, int time) {
  return store.CreateGPSLog(kqzvGPSLog, time, 0, 0, 0, 0, 0);
}

}  // namespace

TEST(StoreRecords, SetterWritesOnlyAChange) {
  auto path = vztest::NewDbPath();
  qzvProjStore_C store;
  ASSERT_TRUE(vztest::OpenStore(store, path));
  auto* wp = store.CreateWayPoint(kqzvWP, nullptr, utPoint_S(1, 2), utGeoPoint_S(8, 47, 500), nullptr, nullptr,
                                  nullptr, 3, 0, 0, 0, 0, 0, 0);
  auto* vp = store.CreateVP(kqzvVP, u"vp", nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  auto* poi = store.CreatePOI(kqzvPOI, u"Hut", utPoint_S(1, 1), utGeoPoint_S(), nullptr, nullptr, 0);
  ASSERT_TRUE(wp && vp && poi);
  // Gives the view point its POI before the count is taken, so the same call further down is a
  // repeat that must write nothing.
  vp->SetPOIID(poi->fID, true, false);

  // Taken after all the creating, so only the setters below are counted. Each of them passes the
  // value the record already holds.
  int before = Changes(store);
  wp->SetOrder(3, true);
  wp->SetPos(utPoint_S(1, 2), true);
  wp->SetGeoPos(utGeoPoint_S(8, 47, 500), true);
  poi->SetName(u"Hut", true);  // an equal text not yet pooled is the same pooled text
  vp->SetPOIID(poi->fID, true, false);
  EXPECT_EQ(Changes(store), before);

  wp->SetGeoPos(utGeoPoint_S(8, 47, 501), true);
  EXPECT_EQ(Changes(store), before + 1) << "a point setter saves once";
  // Changes the order in memory only. No later call saves this waypoint and Close does not write
  // it either, so the file still holds 3 at the end.
  wp->SetOrder(4, false);
  EXPECT_EQ(Changes(store), before + 1) << "no save without the flag";

  // The last flag makes the waypoint replace the POI link: fPOIID becomes 0 and fWPID is set, and
  // both go out in one write.
  vp->SetWPID(wp->fID, true, true);
  EXPECT_EQ(Changes(store), before + 2);
  EXPECT_EQ(vp->fPOIID, 0);
  EXPECT_EQ(vp->fWPID, wp->fID);
  store.Close();

  RawDb db(path);
  EXPECT_EQ(db.One("SELECT fPOIID, fWPID FROM VP"), "0|1");
  EXPECT_EQ(db.One("SELECT fAltitude, fOrder FROM WP"), "501.0|3");
}

TEST(StoreRecords, DeletedIdsAreReusedLastFirstAndHighestFirstAfterReopen) {
  auto path = vztest::NewDbPath();
  {
    qzvProjStore_C store;
    ASSERT_TRUE(vztest::OpenStore(store, path));
    for (int i = 1; i <= 5; ++i) ASSERT_EQ(NewLog(store, i)->fID, i);
    qzvObj_C* three = store.FindObject(kqzvGPSLog, 3);
    ASSERT_TRUE(store.DeleteObject(three, false));
    EXPECT_EQ(store.FindObject(kqzvGPSLog, 3), three) << "a deleted record keeps its place";
    EXPECT_EQ(three->fZero, 1);
    // GetNext steps over the deleted record, from 2 to 4, although FindObject still returns it.
    EXPECT_EQ(store.GetNext(store.FindObject(kqzvGPSLog, 2))->fID, 4);
    utList_C<qzvObj_C*> list;
    EXPECT_EQ(store.ListByType(kqzvGPSLog, list), 4);

    // The new record takes over the memory of the deleted one, so a pointer kept from before the
    // deletion now shows the new record.
    auto* again = NewLog(store, 33);
    EXPECT_EQ(again, three);
    EXPECT_EQ(again->fID, 3);
    EXPECT_EQ(again->fZero, 0);

    // Deleting 2 and then 4 hands out 4 first and 2 second. Once no freed id is left, the next
    // record gets a new one, 6.
    store.DeleteObject(store.FindObject(kqzvGPSLog, 2), false);
    store.DeleteObject(store.FindObject(kqzvGPSLog, 4), false);
    EXPECT_EQ(NewLog(store, 44)->fID, 4);
    EXPECT_EQ(NewLog(store, 22)->fID, 2);
    EXPECT_EQ(NewLog(store, 6)->fID, 6);

    // The deletion order 1, 5, 3 differs from the id order, so the reuse after reopening can show
    // which of the two counts.
    store.DeleteObject(store.FindObject(kqzvGPSLog, 1), false);
    store.DeleteObject(store.FindObject(kqzvGPSLog, 5), false);
    store.DeleteObject(store.FindObject(kqzvGPSLog, 3), false);
    EXPECT_EQ(store.GetFirst(kqzvGPSLog)->fID, 2);
    // Closed without a save: the record writes and the summary still reach the file.
  }
  {
    RawDb db(path);
    // Deleted rows stay in the file with fZero 1 and their time reset to 0; the live rows keep
    // theirs.
    EXPECT_EQ(db.Rows("SELECT fID, fZero, fGPSTime1 FROM GPSLog"),
              (std::vector<std::string>{"1|1|0", "2|0|22", "3|1|0", "4|0|44", "5|1|0", "6|0|6"}));
    // fObjNo counts all rows, deleted ones included: 6, of which 3 are free.
    EXPECT_EQ(db.One("SELECT fObjNo, fObjFreeNo FROM QzvBaseLib WHERE fUserType=17"), "6|3");
  }
  qzvProjStore_C store;
  ASSERT_TRUE(vztest::OpenStore(store, path));
  EXPECT_EQ(store.FindObject(kqzvGPSLog, 3)->fZero, 1);
  // In the same session the next id would have been 3, the last one deleted. After reopening, the
  // freed ids come highest first, 5, 3, 1, and then the new id 7.
  EXPECT_EQ(NewLog(store, 0)->fID, 5);
  EXPECT_EQ(NewLog(store, 0)->fID, 3);
  EXPECT_EQ(NewLog(store, 0)->fID, 1);
  EXPECT_EQ(NewLog(store, 0)->fID, 7);
}

TEST(StoreRecords, ADeletedRecordIsNotDeletedTwice) {
  auto path = vztest::NewDbPath();
  qzvProjStore_C store;
  ASSERT_TRUE(vztest::OpenStore(store, path));
  for (int i = 1; i <= 3; ++i) NewLog(store, i);
  qzvObj_C* two = store.FindObject(kqzvGPSLog, 2);
  EXPECT_TRUE(store.DeleteObject(two, false));
  EXPECT_FALSE(store.DeleteObject(two, false));
  EXPECT_FALSE(store.UpdateObject(two)) << "a deleted record's fID is a link, not its id";
  // If the refused second deletion had still freed the record again, both calls would return the
  // same one. Instead the first takes id 2 and the second the new id 4.
  qzvObj_C* a = NewLog(store, 10);
  qzvObj_C* b = NewLog(store, 11);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->fID, 2);
  EXPECT_EQ(b->fID, 4);
}

TEST(StoreRecords, FindsRecordsBeyondTenThousandIds) {
  auto path = vztest::NewDbPath();
  constexpr int kCount = 10300;
  {
    qzvProjStore_C store;
    ASSERT_TRUE(vztest::OpenStore(store, path));
    for (int i = 1; i <= kCount; ++i) ASSERT_NE(NewLog(store, i), nullptr);
    // Picks ids on both sides of 10240, so deleting and reusing are tried in both ranges. Since 1
    // and 9 are deleted last, 9 and then 1 are the first to be reused.
    for (int id : {10241, 10250, 1, 9})
      ASSERT_TRUE(store.DeleteObject(store.FindObject(kqzvGPSLog, id), false));
    for (int id : {1, 10240, 10241, 10242, 10250, kCount}) {
      qzvObj_C* record = store.FindObject(kqzvGPSLog, id);
      ASSERT_NE(record, nullptr) << id;
      // Each log was created with its id as its time, so a lookup that lands on the wrong record
      // shows up at once. A deleted record has time 0.
      EXPECT_EQ(static_cast<qzvGPSLog_C*>(record)->fGPSTime1, record->fZero ? 0 : id) << id;
    }
    EXPECT_EQ(NewLog(store, 9)->fID, 9);
    EXPECT_EQ(NewLog(store, 1)->fID, 1);
    ASSERT_TRUE(store.Save());
  }
  qzvProjStore_C store;
  ASSERT_TRUE(vztest::OpenStore(store, path));
  EXPECT_EQ(store.FindObject(kqzvGPSLog, kCount + 1), nullptr);
  EXPECT_EQ(static_cast<qzvGPSLog_C*>(store.FindObject(kqzvGPSLog, 10299))->fGPSTime1, 10299);
  // The two ids still free come back highest first, 10250 and then 10241; after them the store
  // grows to 10301.
  EXPECT_EQ(NewLog(store, 0)->fID, 10250);
  EXPECT_EQ(NewLog(store, 0)->fID, 10241);
  EXPECT_EQ(NewLog(store, 0)->fID, kCount + 1);
}

TEST(StoreRecords, IndexGrowsInStepsOf256) {
  // The constructor goes to the next multiple of 256 strictly above the number: 300 gives 512, 0
  // gives 256 and 256 gives 512.
  qzvObjIndex_C index(300);
  EXPECT_EQ(index.GetCapacity(), 512u);
  qzvObj_C record{};
  ASSERT_TRUE(index.Insert(&record, 511));
  EXPECT_EQ(index.GetCapacity(), 512u);
  // Position 512 still fits a capacity of 512; 513 is the first to need another step. A far
  // position grows the index in one go to the smallest multiple that holds it: 5000 gives 20 * 256
  // = 5120.
  ASSERT_TRUE(index.Insert(&record, 512));
  EXPECT_EQ(index.GetCapacity(), 512u);
  ASSERT_TRUE(index.Insert(&record, 513));
  EXPECT_EQ(index.GetCapacity(), 768u);
  ASSERT_TRUE(index.Insert(&record, 5000));
  EXPECT_EQ(index.GetCapacity(), 5120u);
  EXPECT_EQ(qzvObjIndex_C(0).GetCapacity(), 256u);
  EXPECT_EQ(qzvObjIndex_C(256).GetCapacity(), 512u);
}

TEST(StoreRecords, RegistryHoldsAtMost253Stores) {
  auto path = vztest::NewDbPath();
  {
    // Creates the file first, so all the stores below open an existing one.
    qzvProjStore_C first;
    ASSERT_TRUE(vztest::OpenStore(first, path));
  }
  // Held by pointer so that each store keeps its address while the vector grows; FromSlot is
  // compared with these addresses.
  std::vector<std::unique_ptr<qzvProjStore_C>> stores;
  for (int i = 1; i <= 253; ++i) {
    stores.push_back(std::make_unique<qzvProjStore_C>());
    ASSERT_TRUE(vztest::OpenStore(*stores.back(), path)) << i;
    EXPECT_EQ(stores.back()->GetSlot(), i);
    EXPECT_EQ(qzvProjStore_C::FromSlot(static_cast<std::uint8_t>(i)), stores.back().get());
  }
  // The 254th store finds no slot and fails to open. It keeps slot 0, which stands for no store.
  qzvProjStore_C refused;
  EXPECT_FALSE(vztest::OpenStore(refused, path));
  EXPECT_EQ(refused.GetSlot(), 0);
  EXPECT_EQ(qzvProjStore_C::FromSlot(0), nullptr);
  EXPECT_EQ(qzvProjStore_C::FromSlot(255), nullptr);

  // Index 99 holds slot 100, as slots start at 1. Closing frees it, and the next store to open
  // takes it.
  stores[99]->Close();
  EXPECT_EQ(qzvProjStore_C::FromSlot(100), nullptr);
  qzvProjStore_C late;
  ASSERT_TRUE(vztest::OpenStore(late, path));
  EXPECT_EQ(late.GetSlot(), 100);
}

TEST(StoreRecords, RecordFindsItsStoreOnlyWhileItIsOpen) {
  auto path = vztest::NewDbPath();
  qzvProjStore_C store;
  ASSERT_TRUE(vztest::OpenStore(store, path));
  qzvType_C* type = store.CreateType(kqzvTypeD, u"t", nullptr, nullptr, 0);
  EXPECT_EQ(type->GetStore(), &store);
  const int count = store.GetDatabase()->GetTable(kqzvPropInt)->GetCount();
  // A property without an owner is refused, and the unchanged count of the table shows that no
  // record was left behind.
  EXPECT_EQ(store.CreatePropInt(kqzvPropInt, nullptr, u"n", 1, 0), nullptr);
  EXPECT_EQ(store.GetDatabase()->GetTable(kqzvPropInt)->GetCount(), count);
  qzvPropInt_C* prop = store.CreatePropInt(kqzvPropInt, type, u"n", 1, 0);
  EXPECT_EQ(store.FindProp(kqzvPropInt, type, u"n"), prop);
  EXPECT_EQ(store.FindPropByQuery(kqzvPropInt, type, u"n"), prop);
  EXPECT_EQ(store.FindPropByQuery(kqzvPropInt, type, u"m"), nullptr);
  // Asking for a property under a type that holds no properties gives null.
  EXPECT_EQ(store.FindPropByQuery(kqzvPOI, type, u"n"), nullptr);
  EXPECT_EQ(store.Intern(nullptr), nullptr);
  EXPECT_NE(store.Intern(u""), nullptr);
  store.Close();
  // The type with id 1 existed until Close; a closed store finds no records and refuses to save.
  EXPECT_EQ(store.FindObject(kqzvTypeD, 1), nullptr);
  EXPECT_FALSE(store.Save());
}

// Failed writes and killed writers: the file always opens again, whole and at a committed state.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "base/project/qzvObjTable.h"
#include "base/project/qzvProjDB.h"
#include "base/project/qzvProjStore.h"
#include "base/project/qzvSQLite.h"
#include "tests/base/project/store_fixture.h"

using vztest::RawDb;

namespace {

// Runs on the store's own connection, because a page limit holds for one connection only and a
// ROLLBACK must hit the transaction the store has open. The result is kept first, so that the
// statement is finalized after a failure too.
bool RunSql(qzvProjStore_C& store, const char16_t* sql) {
  qzvSQLite_C* connection = store.GetDatabase()->GetConnection();
  bool ok = connection->Execute(1, sql);
  connection->Finalize();
  return ok;
}

// Makes a POI without type or map, so a null result comes from the write itself and not from a
// related record.
qzvPOI_C* NewPoi(qzvProjStore_C& store, const char16_t* name = u"poi") {
  return store.CreatePOI(kqzvPOI, name, utPoint_S(1, 2), utGeoPoint_S(8, 47, 0), nullptr, nullptr, 0);
}

}  // namespace

// The summary says that one POI exists, so the store gives the next one id 2, which the stray row
// already holds as primary key.
TEST(StoreFailure, ClashingRowGivesNullAndItsIdBack) {
  auto path = vztest::NewDbPath();
  {
    qzvProjStore_C store;
    ASSERT_TRUE(vztest::OpenStore(store, path));
    // There is no Save here: the count of 1 seen by the next store shows that leaving the scope
    // kept the record.
    ASSERT_NE(NewPoi(store), nullptr);
  }
  RawDb(path).Exec("INSERT INTO POI (fID, fZero, fName) VALUES (2, 0, 'stray');");
  {
    qzvProjStore_C store;
    ASSERT_TRUE(vztest::OpenStore(store, path));
    EXPECT_EQ(NewPoi(store), nullptr);
    // The failed creation changes neither the count nor the lookup, although a raw row with id 2
    // is in the table.
    EXPECT_EQ(store.GetDatabase()->GetTable(kqzvPOI)->GetCount(), 1);
    EXPECT_EQ(store.FindObject(kqzvPOI, 2), nullptr);
    EXPECT_NE(store.CreateGPSLog(kqzvGPSLog, 1, 2, 3, 4, 5, 6), nullptr) << "a clash leaves the transaction";
    EXPECT_TRUE(store.Save());
  }
  RawDb db(path);
  EXPECT_EQ(db.One("SELECT fObjNo FROM QzvBaseLib WHERE fUserType=9"), "1");
  // With the stray row gone, the next POI takes id 2: the failed attempt has not used the number
  // up.
  db.Exec("DELETE FROM POI WHERE fID=2;");
  qzvProjStore_C store;
  ASSERT_TRUE(vztest::OpenStore(store, path));
  EXPECT_EQ(NewPoi(store)->fID, 2);
  EXPECT_NE(store.FindObject(kqzvGPSLog, 1), nullptr);
}

TEST(StoreFailure, FullDatabaseKeepsTheFileOpenable) {
  auto path = vztest::NewDbPath();
  qzvProjStore_C store;
  ASSERT_TRUE(vztest::OpenStore(store, path));
  ASSERT_NE(NewPoi(store), nullptr);
  ASSERT_TRUE(store.Save());
  // Read after the Save, since a second connection sees committed pages only. The temporary
  // connection closes at the end of this statement.
  const int pages = std::stoi(RawDb(path).One("PRAGMA page_count;"));
  // Leaves room for two more pages, so the file fills up after a few long records.
  ASSERT_TRUE(RunSql(store, (u"PRAGMA max_page_count = " + vztest::U16(std::to_string(pages + 2))).c_str()));

  // SQLite does not enforce the 128 of VARCHAR(128). In a UTF-16 database the name takes 800
  // bytes, so 200 records would need about 160,000.
  const std::u16string longName(400, u'x');
  // Starts at 1 for the POI that is already saved.
  int created = 1;
  bool failed = false;
  for (int i = 0; i < 200 && !failed; ++i) {
    if (NewPoi(store, longName.c_str())) ++created;
    else failed = true;
  }
  ASSERT_TRUE(failed);
  // Both outcomes are allowed: if Save succeeds, every record created so far must be there; if
  // SQLite has dropped the transaction, only the first one remains. With nine long names stored,
  // that means 10 or 1.
  const int committed = store.Save() ? created : 1;
  store.Close();

  RawDb db(path);
  EXPECT_EQ(db.One("PRAGMA integrity_check;"), "ok");
  qzvProjStore_C again;
  ASSERT_TRUE(vztest::OpenStore(again, path));
  utList_C<qzvObj_C*> list;
  EXPECT_EQ(again.ListByType(kqzvPOI, list), committed);
}

TEST(StoreFailure, DroppedTransactionRefusesWritesAndSave) {
  auto path = vztest::NewDbPath();
  qzvProjStore_C store;
  ASSERT_TRUE(vztest::OpenStore(store, path));
  ASSERT_NE(NewPoi(store), nullptr);
  ASSERT_TRUE(store.Save());
  // This second POI belongs to the transaction that is about to vanish, so its object stays in
  // memory while its row is lost.
  qzvPOI_C* kept = NewPoi(store);
  ASSERT_NE(kept, nullptr);
  // What SQLite does by itself after some failed writes: the whole transaction is gone.
  ASSERT_TRUE(RunSql(store, u"ROLLBACK;"));
  EXPECT_EQ(NewPoi(store), nullptr);
  kept->SetName(u"changed", true);
  // POI 1 is still found in memory, so the refusal concerns the deletion and not the lookup.
  EXPECT_FALSE(store.DeleteObject(store.FindObject(kqzvPOI, 1), false));
  EXPECT_FALSE(store.Save());
  store.Close();

  RawDb db(path);
  // One row with its old name proves three things: the second POI is gone, the rename wrote
  // nothing and the deletion did not happen.
  EXPECT_EQ(db.Rows("SELECT fID, fZero, fName FROM POI"), std::vector<std::string>{"1|0|poi"});
  EXPECT_EQ(db.One("SELECT fObjNo FROM QzvBaseLib WHERE fUserType=9"), "1");
  qzvProjStore_C again;
  EXPECT_TRUE(vztest::OpenStore(again, path));
}

// A writer that creates records in batches of kBatch and saves after each batch, until it is killed.
TEST(StoreFailure, KilledWriterLeavesACommittedFile) {
  // The batch size is the measure of a whole commit: any count that is not a multiple of 40 would
  // mean that part of a batch got through.
  constexpr int kBatch = 40;
  auto path = vztest::NewDbPath();
  {
    // Creates the file and closes it before the first fork, because an open SQLite connection must
    // not be carried into a child process.
    qzvProjStore_C store;
    ASSERT_TRUE(vztest::OpenStore(store, path));
  }
  int lastCount = 0;
  // The wait before the kill differs by round, so that it lands at different moments: 3000
  // microseconds in round 0, 58433 in round 7, 6352 in round 8.
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child leaves through _exit only, so it never runs the test framework's exit code or
      // flushes buffers copied from the parent. Codes 3, 4 and 5 stand for a failed open, create
      // and save.
      qzvProjStore_C store;
      if (!vztest::OpenStore(store, path)) ::_exit(3);
      for (;;) {
        for (int i = 0; i < kBatch; ++i) {
          // The count plus one is the id the new log will get, and the fields are derived from it
          // so that the parent can check a row from its id alone.
          const int next = store.GetDatabase()->GetTable(kqzvGPSLog)->GetCount() + 1;
          qzvGPSLog_C* log = store.CreateGPSLog(kqzvGPSLog, next, -next, next * 0.5, 0, 0, 0);
          if (!log || !store.CreateWayPoint(kqzvWP, nullptr, utPoint_S(next, next), utGeoPoint_S(), nullptr,
                                            nullptr, log, next, 0, 0, 0, 0, 0, 0))
            ::_exit(4);
        }
        if (!store.Save()) ::_exit(5);
      }
    }
    ::usleep(3000 + (round * 7919) % 60000);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << WEXITSTATUS(status);

    {
      // The raw connection is closed again before the store opens the file.
      RawDb db(path);
      ASSERT_EQ(db.One("PRAGMA integrity_check;"), "ok") << round;
    }
    qzvProjStore_C store;
    ASSERT_TRUE(vztest::OpenStore(store, path)) << round;
    const int count = store.GetDatabase()->GetTable(kqzvGPSLog)->GetCount();
    EXPECT_EQ(count % kBatch, 0) << round;
    // Every round continues the same file, so the count may stay equal if no save was reached, but
    // must never fall below what was saved earlier.
    EXPECT_GE(count, lastCount) << round;
    EXPECT_EQ(store.GetDatabase()->GetTable(kqzvWP)->GetCount(), count) << round;
    // Samples ids 1, 8, 15 and so on; each way point must refer to the log with its own id.
    for (int id = 1; id <= count; id += 7) {
      auto* log = static_cast<qzvGPSLog_C*>(store.FindObject(kqzvGPSLog, id));
      auto* wp = static_cast<qzvWayPoint_C*>(store.FindObject(kqzvWP, id));
      ASSERT_TRUE(log && wp) << id;
      EXPECT_EQ(log->fGPSTime2, -id);
      EXPECT_EQ(wp->fGPSLogID, id);
    }
    lastCount = count;
  }
  // Without this the test could pass on an empty file, as 0 is also a multiple of 40.
  EXPECT_GT(lastCount, 0) << "no writer ever reached a save";
}

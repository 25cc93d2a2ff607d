#pragma once
// qzvProjStore_C: the in-memory object store of one open project. It owns the records of every
// object type, hands out new records and reuses deleted ones, finds, lists and queries them, and
// writes every change through its persistence object to the project's SQLite file at once. All
// writes between two saves form one transaction; Save (or Close) commits it.
//
// A process-wide registry gives each open store a one-byte slot, which every record carries so that
// it can find its store. At most 253 stores are open at once; a store the registry refuses fails
// its open.
#include <cstdint>
#include <map>
#include <memory>

#include "base/project/qzvObj.h"
#include "base/utGeo.h"
#include "base/utList.h"
#include "base/utStr.h"

class qzvProjDB_C;
class qzvObjTable_C;
class qzvLinkIndex_C;
class qzvProjDoc_C;
class qzvValIndex_C;
class utStrPool_C;

// The registry of open stores: slots 1..253 are given out, 0 and 255 never.
class qzvProjRegistry_C {
 public:
  static qzvProjRegistry_C& Get();
  // The slot given to the store; 0 when refused.
  std::uint8_t Register(qzvProjStore_C* store);
  void Unregister(std::uint8_t slot);
  qzvProjStore_C* Lookup(std::uint8_t slot) const;
  int GetCount() const { return fCount; }

 private:
  std::uint8_t fNextFree = 1;
  std::uint8_t fCount = 0;
  qzvProjStore_C* fSlots[255] = {};
};

// Called for each record a store marks deleted (before its slot can be handed out again) and for each
// open store that is about to close (while its records still exist). Code that keeps record pointers
// beyond one call forgets them here; null when nobody listens.
extern void (*gqzvRecordDeletedHook)(qzvObj_C* record);
extern void (*gqzvStoreClosingHook)(qzvProjStore_C* store);

class qzvProjStore_C {
 public:
  qzvProjStore_C();
  ~qzvProjStore_C();
  qzvProjStore_C(const qzvProjStore_C&) = delete;
  qzvProjStore_C& operator=(const qzvProjStore_C&) = delete;

  static constexpr std::uint8_t kClosed = 0;
  static constexpr std::uint8_t kOpen = 1;
  static constexpr std::uint8_t kFailed = 2;

  // Opens the store on the database file with the type table (kqzvTypeDefs for a project). A failed
  // open leaves the file as it was (a file it created is removed) and the state kFailed.
  bool Open(const qzvTypeDef_S* typeTable, const char16_t* path, qzvProjDoc_C* owner);
  // Commits the open transaction and frees every record; record pointers held elsewhere go stale.
  void Close();
  // Commits, then rewrites the summary of the file under full synchronous writes.
  bool Save();

  static qzvProjStore_C* FromSlot(std::uint8_t slot);
  std::uint8_t GetSlot() const { return fSlot; }
  std::uint8_t GetState() const { return fState; }
  const char16_t* GetPath() const { return fPath; }
  qzvProjDoc_C* GetOwner() const { return fOwner; }
  qzvProjDB_C* GetDatabase() const { return fDB.get(); }
  // The pooled copy of a text; null stays null (stored as SQL NULL), "" is the pool's empty text.
  const char16_t* Intern(const char16_t* text);
  const char16_t* GetLastError() const { return fError.GetBuffer(); }
  void SetLastError(const char16_t* text) { fError.Assign(text); }
  const char16_t* GetTypeName(int typeId) const;
  int GetKind(int typeId) const;

  // Records. Everything below returns null, 0 or false unless the store is open.
  // The records of a type, for a walk over many of them; null for an unknown type.
  const qzvObjTable_C* GetOpenTable(int typeId) const;
  qzvObj_C* FindObject(int typeId, std::int32_t id) const;
  qzvObj_C* GetFirst(int typeId) const;
  qzvObj_C* GetNext(const qzvObj_C* record) const;
  int ListByType(int typeId, utList_C<qzvObj_C*>& list);
  int ListByRelated(utList_C<qzvObj_C*>& list, int typeId, int relatedType1, std::int32_t relatedId1,
                    int relatedType2 = 0, std::int32_t relatedId2 = 0);
  // The live links of the link table from the start object, in id order, through an index by start
  // built on first use and kept by every create, write and delete; a 0 end type leaves the end out.
  int ListLinks(utList_C<qzvObj_C*>& list, int linkType, int startType, std::int32_t startId, int endType,
                std::int32_t endId);
  // In every query a 0 or null filter is left out; a rectangle or box filters only when it has area,
  // ranges include both ends and a name part selects the names that contain it.
  int QueryPOIs(utList_C<qzvObj_C*>& list, int typeId, const utRect_S* rect, const utGeoBox_S* box,
                std::int32_t mapId, const char16_t* namePart);
  int QueryCPs(utList_C<qzvObj_C*>& list, int typeId, const utRect_S* rect, const utGeoBox_S* box,
               std::int32_t mapId, const char16_t* namePart);
  // The order range filters only when orderFrom is not 0 and orderTo is not negative.
  int QueryWayPoints(utList_C<qzvObj_C*>& list, int typeId, std::int32_t lineId, std::int32_t mapId,
                     const utRect_S* rect, const utGeoBox_S* box, std::int32_t orderFrom,
                     std::int32_t orderTo);
  int QueryLines(utList_C<qzvObj_C*>& list, int typeId, std::int32_t parentId, std::int32_t vpId,
                 bool groupsOnly, std::int32_t mapId, const char16_t* namePart);
  int QueryVPs(utList_C<qzvObj_C*>& list, int typeId, std::int32_t lineId, std::int32_t poiId,
               std::int32_t wpId, const char16_t* namePart);
  // Filters: 1 only maps with the mark 0, 2 only those with 1, anything else all.
  int QueryMaps(utList_C<qzvObj_C*>& list, int typeId, int globalFilter, int calibrationFilter,
                const char16_t* namePart, std::int32_t parentId);
  // The live value record of lowest id from the start object to the definition, through an index on
  // (start type, start id, end id) built on first use and kept by every create, write and delete.
  qzvVal_C* FindVal(int startType, std::int32_t startId, std::int32_t endId);
  qzvProp_C* FindProp(int typeId, const qzvObj_C* owner, const char16_t* name);
  qzvProp_C* FindPropByQuery(int typeId, const qzvObj_C* owner, const char16_t* name);

  qzvObj_C* NewRecord(int typeId, bool* reused);
  bool InsertObject(qzvObj_C* record);
  // Writes a live record's row (a deleted record's fID is not its id: it writes nothing).
  bool UpdateObject(qzvObj_C* record);
  // Marks the record deleted and clears its fields; with noWrite nothing is written. A record
  // already deleted is left alone (false).
  bool DeleteObject(qzvObj_C* record, bool noWrite);

  // Creators: each takes the object type id first and returns the new record, or null. Texts are
  // interned; a record argument stands for its id, a null record leaves the field 0.
  qzvType_C* CreateType(int typeId, const char16_t* name, const char16_t* icon, const qzvType_C* parent,
                        std::uint8_t flag);
  qzvTagD_C* CreateTagD(int typeId, const char16_t* name, const char16_t* description, std::uint8_t fileKind,
                        const char16_t* userText);
  // With an owner the definition joins the owner's chain after `previous` (or heads it).
  qzvValD_C* CreateValD(int typeId, const char16_t* name, qzvType_C* owner, std::uint8_t valueType,
                        qzvValD_C* previous, std::uint8_t flag);
  qzvTag_C* CreateLink(int typeId, const qzvObj_C* start, const qzvObj_C* end);
  qzvVal_C* CreateVal(int typeId, const qzvObj_C* start, const qzvValD_C* end, const char16_t* value);
  qzvCP_C* CreateCP(int typeId, const char16_t* name, const qzvMap_C* map, const utPoint_S& pixel,
                    const utGeoPoint_S& geo);
  qzvPOI_C* CreatePOI(int typeId, const char16_t* name, const utPoint_S& position, const utGeoPoint_S& geo,
                      const qzvType_C* type, const qzvMap_C* map, std::uint8_t flag);
  qzvVP_C* CreateVP(int typeId, const char16_t* name, const qzvType_C* type, const qzvLine_C* line,
                    const qzvPOI_C* poi, const qzvWayPoint_C* wayPoint, const qzvVP_C* next, std::int32_t order);
  qzvWayPoint_C* CreateWayPoint(int typeId, const qzvLine_C* line, const utPoint_S& pixel,
                                const utGeoPoint_S& geo, const qzvMap_C* map, const qzvWayPoint_C* next,
                                const qzvGPSLog_C* log, std::int32_t order, double temperature, double mbar,
                                double bpm, double rpm, double mbarAltitude, double rpmSpeed);
  qzvGPSLog_C* CreateGPSLog(int typeId, std::int32_t time1, std::int32_t time2, double speed, double sensorX,
                            double sensorY, double sensorZ);
  qzvVStyle_C* CreateVStyle(int typeId, const char16_t* name, std::uint8_t defineType, std::uint16_t styleType,
                            std::int32_t pattern, std::int32_t width, std::int32_t height, std::uint32_t foreColor,
                            std::uint32_t backColor, std::uint32_t outlineColor, std::int32_t fontSize,
                            const char16_t* fontName, const char16_t* patternName, const char16_t* iconName);
  qzvLine_C* CreateLine(int typeId, const char16_t* name, const qzvType_C* type, const qzvLine_C* parent,
                        const qzvVP_C* vp, const qzvMap_C* map, std::uint8_t group);
  qzvMap_C* CreateMap(int typeId, const char16_t* name, const char16_t* file, const qzvMap_C* parent,
                      std::uint8_t global);
  // Null without an owner.
  qzvPropInt_C* CreatePropInt(int typeId, const qzvObj_C* owner, const char16_t* name, std::int32_t value,
                              std::int32_t userFlag);
  qzvPropDouble_C* CreatePropDouble(int typeId, const qzvObj_C* owner, const char16_t* name, double value,
                                    std::int32_t userFlag);
  qzvPropText_C* CreatePropText(int typeId, const qzvObj_C* owner, const char16_t* name, const char16_t* value,
                                std::int32_t userFlag);

 private:
  bool IsOpen() const { return fState == kOpen; }
  // NewRecord for a creator.
  template <class T>
  T* Take(int typeId, bool* reused);
  // Writes the new record's row; on failure the record is undone and null returned.
  template <class T>
  T* Finish(T* record, bool reused);

  std::uint8_t fState = kClosed;
  std::uint8_t fSlot = 0;
  const char16_t* fPath = nullptr;
  utStr_C fError;
  qzvProjDoc_C* fOwner = nullptr;
  std::unique_ptr<qzvProjDB_C> fDB;
  std::unique_ptr<utStrPool_C> fPool;
  std::unique_ptr<qzvValIndex_C> fValIndex;
  // Per link table, the links by start, built by the first ListLinks of the table.
  std::map<int, std::unique_ptr<qzvLinkIndex_C>> fLinkIndexes;
  void NoteVal(qzvObj_C* record);
  void ForgetVal(qzvObj_C* record);
  void NoteLink(qzvObj_C* record);
  void ForgetLink(qzvObj_C* record);
};

#pragma once
// The open project as the rest of the program sees it: one object store on a database file, the
// project's "GLOBAL" map, the segment lists of its lines and the typed queries. Records and segment
// lists belong to the store and the pool and die with the document.
#include <cstdint>

#include "base/utGeo.h"
#include "base/utList.h"
#include "base/utStr.h"

class qzvProjStore_C;
class qzvObj_C;
class qzvMap_C;
class qzvLine_C;
class qzvPOI_C;
class qzvSegList_C;
struct qzvTypeMask_S;
class utPool_C;

class qzvProjDoc_C {
 public:
  explicit qzvProjDoc_C(void* owner);
  ~qzvProjDoc_C();
  qzvProjDoc_C(const qzvProjDoc_C&) = delete;
  qzvProjDoc_C& operator=(const qzvProjDoc_C&) = delete;

  bool Open(const char16_t* path);
  bool Save();
  qzvObj_C* FindObject(int type, int id) const;
  static int GetObjectType(const qzvObj_C* record);
  static bool IsObjectType(const qzvObj_C* record, int type);

  int ListTypes(utList_C<qzvObj_C*>& list, const qzvObj_C* parentType) const;
  int ListTagDs(utList_C<qzvObj_C*>& list) const;
  int ListFileDs(utList_C<qzvObj_C*>& list, int fileKind) const;
  int ListVStyles(utList_C<qzvObj_C*>& list) const;
  int ListMaps(utList_C<qzvObj_C*>& list, const qzvMap_C* parent, bool calibratedOnly, bool global) const;
  int ListOverlappingMaps(utList_C<qzvObj_C*>& list, const utGeoBox_S& box) const;
  int ListPOIs(utList_C<qzvObj_C*>& list, const qzvMap_C* map, const utGeoBox_S& box) const;
  int ListPOIsInRect(utList_C<qzvObj_C*>& list, const qzvMap_C* map, const utRect_S& rect) const;
  int ListMarkedPOIs(utList_C<qzvObj_C*>& list) const;
  int ListLines(utList_C<qzvObj_C*>& list, const char16_t* nameFilter, bool allLines) const;
  int QueryObjects(utList_C<qzvObj_C*>& list, const qzvMap_C* map, const utGeoBox_S& box,
                   const qzvTypeMask_S& mask, const char16_t* nameFilter, int maxLevel) const;
  int QueryObjectsInRect(utList_C<qzvObj_C*>& list, const qzvMap_C* map, const utRect_S& rect,
                         const qzvTypeMask_S& mask, const char16_t* nameFilter) const;

  bool GetBounds(utGeoBox_S& out);
  void* AllocSegmentBlock();
  void FreeSegmentBlock(void* block);

  qzvProjStore_C* GetStore() const { return fStore; }
  qzvMap_C* GetGlobalMap() const { return fGlobalMap; }
  qzvSegList_C* GetRootSegList() const { return fRootSegList; }
  // Marks the document's bounds stale; they are recomputed on the next request.
  void MarkBoundsStale();
  int GetState() const { return fState; }
  void* GetOwner() const { return fOwner; }

 private:
  void ComputeBounds();

  void* fOwner;
  int fState = 0;
  qzvProjStore_C* fStore = nullptr;
  qzvMap_C* fGlobalMap = nullptr;
  qzvSegList_C* fRootSegList = nullptr;
  utPool_C* fSegPool = nullptr;
};

// Sort comparators over arrays of record pointers: records with a time first, in ascending time.
int CompareLinesByTime(const void* a, const void* b);
int CompareWayPointsByTime(const void* a, const void* b);
int ComparePOIsByTime(const void* a, const void* b);

// The paths of a project kept under a folder: its "doc" folder, its database and its "pic" folder.
// Names are single safe names and a record's folder is relative; anything else leaves every path empty.
class qzvProjPath_C {
 public:
  qzvProjPath_C(const char16_t* folder, const char16_t* name, bool withDoc);
  qzvProjPath_C(const qzvObj_C* namedRecord, const char16_t* name);
  const char16_t* GetDatabasePath() const { return fDatabasePath.GetBuffer(); }
  // The picture folder, or a path in it; the text lives in a per-thread buffer that the next call
  // overwrites. Empty when a part is not a safe name.
  const char16_t* GetPicturePath(const char16_t* subFolder, const char16_t* fileName) const;

 private:
  void Build(const char16_t* folder, bool withDoc);

  utStr_C fName;
  utStr_C fDocFolder;
  utStr_C fDatabasePath;
  utStr_C fPictureFolder;
};

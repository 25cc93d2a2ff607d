#pragma once
// The object records of a project: one common header and the 16 record kinds, the built-in table of
// the 19 object types, the default line colours and the type mask of view queries.
//
// Records are plain data without virtual operations; they live in their store's per-type pools and
// never move while the store is open. Texts are pointers into the owning store's string pool, so two
// texts of one store are equal exactly when the pointers are. A deleted record (fZero 1) keeps the
// id of the next deleted record in its in-memory fID: never write a deleted record's row by fID.
#include <cstdint>
#include <string>

#include "base/utGeo.h"
#include "base/utList.h"

class qzvProjStore_C;
class qzvLine_C;
class qzvMap_C;
class qzvType_C;
class qzvVP_C;
class qzvVStyle_C;
class qzvTag_C;
class qzvTagD_C;
class qzvFileD_C;
class qzvValD_C;
class qzvVal_C;
class qzvPOI_C;
class qzvWayPoint_C;
class utStr_C;
class utWStrBuf_C;

// Object type ids of the built-in type table.
enum qzvObjType_E : std::uint8_t {
  kqzvTypeD = 1,
  kqzvTagD = 2,
  kqzvFileD = 3,
  kqzvValD = 4,
  kqzvNTag = 5,
  kqzvFTag = 6,
  kqzvVal = 7,
  kqzvCP = 8,
  kqzvPOI = 9,
  kqzvWP = 10,
  kqzvLine = 11,
  kqzvMap = 12,
  kqzvPropInt = 13,
  kqzvPropDouble = 14,
  kqzvPropText = 15,
  kqzvVP = 16,
  kqzvGPSLog = 17,
  kqzvVStyle = 18,
  kqzvVSTag = 19,
};
constexpr int kqzvObjTypeCount = 19;

// The header every record begins with.
class qzvObj_C {
 public:
  void* fLink;               // memory only
  std::uint8_t fSlot;        // slot of the owning store in the registry of open stores; 0 = none
  std::uint8_t fUserFlag;    // stored only for type records and value definitions
  std::uint8_t fType;        // object type id 1..19
  std::uint8_t fZero;        // 0 live, 1 deleted
  std::int32_t fID;          // the id; while deleted, the id of the next deleted record of the type

  // The owning store; null once that store has been closed.
  qzvProjStore_C* GetStore() const;
  // Writes the record's row at once; nothing without a store.
  void Save();
  qzvObj_C* SetZero(std::uint8_t zero) {
    fZero = zero;
    return this;
  }

  std::uint8_t GetSlot() const { return fSlot; }
  std::uint8_t GetUserFlag() const { return fUserFlag; }
  std::uint8_t GetType() const { return fType; }
  std::uint8_t GetZero() const { return fZero; }
  std::int32_t GetID() const { return fID; }
  bool IsDeleted() const { return fZero != 0; }
  void SetUserFlag(std::uint8_t flag, bool save) { Change(fUserFlag, flag, save); }

  // Named text properties of any record (qzvFileOps.cpp).
  void SetShowName(const char16_t* text);
  const char16_t* GetShowName() const;
  bool HasShowName() const;
  void SetAppStr(const char16_t* text);
  const char16_t* GetAppStr() const;
  // A null text deletes the annotation.
  void SetAnnotation(const char16_t* text);
  const char16_t* GetAnnotation() const;
  // The in-memory user-data word of a named record; nothing (null) for the other kinds.
  void SetUserData(void* data);
  void* GetUserData() const;

 protected:
  // Stores a changed value and saves when asked; true when the value changed. Doubles compare by
  // value, texts by pointer (after interning in the record's store).
  template <class T>
  bool Change(T& field, T value, bool save) {
    if (field == value) return false;
    field = value;
    if (save) Save();
    return true;
  }
  bool ChangeText(const char16_t*& field, const char16_t* text, bool save);
  // The text as the record's store pools it (null stays null); unchanged without a store.
  const char16_t* Pooled(const char16_t* text) const;
};

// The kinds that start with a name and a memory-only user-data word.
class qzvNamedObj_C : public qzvObj_C {
 public:
  const char16_t* fName;
  void* fUserData;  // memory only: a line's segment list, a photo file's photo object

  const char16_t* GetName() const { return fName; }
  void* GetUserData() const { return fUserData; }
  void SetUserData(void* data) { fUserData = data; }
  void SetName(const char16_t* name, bool save) { ChangeText(fName, name, save); }
};

// Kind 1: a category of POIs or lines. fUserFlag bits 0-6 hold the described object type id, bit 7
// a mark the creator sets on request.
class qzvType_C : public qzvNamedObj_C {
 public:
  const char16_t* fIcon;
  std::int32_t fParentID;
  std::int32_t fValID;
  std::int32_t fOrder;
  std::int32_t fVStyleID;

  const char16_t* GetIcon() const { return fIcon; }
  std::int32_t GetParentID() const { return fParentID; }
  std::int32_t GetValID() const { return fValID; }
  std::int32_t GetOrder() const { return fOrder; }
  std::int32_t GetVStyleID() const { return fVStyleID; }
  void SetIcon(const char16_t* icon, bool save) { ChangeText(fIcon, icon, save); }
  void SetParentID(std::int32_t id, bool save) { Change(fParentID, id, save); }
  void SetValID(std::int32_t id, bool save) { Change(fValID, id, save); }
  void SetOrder(std::int32_t order, bool save) { Change(fOrder, order, save); }
  void SetVStyleID(std::int32_t id, bool save) { Change(fVStyleID, id, save); }

  // Operations (qzvTypeOps.cpp).
  using qzvNamedObj_C::SetName;
  void SetName(const char16_t* name) { SetName(name, true); }
  void SetIcon(const char16_t* icon) { SetIcon(icon, true); }
  void Delete(bool deleteContents);
  void MoveAfter(qzvType_C* sibling);
  // A type that is this one or one of its descendants is refused (false): it would close a cycle.
  bool SetParent(qzvType_C* parent);
  qzvType_C* GetParent() const;
  bool IsHidden() const { return (fUserFlag & 0x80) != 0; }
  int GetDescribedType() const { return fUserFlag & 0x7F; }
  bool HasAncestor(const qzvType_C* type) const;
  bool IsAncestorOf(const qzvType_C* type) const;
  int ListSubTypes(utList_C<qzvObj_C*>& list) const;
  int ListValDs(utList_C<qzvObj_C*>& list, bool withAncestors) const;
  int ListPOIs(utList_C<qzvObj_C*>& list) const;
  int ListLines(utList_C<qzvObj_C*>& list) const;
  int ListVPs(utList_C<qzvObj_C*>& list) const;
};

// Kind 2: a tag definition or, as qzvFileD_C, an attached file.
class qzvTagD_C : public qzvNamedObj_C {
 public:
  std::uint8_t fObjType;  // kind of file (the photo manager uses 5)
  const char16_t* fDescription;
  const char16_t* fUserText;

  std::uint8_t GetObjType() const { return fObjType; }
  const char16_t* GetDescription() const { return fDescription; }
  const char16_t* GetUserText() const { return fUserText; }
  void SetObjType(std::uint8_t type, bool save) { Change(fObjType, type, save); }
  void SetDescription(const char16_t* text, bool save) { ChangeText(fDescription, text, save); }
  void SetUserText(const char16_t* text, bool save) { ChangeText(fUserText, text, save); }

  // Operations (qzvFileOps.cpp). A tag definition and a file record share the record kind; the file
  // operations are those of qzvFileD_C below.
  using qzvNamedObj_C::SetName;
  void SetName(const char16_t* name) { SetName(name, true); }
  bool Delete();
  int ListNTags(utList_C<qzvObj_C*>& list) const;
  int ListPOIs(utList_C<qzvObj_C*>& list) const;
};

// Kind 2 as an attached file (object type 3): its path in fDescription, its title in fUserText.
class qzvFileD_C : public qzvTagD_C {
 public:
  using qzvTagD_C::SetDescription;
  using qzvTagD_C::SetObjType;
  using qzvTagD_C::SetUserText;
  void SetDescription(const char16_t* text) { SetDescription(text, true); }
  void SetUserText(const char16_t* text) { SetUserText(text, true); }
  void SetObjType(std::uint8_t kind) { SetObjType(kind, true); }
  bool Delete();
  void AttachTo(qzvObj_C* object, bool exclusive);
  void DetachFrom(const qzvObj_C* object);
  int ListFTags(utList_C<qzvObj_C*>& list) const;
  int ListPOIs(utList_C<qzvObj_C*>& list) const;
  qzvPOI_C* GetFirstPOI() const;
  std::u16string GetThumbPath(const char16_t* folder) const;
  std::u16string GetPhotoPath(const char16_t* folder) const;
  void SetServicePhoto(const char16_t* id, const char16_t* picture, const char16_t* thumbnail);
  bool GetServicePhoto(const char16_t*& id, const char16_t*& picture, const char16_t*& thumbnail) const;
  void SetFlickrPhoto(const char16_t* id, const char16_t* picture);
  bool GetFlickrPhoto(const char16_t*& id, const char16_t*& picture) const;
  void WriteJson(utStr_C& out, const char16_t* folder, int mode) const;
};

// Kind 3: a value (field) definition of a type; fUserFlag exactly 0x80 marks a hidden field.
class qzvValD_C : public qzvNamedObj_C {
 public:
  std::uint8_t fObjType;  // value type
  std::int32_t fParentID;
  std::int32_t fNextID;
  std::int32_t fPrevID;

  std::uint8_t GetObjType() const { return fObjType; }
  std::int32_t GetParentID() const { return fParentID; }
  std::int32_t GetNextID() const { return fNextID; }
  std::int32_t GetPrevID() const { return fPrevID; }
  void SetObjType(std::uint8_t type, bool save) { Change(fObjType, type, save); }
  void SetParentID(std::int32_t id, bool save) { Change(fParentID, id, save); }
  void SetNextID(std::int32_t id, bool save) { Change(fNextID, id, save); }
  void SetPrevID(std::int32_t id, bool save) { Change(fPrevID, id, save); }

  // Operations (qzvTypeOps.cpp).
  using qzvNamedObj_C::SetName;
  void SetName(const char16_t* name) { SetName(name, true); }
  void SetValueType(std::uint8_t type) { SetObjType(type, true); }
  std::uint8_t GetValueType() const { return fObjType; }
  qzvType_C* GetType() const;
  bool IsHidden() const { return fUserFlag == 0x80; }
  bool IsSameAs(const qzvValD_C* other) const;
  bool Delete();
  void MoveAfter(qzvValD_C* target);
  int ListVals(utList_C<qzvObj_C*>& list) const;
  qzvVal_C* FindValOfPOI(const qzvPOI_C* poi) const;
  qzvVal_C* FindValOfLine(const qzvLine_C* line) const;
  qzvVal_C* FindValOfVP(const qzvVP_C* vp) const;
};

// Kind 4 (NTag, FTag, VSTag): a directed link between two records.
class qzvTag_C : public qzvObj_C {
 public:
  std::uint8_t fStartType;
  std::uint8_t fEndType;
  std::int32_t fStartID;
  std::int32_t fEndID;

  std::uint8_t GetStartType() const { return fStartType; }
  std::uint8_t GetEndType() const { return fEndType; }
  std::int32_t GetStartID() const { return fStartID; }
  std::int32_t GetEndID() const { return fEndID; }
  void SetStartType(std::uint8_t type, bool save) { Change(fStartType, type, save); }
  void SetEndType(std::uint8_t type, bool save) { Change(fEndType, type, save); }
  void SetStartID(std::int32_t id, bool save) { Change(fStartID, id, save); }
  void SetEndID(std::int32_t id, bool save) { Change(fEndID, id, save); }

  // Operations (qzvFileOps.cpp).
  qzvPOI_C* GetStartPOI() const;
  qzvFileD_C* GetEndFileD() const;
  qzvTagD_C* GetEndTagD() const;
  // A null record deletes the link.
  void SetStart(const qzvObj_C* record);
  void SetEnd(const qzvObj_C* record);
  bool Delete();
};

// Kind 5: the value of one field (end, a value definition) of one object (start).
class qzvVal_C : public qzvTag_C {
 public:
  const char16_t* fValue;

  const char16_t* GetValue() const { return fValue; }
  void SetValue(const char16_t* value, bool save) { ChangeText(fValue, value, save); }

  // Operations (qzvTypeOps.cpp).
  void SetValue(const char16_t* value) { SetValue(value, true); }
  void SetValD(const qzvValD_C* definition);
  qzvValD_C* GetValD() const;
  qzvObj_C* GetObject() const;
  bool Delete();
};

// Kind 6: a control point of a map.
class qzvCP_C : public qzvNamedObj_C {
 public:
  std::int32_t fParentID;  // map
  std::int32_t fPosX;
  std::int32_t fPosY;
  double fLongitude;
  double fLatitude;

  std::int32_t GetParentID() const { return fParentID; }
  std::int32_t GetPosX() const { return fPosX; }
  std::int32_t GetPosY() const { return fPosY; }
  double GetLongitude() const { return fLongitude; }
  double GetLatitude() const { return fLatitude; }
  utPoint_S GetPos() const { return utPoint_S(fPosX, fPosY); }
  void SetParentID(std::int32_t id, bool save) { Change(fParentID, id, save); }
  void SetPosX(std::int32_t x, bool save) { Change(fPosX, x, save); }
  void SetPosY(std::int32_t y, bool save) { Change(fPosY, y, save); }
  void SetLongitude(double value, bool save) { Change(fLongitude, value, save); }
  void SetLatitude(double value, bool save) { Change(fLatitude, value, save); }
  void SetPos(const utPoint_S& p, bool save);
  // Longitude and latitude of the point; its altitude is not kept.
  void SetGeoPos(const utGeoPoint_S& p, bool save);

  // Operations (qzvMapOps.cpp).
  using qzvNamedObj_C::SetName;
  void SetName(const char16_t* name) { SetName(name, true); }
  bool Delete();
  void SetPosition(const utPoint_S& pixel, const utGeoPoint_S& geo);
  qzvMap_C* GetMap() const;
  // Altitude -5000.
  utGeoPoint_S GetGeoPoint() const;
};

// Kind 7: a point of interest. The header's fUserFlag is kept in memory only.
class qzvPOI_C : public qzvNamedObj_C {
 public:
  std::int32_t fTypeID;
  std::int32_t fMapID;
  std::int32_t fLongitude;  // integer position (x), stored as a double
  std::int32_t fLatitude;   // integer position (y), stored as a double
  double fRealLong;
  double fRealLati;
  double fAltitude;

  std::int32_t GetTypeID() const { return fTypeID; }
  std::int32_t GetMapID() const { return fMapID; }
  std::int32_t GetLongitude() const { return fLongitude; }
  std::int32_t GetLatitude() const { return fLatitude; }
  double GetRealLong() const { return fRealLong; }
  double GetRealLati() const { return fRealLati; }
  double GetAltitude() const { return fAltitude; }
  utPoint_S GetPos() const { return utPoint_S(fLongitude, fLatitude); }
  utGeoPoint_S GetGeoPos() const { return utGeoPoint_S(fRealLong, fRealLati, fAltitude); }
  void SetTypeID(std::int32_t id, bool save) { Change(fTypeID, id, save); }
  void SetMapID(std::int32_t id, bool save) { Change(fMapID, id, save); }
  void SetLongitude(std::int32_t x, bool save) { Change(fLongitude, x, save); }
  void SetLatitude(std::int32_t y, bool save) { Change(fLatitude, y, save); }
  void SetRealLong(double value, bool save) { Change(fRealLong, value, save); }
  void SetRealLati(double value, bool save) { Change(fRealLati, value, save); }
  void SetAltitude(double value, bool save) { Change(fAltitude, value, save); }
  void SetPos(const utPoint_S& p, bool save);
  void SetGeoPos(const utGeoPoint_S& p, bool save);

  // Operations (qzvObjOps.cpp).
  qzvType_C* GetType() const;
  // The POI's map, or the global map when it names none.
  qzvMap_C* GetMap() const;
  utGeoPoint_S GetGeoPoint() const;
  bool IsMarked() const;
  qzvVStyle_C* GetVStyle() const;
  int ListVPs(utList_C<qzvObj_C*>& list) const;
  int ListFTags(utList_C<qzvObj_C*>& list) const;
  int ListNTags(utList_C<qzvObj_C*>& list) const;
  int ListFileDs(utList_C<qzvObj_C*>& list, int fileKind) const;
  int ListTagDs(utList_C<qzvObj_C*>& list) const;
  bool HasTags() const;
  void SetTimeRange(std::uint32_t high, std::uint32_t low);
  bool GetTimeRange(std::uint32_t& high, std::uint32_t& low);
  std::int32_t GetLineID() const;
  bool Delete();
  // Values (qzvTypeOps.cpp).
  int ListValues(utList_C<qzvObj_C*>& list, const qzvType_C* type) const;
  void DeleteValues(const qzvType_C* type);
  void SetType(qzvType_C* type);
};

class qzvSegList_C;

// Kind 8: a point of a line.
class qzvWayPoint_C : public qzvObj_C {
 public:
  std::int32_t fParentID;  // line
  std::int32_t fNextID;
  std::int32_t fGPSLogID;
  std::int32_t fMapID;
  std::int32_t fPosX;
  std::int32_t fPosY;
  double fLongitude;
  double fLatitude;
  double fAltitude;
  std::int32_t fOrder;
  double fTemperature;
  double fMBar;
  double fBPM;
  double fRPM;
  double fMBarAlti;
  double fRPMSpeed;
  double fZoom;              // memory only: distance, then zoom level of the line simplification
  qzvSegList_C* fSegment;    // memory only: the segment of the line's segment list holding the point

  std::int32_t GetParentID() const { return fParentID; }
  std::int32_t GetNextID() const { return fNextID; }
  std::int32_t GetGPSLogID() const { return fGPSLogID; }
  std::int32_t GetMapID() const { return fMapID; }
  std::int32_t GetPosX() const { return fPosX; }
  std::int32_t GetPosY() const { return fPosY; }
  double GetLongitude() const { return fLongitude; }
  double GetLatitude() const { return fLatitude; }
  double GetAltitude() const { return fAltitude; }
  std::int32_t GetOrder() const { return fOrder; }
  double GetTemperature() const { return fTemperature; }
  double GetMBar() const { return fMBar; }
  double GetBPM() const { return fBPM; }
  double GetRPM() const { return fRPM; }
  double GetMBarAlti() const { return fMBarAlti; }
  double GetRPMSpeed() const { return fRPMSpeed; }
  double GetZoom() const { return fZoom; }
  qzvSegList_C* GetSegment() const { return fSegment; }
  utPoint_S GetPos() const { return utPoint_S(fPosX, fPosY); }
  utGeoPoint_S GetGeoPos() const { return utGeoPoint_S(fLongitude, fLatitude, fAltitude); }
  void SetParentID(std::int32_t id, bool save) { Change(fParentID, id, save); }
  void SetNextID(std::int32_t id, bool save) { Change(fNextID, id, save); }
  void SetGPSLogID(std::int32_t id, bool save) { Change(fGPSLogID, id, save); }
  void SetMapID(std::int32_t id, bool save) { Change(fMapID, id, save); }
  void SetPosX(std::int32_t x, bool save) { Change(fPosX, x, save); }
  void SetPosY(std::int32_t y, bool save) { Change(fPosY, y, save); }
  void SetLongitude(double value, bool save) { Change(fLongitude, value, save); }
  void SetLatitude(double value, bool save) { Change(fLatitude, value, save); }
  void SetAltitude(double value, bool save) { Change(fAltitude, value, save); }
  void SetOrder(std::int32_t order, bool save) { Change(fOrder, order, save); }
  void SetTemperature(double value, bool save) { Change(fTemperature, value, save); }
  void SetMBar(double value, bool save) { Change(fMBar, value, save); }
  void SetBPM(double value, bool save) { Change(fBPM, value, save); }
  void SetRPM(double value, bool save) { Change(fRPM, value, save); }
  void SetMBarAlti(double value, bool save) { Change(fMBarAlti, value, save); }
  void SetRPMSpeed(double value, bool save) { Change(fRPMSpeed, value, save); }
  void SetZoom(double zoom) { fZoom = zoom; }
  void SetSegment(qzvSegList_C* segment) { fSegment = segment; }
  void SetPos(const utPoint_S& p, bool save);
  void SetGeoPos(const utGeoPoint_S& p, bool save);

  // Operations (qzvObjOps.cpp, qzvLineZoom.cpp).
  qzvLine_C* GetLine() const;
  qzvMap_C* GetMap() const;
  // Level -1 (or above 17): the chain's next point; 0..17: the next point shown at that level.
  qzvWayPoint_C* GetNext(int level) const;
  qzvWayPoint_C* GetPrev(int level) const;
  qzvVP_C* GetVP() const;
  int ListVPs(utList_C<qzvObj_C*>& list) const;
  utGeoPoint_S GetGeoPoint() const;
  void SetPosition(const utPoint_S& p);
  void SetPos(const utPoint_S& p);
  void SetGeoPoint(const utGeoPoint_S& p);
  // Moves the point; an altitude of 0 or less in the argument takes the point's own.
  void MoveTo(utGeoPoint_S& geo);
  void MoveAfter(qzvWayPoint_C* other);
  bool Delete();
  bool GetGPSTime(std::uint32_t& high, std::uint32_t& low, double& speed) const;
  bool GetGSensor(double& x, double& y, double& z) const;
  int GetOrderIndex() const;
  bool HasOrderFlag() const;
  int GetZoomLevel() const;
  void SetZoomLevel(int level);
  double DistanceSq(const qzvWayPoint_C* other) const;
  double DistanceToSegment(const qzvWayPoint_C* a, const qzvWayPoint_C* b, double d2) const;
};

// Kind 9: a line (route or track). Its user-data word holds the segment list.
class qzvLine_C : public qzvNamedObj_C {
 public:
  std::uint8_t fIsGroup;
  std::int32_t fTypeID;
  std::int32_t fParentID;
  std::int32_t fVPID;
  std::int32_t fStartID;
  std::int32_t fEndID;
  std::int32_t f1stWPID;
  std::int32_t fLstWPID;
  std::int32_t fMapID;
  std::uint8_t fFlags[4];  // memory only: kept by the line operations

  qzvSegList_C* GetSegList() const { return static_cast<qzvSegList_C*>(fUserData); }
  void SetSegList(qzvSegList_C* list) { fUserData = list; }
  std::uint8_t GetIsGroup() const { return fIsGroup; }
  std::int32_t GetTypeID() const { return fTypeID; }
  std::int32_t GetParentID() const { return fParentID; }
  std::int32_t GetVPID() const { return fVPID; }
  std::int32_t GetStartID() const { return fStartID; }
  std::int32_t GetEndID() const { return fEndID; }
  std::int32_t Get1stWPID() const { return f1stWPID; }
  std::int32_t GetLstWPID() const { return fLstWPID; }
  std::int32_t GetMapID() const { return fMapID; }
  void SetIsGroup(std::uint8_t group, bool save) { Change(fIsGroup, group, save); }
  void SetTypeID(std::int32_t id, bool save) { Change(fTypeID, id, save); }
  void SetParentID(std::int32_t id, bool save) { Change(fParentID, id, save); }
  void SetVPID(std::int32_t id, bool save) { Change(fVPID, id, save); }
  void SetStartID(std::int32_t id, bool save) { Change(fStartID, id, save); }
  void SetEndID(std::int32_t id, bool save) { Change(fEndID, id, save); }
  void Set1stWPID(std::int32_t id, bool save) { Change(f1stWPID, id, save); }
  void SetLstWPID(std::int32_t id, bool save) { Change(fLstWPID, id, save); }
  void SetMapID(std::int32_t id, bool save) { Change(fMapID, id, save); }

  // Operations (qzvObjOps.cpp, qzvLineSegments.cpp, qzvLineZoom.cpp).
  qzvType_C* GetType() const;
  qzvMap_C* GetMap() const;
  qzvLine_C* GetParentLine() const;
  qzvVP_C* GetHostVP() const;
  qzvVP_C* GetFirstVP() const;
  qzvVP_C* GetLastVP() const;
  qzvWayPoint_C* GetFirstWayPoint() const;
  qzvWayPoint_C* GetLastWayPoint() const;
  qzvVStyle_C* GetVStyle() const;
  bool IsGroup() const;
  int ListChildLines(utList_C<qzvObj_C*>& list) const;
  int ListVPs(utList_C<qzvObj_C*>& list) const;
  qzvVP_C* FindVPBefore(qzvWayPoint_C* wp) const;
  int GetWayPoints(utList_C<qzvObj_C*>& list, int level);
  int GetWayPointsEx(utList_C<qzvObj_C*>& list, bool sameMap, int level);
  int GetWayPointCount();
  double GetDistance();
  double GetDistanceTo(qzvWayPoint_C* wp);
  bool GetBounds(utGeoBox_S& out);
  bool GetIntBounds(utRect_S& out);
  void SetTimeRange(std::uint32_t high, std::uint32_t low);
  bool GetTimeRange(std::uint32_t& high, std::uint32_t& low);
  bool GetLastGPSTime(std::uint32_t& high, std::uint32_t& low);
  // With deletePOIs exactly 1 the POIs of the line's view points go too.
  bool Delete(int deletePOIs);
  bool DeleteEmpty();
  // Values (qzvTypeOps.cpp).
  int ListValues(utList_C<qzvObj_C*>& list, const qzvType_C* type) const;
  void DeleteValues(const qzvType_C* type);
  void SetType(qzvType_C* type);

  bool BuildSegments();
  void ReleaseSegments();
  qzvSegList_C* NewSegment(qzvWayPoint_C* first, qzvSegList_C* after);
  qzvSegList_C* SplitSegment(qzvSegList_C* segment);
  int FindSegments(qzvWayPoint_C* wp, qzvSegList_C*& segment, qzvSegList_C*& previous);
  void InsertIntoSegments(qzvWayPoint_C* wp, qzvWayPoint_C* after);
  void RemoveFromSegments(qzvWayPoint_C* wp);
  bool RebuildBounds();
  void FreeSegBlock(qzvSegList_C* block);

  void BuildZoomLevels(int mode);
  // A map offset of exactly 1 moves the written positions (WritePathSampled: any non-zero value).
  bool EncodePolyline(utWStrBuf_C* points, utWStrBuf_C* levels, int offset);
  bool WritePath(int& count, utStr_C& out, int offset);
  bool WritePathSampled(utWStrBuf_C& buffer, int offset);
  void ToMapJson(utStr_C& out, int offset, bool encoded);
};

// Kind 16: a map; every project has one global map named "GLOBAL".
class qzvMap_C : public qzvNamedObj_C {
 public:
  const char16_t* fFile;
  std::int32_t fParentID;
  std::uint8_t fBeCal;
  std::uint8_t fMapGlobal;
  std::int32_t fOrder;
  std::uint8_t fMapLevel;
  std::uint16_t fMapGSize;
  std::int32_t fMapWidth;
  std::int32_t fMapHeight;
  double fMapLBLong;
  double fMapLBLati;
  double fMapLULong;
  double fMapLULati;
  double fMapRULong;
  double fMapRULati;
  double fMapRBLong;
  double fMapRBLati;

  const char16_t* GetFile() const { return fFile; }
  std::int32_t GetParentID() const { return fParentID; }
  std::uint8_t GetBeCal() const { return fBeCal; }
  std::uint8_t GetMapGlobal() const { return fMapGlobal; }
  std::int32_t GetOrder() const { return fOrder; }
  std::uint8_t GetMapLevel() const { return fMapLevel; }
  std::uint16_t GetMapGSize() const { return fMapGSize; }
  std::int32_t GetMapWidth() const { return fMapWidth; }
  std::int32_t GetMapHeight() const { return fMapHeight; }
  double GetMapLBLong() const { return fMapLBLong; }
  double GetMapLBLati() const { return fMapLBLati; }
  double GetMapLULong() const { return fMapLULong; }
  double GetMapLULati() const { return fMapLULati; }
  double GetMapRULong() const { return fMapRULong; }
  double GetMapRULati() const { return fMapRULati; }
  double GetMapRBLong() const { return fMapRBLong; }
  double GetMapRBLati() const { return fMapRBLati; }
  void SetFile(const char16_t* file, bool save) { ChangeText(fFile, file, save); }
  void SetParentID(std::int32_t id, bool save) { Change(fParentID, id, save); }
  void SetBeCal(std::uint8_t value, bool save) { Change(fBeCal, value, save); }
  void SetMapGlobal(std::uint8_t value, bool save) { Change(fMapGlobal, value, save); }
  void SetOrder(std::int32_t order, bool save) { Change(fOrder, order, save); }
  void SetMapLevel(std::uint8_t level, bool save) { Change(fMapLevel, level, save); }
  void SetMapGSize(std::uint16_t size, bool save) { Change(fMapGSize, size, save); }
  void SetMapWidth(std::int32_t width, bool save) { Change(fMapWidth, width, save); }
  void SetMapHeight(std::int32_t height, bool save) { Change(fMapHeight, height, save); }
  void SetMapLBLong(double value, bool save) { Change(fMapLBLong, value, save); }
  void SetMapLBLati(double value, bool save) { Change(fMapLBLati, value, save); }
  void SetMapLULong(double value, bool save) { Change(fMapLULong, value, save); }
  void SetMapLULati(double value, bool save) { Change(fMapLULati, value, save); }
  void SetMapRULong(double value, bool save) { Change(fMapRULong, value, save); }
  void SetMapRULati(double value, bool save) { Change(fMapRULati, value, save); }
  void SetMapRBLong(double value, bool save) { Change(fMapRBLong, value, save); }
  void SetMapRBLati(double value, bool save) { Change(fMapRBLati, value, save); }

  // Operations (qzvVStyleOps.cpp, qzvMapOps.cpp).
  bool GetQuad(utGeoBox_S& out) const;
  bool GetBounds(utGeoBox_S& out) const;
  int ListOverlappingMaps(utList_C<qzvObj_C*>& list, const utGeoBox_S& box) const;
  using qzvNamedObj_C::SetName;
  void SetName(const char16_t* name) { SetName(name, true); }
  void SetFile(const char16_t* file) { SetFile(file, true); }
  bool Delete(int deleteContents);
  void MoveAfter(qzvMap_C* sibling);
  void SetSize(const utPoint_S& size);
  utPoint_S GetSize() const { return utPoint_S(fMapWidth, fMapHeight); }
  void SetGrid(int level, int size, int width, int height);
  void GetGrid(int& level, int& size, int& width, int& height) const;
  qzvMap_C* GetParent() const;
  bool IsGlobal() const { return fMapGlobal == 1; }
  bool IsCalibrated() const { return fMapGlobal == 1 || fBeCal == 1; }
  void SetBounds(const utGeoBox_S& box);
  void ClearBounds(bool save);
  void ExtendBounds(const utGeoBox_S& box, bool save);
  int ListSubMaps(utList_C<qzvObj_C*>& list) const;
  int ListPOIs(utList_C<qzvObj_C*>& list) const;
  int ListCPs(utList_C<qzvObj_C*>& list) const;
  int ListLines(utList_C<qzvObj_C*>& list) const;
  int ListWayPoints(utList_C<qzvObj_C*>& list, int level) const;
};

// Kinds 17-19: a named property of any object. Its fUserFlag is a word of its own, apart from the
// header's byte.
class qzvProp_C : public qzvNamedObj_C {
 public:
  std::uint8_t fObjType;  // owner's object type
  std::int32_t fObjID;    // owner
  std::int32_t fUserFlag;

  std::uint8_t GetObjType() const { return fObjType; }
  std::int32_t GetObjID() const { return fObjID; }
  std::int32_t GetUserFlag() const { return fUserFlag; }
  void SetObjType(std::uint8_t type, bool save) { Change(fObjType, type, save); }
  void SetObjID(std::int32_t id, bool save) { Change(fObjID, id, save); }
  void SetUserFlag(std::int32_t flag, bool save) { Change(fUserFlag, flag, save); }
};

class qzvPropInt_C : public qzvProp_C {
 public:
  std::int32_t fValue;

  std::int32_t GetValue() const { return fValue; }
  void SetValue(std::int32_t value, bool save) { Change(fValue, value, save); }
};

class qzvPropDouble_C : public qzvProp_C {
 public:
  double fValue;

  double GetValue() const { return fValue; }
  void SetValue(double value, bool save) { Change(fValue, value, save); }
};

class qzvPropText_C : public qzvProp_C {
 public:
  const char16_t* fValue;

  const char16_t* GetValue() const { return fValue; }
  void SetValue(const char16_t* value, bool save) { ChangeText(fValue, value, save); }
};

// Kind 20: an entry of a line's view point chain that ties a POI or a waypoint into the line.
class qzvVP_C : public qzvNamedObj_C {
 public:
  std::int32_t fTypeID;
  std::int32_t fParentID;  // line
  std::int32_t fPOIID;
  std::int32_t fWPID;
  std::int32_t fVPID;      // next view point (0 = last)
  std::int32_t fOrder;

  std::int32_t GetTypeID() const { return fTypeID; }
  std::int32_t GetParentID() const { return fParentID; }
  std::int32_t GetPOIID() const { return fPOIID; }
  std::int32_t GetWPID() const { return fWPID; }
  std::int32_t GetVPID() const { return fVPID; }
  std::int32_t GetOrder() const { return fOrder; }
  void SetTypeID(std::int32_t id, bool save) { Change(fTypeID, id, save); }
  void SetParentID(std::int32_t id, bool save) { Change(fParentID, id, save); }
  // With clearOther set the view point refers to the POI alone: fWPID becomes 0.
  void SetPOIID(std::int32_t id, bool save, bool clearOther);
  // With clearOther set the view point refers to the waypoint alone: fPOIID becomes 0.
  void SetWPID(std::int32_t id, bool save, bool clearOther);
  void SetVPID(std::int32_t id, bool save) { Change(fVPID, id, save); }
  void SetOrder(std::int32_t order, bool save) { Change(fOrder, order, save); }

  // Operations (qzvVStyleOps.cpp): deletes the view point, its values and the lines hanging at it.
  bool Delete();
  void MoveAfter(qzvVP_C* other);
  // Returns the order of the first view point left as it was (0 at the end of the chain).
  int Renumber(int order);
  void SetType(qzvType_C* type);
  void SetPOI(const qzvPOI_C* poi);
  void SetWayPoint(const qzvWayPoint_C* wp);
  qzvType_C* GetType() const;
  qzvLine_C* GetLine() const;
  qzvVP_C* GetNext() const;
  qzvPOI_C* GetPOI() const;
  qzvWayPoint_C* GetWayPoint() const;
  qzvMap_C* GetMap() const;
  bool GetPos(utPoint_S& out) const;
  bool GetGeoPoint(utGeoPoint_S& out) const;
  int ListValues(utList_C<qzvObj_C*>& list, const qzvType_C* type) const;
  void DeleteValues(const qzvType_C* type);
  int ListChildLines(utList_C<qzvObj_C*>& list) const;
};

// Kind 21: the logged sample of one waypoint.
class qzvGPSLog_C : public qzvObj_C {
 public:
  std::int32_t fGPSTime1;
  std::int32_t fGPSTime2;
  double fGPSSpeed;
  double fGSensorX;
  double fGSensorY;
  double fGSensorZ;

  std::int32_t GetGPSTime1() const { return fGPSTime1; }
  std::int32_t GetGPSTime2() const { return fGPSTime2; }
  double GetGPSSpeed() const { return fGPSSpeed; }
  double GetGSensorX() const { return fGSensorX; }
  double GetGSensorY() const { return fGSensorY; }
  double GetGSensorZ() const { return fGSensorZ; }
  void SetGPSTime1(std::int32_t value, bool save) { Change(fGPSTime1, value, save); }
  void SetGPSTime2(std::int32_t value, bool save) { Change(fGPSTime2, value, save); }
  void SetGPSSpeed(double value, bool save) { Change(fGPSSpeed, value, save); }
  void SetGSensorX(double value, bool save) { Change(fGSensorX, value, save); }
  void SetGSensorY(double value, bool save) { Change(fGSensorY, value, save); }
  void SetGSensorZ(double value, bool save) { Change(fGSensorZ, value, save); }
};

// Kind 22: a visual style. Colours pack red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
class qzvVStyle_C : public qzvNamedObj_C {
 public:
  std::uint8_t fVSDefineType;
  std::uint16_t fVSStyleType;
  std::int32_t fVSPattern;
  std::int32_t fVSWidth;
  std::int32_t fVSHeight;
  std::uint32_t fVSFColor;
  std::uint32_t fVSBColor;
  std::uint32_t fVSOColor;
  std::int32_t fVSFontSize;
  const char16_t* fVSFontName;
  const char16_t* fVSPatternName;
  const char16_t* fVSIconName;

  std::uint8_t GetVSDefineType() const { return fVSDefineType; }
  std::uint16_t GetVSStyleType() const { return fVSStyleType; }
  std::int32_t GetVSPattern() const { return fVSPattern; }
  std::int32_t GetVSWidth() const { return fVSWidth; }
  std::int32_t GetVSHeight() const { return fVSHeight; }
  std::uint32_t GetVSFColor() const { return fVSFColor; }
  std::uint32_t GetVSBColor() const { return fVSBColor; }
  std::uint32_t GetVSOColor() const { return fVSOColor; }
  std::int32_t GetVSFontSize() const { return fVSFontSize; }
  const char16_t* GetVSFontName() const { return fVSFontName; }
  const char16_t* GetVSPatternName() const { return fVSPatternName; }
  const char16_t* GetVSIconName() const { return fVSIconName; }
  void SetVSDefineType(std::uint8_t type, bool save) { Change(fVSDefineType, type, save); }
  void SetVSStyleType(std::uint16_t type, bool save) { Change(fVSStyleType, type, save); }
  // These two save whenever the value changed.
  void SetVSPattern(std::int32_t pattern) { Change(fVSPattern, pattern, true); }
  void SetVSWidth(std::int32_t width) { Change(fVSWidth, width, true); }
  void SetVSHeight(std::int32_t height, bool save) { Change(fVSHeight, height, save); }
  void SetVSFColor(std::uint32_t color, bool save) { Change(fVSFColor, color, save); }
  void SetVSBColor(std::uint32_t color, bool save) { Change(fVSBColor, color, save); }
  void SetVSOColor(std::uint32_t color, bool save) { Change(fVSOColor, color, save); }
  void SetVSFontSize(std::int32_t size, bool save) { Change(fVSFontSize, size, save); }
  void SetVSFontName(const char16_t* name, bool save) { ChangeText(fVSFontName, name, save); }
  void SetVSPatternName(const char16_t* name, bool save) { ChangeText(fVSPatternName, name, save); }
  void SetVSIconName(const char16_t* name, bool save) { ChangeText(fVSIconName, name, save); }

  // Operations (qzvVStyleOps.cpp).
  qzvTag_C* LinkTo(qzvObj_C* object);
  int ListLinks(utList_C<qzvObj_C*>& list) const;
  // Removes the object's links (all links with null) and the style when no link is left.
  void Detach(const qzvObj_C* object);
  void SetFColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);
  // The alpha out-value is always 255.
  void GetFColor(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue, std::uint8_t& alpha) const;
  void SetBColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);
  void GetBColor(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue, std::uint8_t& alpha) const;
  void SetIconName(const char16_t* name);
  void SetFontName(const char16_t* name);
  void SetPatternName(const char16_t* name);
};

// A row of a type table: object type id, record kind, record size in bytes, table name. A table ends
// with an all-zero row.
struct qzvTypeDef_S {
  std::uint8_t id;
  std::uint8_t kind;
  std::uint32_t size;
  const char16_t* name;
};

// The program's type table: the 19 object types in id order and the closing zero row.
extern const qzvTypeDef_S kqzvTypeDefs[kqzvObjTypeCount + 1];

// The default colours of new lines; line n takes colour n modulo 10.
struct qzvLineColor_S {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
  std::uint8_t alpha;
};
extern const qzvLineColor_S kqzvLineColors[10];

// Selects object types: flag n-1 for type id n.
struct qzvTypeMask_S {
  std::uint8_t flags[kqzvObjTypeCount];

  void SetAll(std::uint8_t value);
  // Sets the flag of the type id to 1 and returns the id; an id outside 1..19 changes nothing.
  int Add(int typeId);
  bool Has(int typeId) const { return typeId >= 1 && typeId <= kqzvObjTypeCount && flags[typeId - 1] != 0; }
};

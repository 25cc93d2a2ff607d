/*
 * Defines the built-in type and colour tables and the record setters too long for the header. The
 * setters share one path: compare with the stored value, return if nothing differs, assign, then
 * save on request through the store that the record's slot leads to. Setters for several fields
 * write the row once for the whole group. Without a store the fields still change in memory, but
 * nothing is written.
 */
#include "base/project/qzvObj.h"

#include "base/project/qzvProjStore.h"

// Sizes are those of our own records (the pools need them large enough for their kind).
const qzvTypeDef_S kqzvTypeDefs[kqzvObjTypeCount + 1] = {
    {kqzvTypeD, 1, sizeof(qzvType_C), u"TypeD"},
    {kqzvTagD, 2, sizeof(qzvTagD_C), u"TagD"},
    {kqzvFileD, 2, sizeof(qzvFileD_C), u"FileD"},
    {kqzvValD, 3, sizeof(qzvValD_C), u"ValD"},
    {kqzvNTag, 4, sizeof(qzvTag_C), u"NTag"},
    {kqzvFTag, 4, sizeof(qzvTag_C), u"FTag"},
    {kqzvVal, 5, sizeof(qzvVal_C), u"Val"},
    {kqzvCP, 6, sizeof(qzvCP_C), u"CP"},
    {kqzvPOI, 7, sizeof(qzvPOI_C), u"POI"},
    {kqzvWP, 8, sizeof(qzvWayPoint_C), u"WP"},
    {kqzvLine, 9, sizeof(qzvLine_C), u"Line"},
    {kqzvMap, 16, sizeof(qzvMap_C), u"Map"},
    {kqzvPropInt, 17, sizeof(qzvPropInt_C), u"PropInt"},
    {kqzvPropDouble, 18, sizeof(qzvPropDouble_C), u"PropDouble"},
    {kqzvPropText, 19, sizeof(qzvPropText_C), u"PropText"},
    {kqzvVP, 20, sizeof(qzvVP_C), u"VP"},
    {kqzvGPSLog, 21, sizeof(qzvGPSLog_C), u"GPSLog"},
    {kqzvVStyle, 22, sizeof(qzvVStyle_C), u"VStyle"},
    {kqzvVSTag, 4, sizeof(qzvTag_C), u"VSTag"},
    {0, 0, 0, nullptr},
};

const qzvLineColor_S kqzvLineColors[10] = {
    {0x55, 0x00, 0xFF, 0xFF}, {0xFF, 0x00, 0x7F, 0xFF}, {0x55, 0x55, 0x00, 0xFF}, {0xAA, 0x55, 0xFF, 0xFF},
    {0x00, 0xAA, 0x7F, 0xFF}, {0xAA, 0xAA, 0x00, 0xFF}, {0x55, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0x7F, 0xFF},
    {0x55, 0x00, 0x00, 0xFF}, {0x00, 0x55, 0x7F, 0xFF},
};

qzvProjStore_C* qzvObj_C::GetStore() const { return qzvProjStore_C::FromSlot(fSlot); }

void qzvObj_C::Save() {
  if (qzvProjStore_C* store = GetStore()) store->UpdateObject(this);
}

// Without a store the caller's own pointer is returned and ends up in the record, so that text
// must outlive its use there.
const char16_t* qzvObj_C::Pooled(const char16_t* text) const {
  qzvProjStore_C* store = GetStore();
  return store ? store->Intern(text) : text;
}

// Interning comes before the comparison because Change compares pointers: an equal text from
// another buffer then yields the stored pointer and causes no save.
bool qzvObj_C::ChangeText(const char16_t*& field, const char16_t* text, bool save) {
  return Change(field, Pooled(text), save);
}

void qzvCP_C::SetPos(const utPoint_S& p, bool save) {
  if (fPosX == p.x && fPosY == p.y) return;
  fPosX = p.x;
  fPosY = p.y;
  if (save) Save();
}

void qzvCP_C::SetGeoPos(const utGeoPoint_S& p, bool save) {
  if (fLongitude == p.longitude && fLatitude == p.latitude) return;
  fLongitude = p.longitude;
  fLatitude = p.latitude;
  if (save) Save();
}

// Sets the integer position, which a POI keeps in fLongitude and fLatitude; the geographic
// coordinates are in fRealLong and fRealLati.
void qzvPOI_C::SetPos(const utPoint_S& p, bool save) {
  if (fLongitude == p.x && fLatitude == p.y) return;
  fLongitude = p.x;
  fLatitude = p.y;
  if (save) Save();
}

void qzvPOI_C::SetGeoPos(const utGeoPoint_S& p, bool save) {
  // Altitude counts as a change too, so a move in height alone is saved.
  if (fRealLong == p.longitude && fRealLati == p.latitude && fAltitude == p.altitude) return;
  fRealLong = p.longitude;
  fRealLati = p.latitude;
  fAltitude = p.altitude;
  if (save) Save();
}

void qzvWayPoint_C::SetPos(const utPoint_S& p, bool save) {
  if (fPosX == p.x && fPosY == p.y) return;
  fPosX = p.x;
  fPosY = p.y;
  if (save) Save();
}

void qzvWayPoint_C::SetGeoPos(const utGeoPoint_S& p, bool save) {
  if (fLongitude == p.longitude && fLatitude == p.latitude && fAltitude == p.altitude) return;
  fLongitude = p.longitude;
  fLatitude = p.latitude;
  fAltitude = p.altitude;
  if (save) Save();
}

void qzvVP_C::SetPOIID(std::int32_t id, bool save, bool clearOther) {
  bool changed = fPOIID != id;
  fPOIID = id;
  // Clearing the other reference is a change in its own right: with fPOIID 7 and fWPID 3, setting
  // POI 7 again with clearOther still has to save. Without clearOther both ids may be set
  // together.
  if (clearOther && fWPID != 0) {
    fWPID = 0;
    changed = true;
  }
  if (changed && save) Save();
}

void qzvVP_C::SetWPID(std::int32_t id, bool save, bool clearOther) {
  bool changed = fWPID != id;
  fWPID = id;
  if (clearOther && fPOIID != 0) {
    fPOIID = 0;
    changed = true;
  }
  if (changed && save) Save();
}

void qzvTypeMask_S::SetAll(std::uint8_t value) {
  for (std::uint8_t& flag : flags) flag = value;
}

int qzvTypeMask_S::Add(int typeId) {
  // Ids start at 1 and flags at 0, so kqzvMap (12) sets flags[11].
  if (typeId >= 1 && typeId <= kqzvObjTypeCount) flags[typeId - 1] = 1;
  return typeId;
}

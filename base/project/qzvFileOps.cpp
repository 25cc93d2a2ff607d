// Attached files and tag definitions with their FTag and NTag links, the photo paths and JSON of a
// file, and the named text properties any record can carry.
#include <string>

#include "base/project/qzvLive.h"
#include "base/project/qzvMapOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjStore.h"
#include "base/utFormat.h"
#include "base/utStr.h"

namespace {

// The live links of a type that end at the record, in id order.
int LinksEndingAt(const qzvObj_C* end, int linkType, utList_C<qzvObj_C*>& list) {
  qzvProjStore_C* store = end->GetStore();
  if (!store) return 0;
  int n = 0;
  for (qzvObj_C* r = store->GetFirst(linkType); r; r = store->GetNext(r)) {
    auto* tag = static_cast<qzvTag_C*>(r);
    // The type is compared along with the ID, so a link to tag definition 7 is not taken for one
    // to file 7. Records whose fZero is not 0 are passed over, which keeps the list to live links.
    if (tag->fZero == 0 && tag->fEndType == end->fType && tag->fEndID == end->fID) {
      list.AddTail(tag);
      ++n;
    }
  }
  return n;
}

// Links that start at another type of record, or at a POI that is not found, are skipped, so the
// count can be lower than that of the links. A POI with two links in the list is added twice.
int StartPOIs(const utList_C<qzvObj_C*>& links, utList_C<qzvObj_C*>& list) {
  int n = 0;
  for (utListNode_S* pos = links.GetHeadPosition(); pos;) {
    if (qzvPOI_C* poi = static_cast<qzvTag_C*>(links.GetNext(pos))->GetStartPOI()) {
      list.AddTail(poi);
      ++n;
    }
  }
  return n;
}

void DeleteAll(qzvProjStore_C* store, utList_C<qzvObj_C*>& list) {
  for (utListNode_S* pos = list.GetHeadPosition(); pos;) store->DeleteObject(list.GetNext(pos), false);
}

qzvPropText_C* FindText(const qzvObj_C* owner, const char16_t* name) {
  qzvProjStore_C* store = owner->GetStore();
  return store ? static_cast<qzvPropText_C*>(store->FindPropByQuery(kqzvPropText, owner, name)) : nullptr;
}

// Null when the property is missing. The text is the property's own and not a copy, so read it
// before the property is changed or deleted.
const char16_t* GetText(const qzvObj_C* owner, const char16_t* name) {
  qzvPropText_C* prop = FindText(owner, name);
  return prop ? prop->fValue : nullptr;
}

// Null text changes nothing, so a property cannot be removed this way; SetAnnotation handles null
// itself for that reason. An existing property is updated rather than joined by a second one of
// the same name.
void SetText(qzvObj_C* owner, const char16_t* name, const char16_t* text) {
  qzvProjStore_C* store = owner->GetStore();
  if (!store || !text) return;
  if (qzvPropText_C* prop = FindText(owner, name))
    prop->SetValue(text, true);
  else
    store->CreatePropText(kqzvPropText, owner, name, text, 0);
}

// Guards the casts to qzvNamedObj_C in SetUserData and GetUserData. The default case counts any
// other type from 1 to kqzvObjTypeCount as named, so a new type without that base must be listed
// above it, or user data would be written through a wrong cast.
bool IsNamedKind(int type) {
  switch (type) {
    case kqzvNTag:
    case kqzvFTag:
    case kqzvVal:
    case kqzvWP:
    case kqzvGPSLog:
    case kqzvVSTag:
      return false;
    default:
      return type >= 1 && type <= kqzvObjTypeCount;
  }
}

void AppendEscaped(utStr_C& out, const char16_t* text) {
  utStr_C escaped(text ? text : u"");
  escaped.JsEscape();
  out.Append(escaped);
}

}  // namespace

// ---- text properties ----

void qzvObj_C::SetShowName(const char16_t* text) { SetText(this, u"_CAShowName", text); }
const char16_t* qzvObj_C::GetShowName() const { return GetText(this, u"_CAShowName"); }
// Looks for the property and not its text, so an empty show name still counts.
bool qzvObj_C::HasShowName() const { return FindText(this, u"_CAShowName") != nullptr; }
void qzvObj_C::SetAppStr(const char16_t* text) { SetText(this, u"_CAAppStr", text); }
const char16_t* qzvObj_C::GetAppStr() const { return GetText(this, u"_CAAppStr"); }
const char16_t* qzvObj_C::GetAnnotation() const { return GetText(this, u"qzvAnnotate"); }

// Null deletes the property, whereas an empty string is stored as its text.
void qzvObj_C::SetAnnotation(const char16_t* text) {
  if (text) {
    SetText(this, u"qzvAnnotate", text);
    return;
  }
  qzvProjStore_C* store = GetStore();
  if (qzvPropText_C* prop = store ? FindText(this, u"qzvAnnotate") : nullptr) store->DeleteObject(prop, false);
}

void qzvObj_C::SetUserData(void* data) {
  if (IsNamedKind(fType)) static_cast<qzvNamedObj_C*>(this)->fUserData = data;
}

void* qzvObj_C::GetUserData() const {
  return IsNamedKind(fType) ? static_cast<const qzvNamedObj_C*>(this)->fUserData : nullptr;
}

// ---- links ----

qzvPOI_C* qzvTag_C::GetStartPOI() const {
  return fStartType == kqzvPOI ? Live<qzvPOI_C>(GetStore(), kqzvPOI, fStartID) : nullptr;
}
qzvFileD_C* qzvTag_C::GetEndFileD() const {
  return fEndType == kqzvFileD ? Live<qzvFileD_C>(GetStore(), kqzvFileD, fEndID) : nullptr;
}
qzvTagD_C* qzvTag_C::GetEndTagD() const {
  return fEndType == kqzvTagD ? Live<qzvTagD_C>(GetStore(), kqzvTagD, fEndID) : nullptr;
}

void qzvTag_C::SetStart(const qzvObj_C* record) {
  // A link needs both ends, so a null record deletes the link; the caller should not go on using
  // it.
  if (!record) {
    Delete();
    return;
  }
  // Until the second call the link pairs the new type with the old ID. Both must be set, since
  // lookups compare them together.
  SetStartType(record->fType, false);
  SetStartID(record->fID, true);
}

void qzvTag_C::SetEnd(const qzvObj_C* record) {
  if (!record) {
    Delete();
    return;
  }
  SetEndType(record->fType, false);
  SetEndID(record->fID, true);
}

bool qzvTag_C::Delete() {
  qzvProjStore_C* store = GetStore();
  return store && store->DeleteObject(this, false);
}

// ---- tag definitions ----

qzvTagD_C* qzvCreateTagD(qzvProjDoc_C* doc, const char16_t* name, const char16_t* showName,
                         const char16_t* appText) {
  qzvProjStore_C* store = StoreOf(doc);
  if (!store) return nullptr;
  qzvTagD_C* tag = store->CreateTagD(kqzvTagD, name, nullptr, 0, nullptr);
  if (!tag) return nullptr;
  if (showName) tag->SetShowName(showName);
  if (appText) tag->SetAppStr(appText);
  return tag;
}

qzvTag_C* qzvCreateNTag(qzvProjDoc_C* doc, qzvPOI_C* poi, qzvTagD_C* tag) {
  qzvProjStore_C* store = StoreOf(doc);
  return store && poi && tag ? store->CreateLink(kqzvNTag, poi, tag) : nullptr;
}

int qzvTagD_C::ListNTags(utList_C<qzvObj_C*>& list) const { return LinksEndingAt(this, kqzvNTag, list); }

int qzvTagD_C::ListPOIs(utList_C<qzvObj_C*>& list) const {
  utList_C<qzvObj_C*> links;
  ListNTags(links);
  return StartPOIs(links, list);
}

bool qzvTagD_C::Delete() {
  qzvProjStore_C* store = GetStore();
  if (!store || fZero != 0) return false;
  utList_C<qzvObj_C*> links;
  ListNTags(links);
  // Links go first: they are found by this record's type and ID, and any left behind would end at
  // a deleted definition.
  DeleteAll(store, links);
  return store->DeleteObject(this, false);
}

// ---- files ----

qzvFileD_C* qzvCreateFileD(qzvProjDoc_C* doc, const char16_t* name, const char16_t* description,
                           std::uint8_t kind, const char16_t* userText, qzvObj_C* object) {
  qzvProjStore_C* store = StoreOf(doc);
  if (!store || !name) return nullptr;
  auto* file = static_cast<qzvFileD_C*>(store->CreateTagD(kqzvFileD, name, description, kind, userText));
  if (file && object) store->CreateLink(kqzvFTag, object, file);
  return file;
}

qzvTag_C* qzvCreateFTag(qzvProjDoc_C* doc, qzvObj_C* object, qzvFileD_C* file) {
  qzvProjStore_C* store = StoreOf(doc);
  // No search for an existing link is made here; AttachTo does that when it is not exclusive.
  return store && object && file ? store->CreateLink(kqzvFTag, object, file) : nullptr;
}

int qzvFileD_C::ListFTags(utList_C<qzvObj_C*>& list) const { return LinksEndingAt(this, kqzvFTag, list); }

int qzvFileD_C::ListPOIs(utList_C<qzvObj_C*>& list) const {
  utList_C<qzvObj_C*> links;
  ListFTags(links);
  return StartPOIs(links, list);
}

// First by link ID, not POI ID: with link 4 from POI 9 and link 6 from POI 2, the answer is POI 9.
qzvPOI_C* qzvFileD_C::GetFirstPOI() const {
  utList_C<qzvObj_C*> pois;
  ListPOIs(pois);
  return static_cast<qzvPOI_C*>(pois.GetHead());
}

bool qzvFileD_C::Delete() {
  qzvProjStore_C* store = GetStore();
  if (!store || fZero != 0) return false;
  utList_C<qzvObj_C*> links;
  ListFTags(links);
  DeleteAll(store, links);
  return store->DeleteObject(this, false);
}

void qzvFileD_C::AttachTo(qzvObj_C* object, bool exclusive) {
  qzvProjStore_C* store = GetStore();
  if (!store || !object) return;
  utList_C<qzvObj_C*> links;
  ListFTags(links);
  for (utListNode_S* pos = links.GetHeadPosition(); pos;) {
    auto* tag = static_cast<qzvTag_C*>(links.GetNext(pos));
    // With exclusive set, links to every object are deleted, the given one included, and a new
    // link is made below. Otherwise a link to the same object ends the call, so none is doubled.
    if (exclusive) {
      store->DeleteObject(tag, false);
    } else if (tag->fStartType == object->fType && tag->fStartID == object->fID) {
      return;
    }
  }
  store->CreateLink(kqzvFTag, object, this);
}

void qzvFileD_C::DetachFrom(const qzvObj_C* object) {
  qzvProjStore_C* store = GetStore();
  if (!store) return;
  utList_C<qzvObj_C*> links;
  ListFTags(links);
  for (utListNode_S* pos = links.GetHeadPosition(); pos;) {
    auto* tag = static_cast<qzvTag_C*>(links.GetNext(pos));
    // A null object matches every link. The file record itself stays, even with no link left.
    if (!object || (tag->fStartType == object->fType && tag->fStartID == object->fID)) store->DeleteObject(tag, false);
  }
}

std::u16string qzvFileD_C::GetThumbPath(const char16_t* folder) const {
  // ID 12 in folder "/a" gives "/a/t12.jpg"; the photo beside it is "/a/p12.jpg".
  return utFormat(u"%s/t%d.jpg", folder ? folder : u"", fID);
}

std::u16string qzvFileD_C::GetPhotoPath(const char16_t* folder) const {
  return utFormat(u"%s/p%d.jpg", folder ? folder : u"", fID);
}

void qzvFileD_C::SetServicePhoto(const char16_t* id, const char16_t* picture, const char16_t* thumbnail) {
  SetText(this, u"fbID", id);
  SetText(this, u"fbSrc", picture);
  SetText(this, u"fbThumb", thumbnail);
}

bool qzvFileD_C::GetServicePhoto(const char16_t*& id, const char16_t*& picture, const char16_t*& thumbnail) const {
  id = GetText(this, u"fbID");
  picture = GetText(this, u"fbSrc");
  thumbnail = GetText(this, u"fbThumb");
  // The pointers are filled in even when the answer is false, and some may then be null.
  return id && picture && thumbnail;
}

void qzvFileD_C::SetFlickrPhoto(const char16_t* id, const char16_t* picture) {
  SetText(this, u"flickrID", id);
  SetText(this, u"flickrSrc", picture);
}

bool qzvFileD_C::GetFlickrPhoto(const char16_t*& id, const char16_t*& picture) const {
  id = GetText(this, u"flickrID");
  picture = GetText(this, u"flickrSrc");
  return id && picture;
}

// The text is an object literal in single quotes rather than strict JSON, and earlier content of
// out is dropped. Mode 3 takes its texts from the service photo properties, mode 2 builds paths
// from folder and ID, and other modes lean on the description.
void qzvFileD_C::WriteJson(utStr_C& out, const char16_t* folder, int mode) const {
  const bool hasFolder = folder && *folder;
  const char16_t *id = nullptr, *src = nullptr, *thumb = nullptr;
  const bool service = mode == 3 && GetServicePhoto(id, src, thumb);
  out.Empty();
  out.Append(utFormat(u"{'id':%d,", fID).c_str());
  if (fObjType == 5) {
    std::u16string text;
    // With folder "/a" and ID 12, mode 2 gives the thumbnail "/a/t12.jpg" and a mode other than 2
    // or 3 the photo "/a/p12.jpg". Without a folder both fall back to the description.
    if (mode == 3)
      text = service ? thumb : u"";
    else if (hasFolder)
      text = mode == 2 ? GetThumbPath(folder) : GetPhotoPath(folder);
    else
      text = fDescription ? fDescription : u"";
    out.Append(u"'thumb':'");
    AppendEscaped(out, text.c_str());
    out.Append(u"',");
  }
  std::u16string link;
  if (mode == 2)
    link = GetPhotoPath(folder);
  else if (mode == 3)
    link = service ? src : u"";
  else
    link = fDescription ? fDescription : u"";
  out.Append(u"'link':'");
  AppendEscaped(out, link.c_str());
  out.Append(u"','title':'");
  AppendEscaped(out, fUserText);
  out.Append(u"'}");
}

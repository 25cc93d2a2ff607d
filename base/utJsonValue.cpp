/*
 * Builds, copies, changes and frees the nodes of a JSON tree, where the kind tag tells which
 * member of the storage union is live. New storage is built in a local first and handed to
 * Replace, which puts it in place and destroys the old one last. Copying descends through CopyFrom
 * and CloneStorage, which call each other for each level; freeing descends through Free, Replace,
 * Destroy and Release. A node's memory belongs either to the heap or to the block of its array or
 * object, and Release tells the two apart.
 */
#include "base/utJsonValue.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "base/utCp1252.h"
#include "base/utStr.h"

namespace {

// Each Windows-1252 byte becomes one UTF-16 unit, so the byte count is room enough; the size
// passed on also counts the string's own terminator.
std::u16string WidenNarrow(const char* text) {
  std::u16string wide(text ? std::strlen(text) : 0, u'\0');
  wide.resize(WidenCp1252Text(wide.data(), text, int(wide.size()) + 1));
  return wide;
}

}  // namespace

utJsonValue_C::utJsonValue_C(const char16_t* text) { SetString(text); }
utJsonValue_C::utJsonValue_C(const char* text) { SetString(text); }
utJsonValue_C::utJsonValue_C(const utStr_C& text) { SetString(text); }
utJsonValue_C::utJsonValue_C(int value) { SetInt(value); }
utJsonValue_C::utJsonValue_C(double value) { SetDouble(value); }
utJsonValue_C::utJsonValue_C(float value) { SetDouble(value); }

utJsonValue_C::utJsonValue_C(utJsonKind_E kind) {
  switch (kind) {
    case kJsonString:
    case kJsonString2: {
      Storage data;
      new (&data.string) utStr_C(u"");
      // The kind is passed on as given, so a kind-2 string stays kind 2 here, while SetString
      // produces kind 1.
      Replace(kind, data);
      break;
    }
    case kJsonLiteral: SetLiteral(kJsonNull); break;
    case kJsonDouble: SetDouble(0.0); break;
    case kJsonInt64: SetInt64(0); break;
    case kJsonArray: SetArray(); break;
    case kJsonObject: SetObject(); break;
    default: break;
  }
}

// Neither place knows its kind, so the caller keeps the tags right and treats the source as
// holding nothing afterwards.
void utJsonValue_C::Move(utJsonKind_E kind, Storage& from, Storage& to) {
  if (kind == kJsonString || kind == kJsonString2) {
    // Swap needs a live string on both sides, so an empty one is built in the raw storage first.
    // The source string is then ended by hand, because the union's destructor does nothing.
    new (&to.string) utStr_C;
    to.string.Swap(from.string);
    from.string.~utStr_C();
  } else {
    // Every other kind is a scalar or an array or object, all held within the bytes of children.
    std::memcpy(&to.children, &from.children, sizeof to.children);
  }
}

void utJsonValue_C::Destroy(utJsonKind_E kind, Storage& data) {
  switch (kind) {
    case kJsonString:
    case kJsonString2: data.string.~utStr_C(); break;
    case kJsonArray:
      // The values go before the block, since those read with the array lie inside it. A null
      // block is fine for operator delete.
      for (utJsonValue_C* element : *data.children.array) Release(element);
      delete data.children.array;
      ::operator delete(data.children.block);
      break;
    case kJsonObject:
      for (auto& member : *data.children.object) Release(member.second);
      delete data.children.object;
      ::operator delete(data.children.block);
      break;
    default: break;
  }
}

void utJsonValue_C::Replace(utJsonKind_E kind, Storage& data) {
  utJsonKind_E oldKind = fKind;
  Storage oldData;
  // The old storage has to leave before the new one arrives, because Move builds into a place that
  // must hold nothing.
  Move(oldKind, fData, oldData);
  Move(kind, data, fData);
  fKind = kind;
  Destroy(oldKind, oldData);
}

// Takes the characters by swapping, which leaves the caller's string empty.
void utJsonValue_C::ReplaceText(utStr_C& text) {
  Storage data;
  new (&data.string) utStr_C;
  data.string.Swap(text);
  Replace(kJsonString, data);
}

// A value already of kind 0 passes through as well and gives true; an unknown kind is left
// untouched, as its storage cannot be interpreted.
bool utJsonValue_C::Free() {
  if (fKind < kJsonNone || fKind > kJsonObject) return false;
  Storage none;
  Replace(kJsonNone, none);
  return true;
}

bool utJsonValue_C::Clear() {
  switch (fKind) {
    case kJsonString:
    case kJsonString2: fData.string.Assign(u""); return true;
    case kJsonLiteral: fData.literal = kJsonNull; return true;
    case kJsonDouble: fData.number = 0.0; return true;
    case kJsonInt64: fData.integer = 0; return true;
    case kJsonArray:
    case kJsonObject: {
      // A fresh Storage has null children, and cloning those yields a new empty array or object.
      // Replace then frees the old values together with their block.
      Storage none, empty;
      CloneStorage(fKind, none, empty);
      Replace(fKind, empty);
      return true;
    }
    default: return false;
  }
}

void utJsonValue_C::SetString(const char16_t* text) {
  // The new string is complete before ReplaceText destroys the old one.
  utStr_C string(text);
  ReplaceText(string);
}
void utJsonValue_C::SetString(const utStr_C& text) {
  utStr_C string(text);
  ReplaceText(string);
}
void utJsonValue_C::SetString(std::u16string_view text) {
  utStr_C string;
  string.AssignCount(text.data(), int(text.size()));
  ReplaceText(string);
}
// The widened temporary lives until the call ends, so the view on it stays valid.
void utJsonValue_C::SetString(const char* text) { SetString(std::u16string_view(WidenNarrow(text))); }
void utJsonValue_C::SetInt64(int64_t value) {
  Storage data;
  data.integer = value;
  Replace(kJsonInt64, data);
}
void utJsonValue_C::SetDouble(double value) {
  Storage data;
  data.number = value;
  Replace(kJsonDouble, data);
}
void utJsonValue_C::SetLiteral(utJsonLiteral_E code) {
  Storage data;
  data.literal = code;
  Replace(kJsonLiteral, data);
}
void utJsonValue_C::SetArray() {
  // The constructor of Storage sets the block to null, which marks an array whose values were not
  // read with it.
  Storage data;
  data.children.array = new utJsonArray_T;
  Replace(kJsonArray, data);
}
void utJsonValue_C::SetObject() {
  Storage data;
  data.children.object = new utJsonObject_T;
  Replace(kJsonObject, data);
}

// A deep copy of the storage of a value; a null array or object storage gives an empty one.
void utJsonValue_C::CloneStorage(utJsonKind_E kind, const Storage& data, Storage& copy) {
  switch (kind) {
    case kJsonString:
    case kJsonString2: new (&copy.string) utStr_C(data.string); return;
    case kJsonLiteral:
    case kJsonDouble:
    case kJsonInt64: std::memcpy(&copy.children, &data.children, sizeof copy.children); return;
    case kJsonArray: {
      auto* array = new utJsonArray_T;
      if (data.children.array) {
        array->reserve(data.children.array->size());
        for (const utJsonValue_C* element : *data.children.array) {
          // Copies are separate heap values even when the source lies in a block, so the copied
          // array needs no block and Release deletes each one.
          auto* elementCopy = new utJsonValue_C;
          // An element of kind 0 makes CopyFrom return false, which leaves the copy at kind 0 too;
          // the array keeps its length.
          elementCopy->CopyFrom(*element);
          array->push_back(elementCopy);
        }
      }
      copy.children.array = array;
      return;
    }
    case kJsonObject: {
      // The members are gathered in the source's order and handed over together instead of being
      // inserted one by one.
      std::vector<utJsonObject_T::value_type> members;
      if (data.children.object) {
        members.reserve(data.children.object->size());
        for (const auto& [key, value] : *data.children.object) {
          auto* valueCopy = new utJsonValue_C;
          valueCopy->CopyFrom(*value);
          members.emplace_back(key, valueCopy);
        }
      }
      copy.children.object = new utJsonObject_T(std::move(members));
      return;
    }
    default: return;
  }
}

utJsonValue_C* utJsonValue_C::NewBlock(size_t count) {
  if (count == 0) return nullptr;
  auto* block = static_cast<utJsonValue_C*>(::operator new(count * sizeof(utJsonValue_C)));
  // The mark is set once here and stays for the life of the value, so that Release never passes an
  // address inside the block to delete.
  for (size_t i = 0; i < count; ++i) (new (block + i) utJsonValue_C)->fInBlock = true;
  return block;
}

void utJsonValue_C::Release(utJsonValue_C* value) {
  if (value && value->fInBlock)
    value->~utJsonValue_C();
  else
    delete value;
}

// The reader moves each value it reads a few times, always into an empty one: that takes no more
// than copying the storage over.
void utJsonValue_C::TakeFrom(utJsonValue_C& other) {
  if (fKind != kJsonNone) Free();
  Move(other.fKind, other.fData, fData);
  fKind = other.fKind;
  // The storage now lives here; kind 0 keeps the destructor of other from freeing it a second
  // time.
  other.fKind = kJsonNone;
  // fInBlock is not taken over, because it says where a value lies and not what it holds.
  fLineBreaks = other.fLineBreaks;
  fExactNumber = other.fExactNumber;
}

// Destroy later frees both parts, so the array must come from new and the block from NewBlock or
// be null.
void utJsonValue_C::AdoptArray(utJsonArray_T* array, utJsonValue_C* block) {
  Storage data;
  data.children.array = array;
  data.children.block = block;
  Replace(kJsonArray, data);
}

void utJsonValue_C::AdoptObject(utJsonObject_T* object, utJsonValue_C* block) {
  Storage data;
  data.children.object = object;
  data.children.block = block;
  Replace(kJsonObject, data);
}

bool utJsonValue_C::CopyFrom(const utJsonValue_C& source) {
  if (source.fKind <= kJsonNone || source.fKind > kJsonObject) return false;
  utJsonKind_E kind = source.fKind == kJsonString2 ? kJsonString : source.fKind;
  Storage copy;
  // The copy is finished before Replace frees anything, so the source may lie inside this value:
  // [[1],2] copied from its own first element becomes [1].
  CloneStorage(source.fKind, source.fData, copy);
  Replace(kind, copy);
  return true;
}

bool utJsonValue_C::Append(const utJsonValue_C& element) {
  if (fKind != kJsonArray) return false;
  auto* copy = new utJsonValue_C;
  // The copy is complete before it is appended, so an array can be appended to itself. A source of
  // kind 0 is appended as an element of kind 0.
  copy->CopyFrom(element);
  fData.children.array->push_back(copy);
  return true;
}

bool utJsonValue_C::AppendOwned(utJsonValue_C* element) {
  if (fKind != kJsonArray || !element) return false;
  fData.children.array->push_back(element);
  return true;
}

bool utJsonValue_C::AddMember(const char16_t* key, const utJsonValue_C& value) {
  // Testing for the key first saves the deep copy and ensures that the owned insertion below
  // accepts it. A null key counts as the empty key.
  if (fKind != kJsonObject || fData.children.object->count(key ? key : u"")) return false;
  auto* copy = new utJsonValue_C;
  copy->CopyFrom(value);
  return AddMemberOwned(key, copy);
}

bool utJsonValue_C::AddMember(const utStr_C& key, const utJsonValue_C& value) {
  return AddMember(key.GetBuffer(), value);
}

bool utJsonValue_C::AddMemberOwned(const char16_t* key, utJsonValue_C* value) {
  if (fKind != kJsonObject || !value) return false;
  return fData.children.object->emplace(key ? key : u"", value).second;
}

bool utJsonValue_C::AddMemberOwned(const utStr_C& key, utJsonValue_C* value) {
  return AddMemberOwned(key.GetBuffer(), value);
}

utJsonValue_C* utJsonValue_C::Member(const char16_t* key) {
  if (fKind != kJsonObject) return nullptr;
  // A new key starts with a null pointer; the slot is a reference, so the value created next is
  // stored in the object itself.
  utJsonValue_C*& slot = (*fData.children.object)[key ? key : u""];
  if (!slot) slot = new utJsonValue_C;
  return slot;
}

utJsonValue_C* utJsonValue_C::Member(const char* key) { return Member(WidenNarrow(key).c_str()); }

bool utJsonValue_C::RemoveMember(const char16_t* key) {
  if (fKind != kJsonObject) return false;
  auto found = fData.children.object->find(key ? key : u"");
  if (found == fData.children.object->end()) return false;
  // The value is released while the iterator still leads to it; pointers to it obtained from
  // Member are dead from here on.
  Release(found->second);
  fData.children.object->erase(found);
  return true;
}

int64_t utJsonValue_C::GetInt64(int64_t defaultValue) const {
  switch (fKind) {
    case kJsonLiteral:
      if (fData.literal == kJsonTrue) return 1;
      if (fData.literal == kJsonFalse || fData.literal == kJsonNull) return 0;
      return defaultValue;
    case kJsonDouble: {
      // Out-of-range doubles saturate, since converting them to an integer has no defined result.
      double d = std::trunc(fData.number);
      if (std::isnan(d)) return defaultValue;
      // 2^63 is exact as a double but INT64_MAX is not, hence >= here. The lower limit -2^63 is
      // exact and still fits, hence < below.
      if (d >= 9223372036854775808.0) return INT64_MAX;
      if (d < -9223372036854775808.0) return INT64_MIN;
      return int64_t(d);
    }
    case kJsonInt64: return fData.integer;
    // Strings are not parsed: the string "12" gives the default.
    default: return defaultValue;
  }
}

double utJsonValue_C::GetDouble(double defaultValue) const {
  if (fKind == kJsonDouble) return fData.number;
  // Integers beyond 2^53 may round: 9007199254740993 becomes 9007199254740992. Literals get the
  // default here, unlike in GetInt64.
  if (fKind == kJsonInt64) return double(fData.integer);
  return defaultValue;
}

#include "base/utJsonValue.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "base/utCp1252.h"
#include "base/utStr.h"

namespace {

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
    case kJsonString2: Replace(kind, Storage{.string = new utStr_C(u"")}); break;
    case kJsonLiteral: SetLiteral(kJsonNull); break;
    case kJsonDouble: SetDouble(0.0); break;
    case kJsonInt64: SetInt64(0); break;
    case kJsonArray: SetArray(); break;
    case kJsonObject: SetObject(); break;
    default: break;
  }
}

void utJsonValue_C::Destroy(utJsonKind_E kind, Storage data) {
  switch (kind) {
    case kJsonString:
    case kJsonString2: delete data.string; break;
    case kJsonArray:
      for (utJsonValue_C* element : *data.array) delete element;
      delete data.array;
      break;
    case kJsonObject:
      for (auto& member : *data.object) delete member.second;
      delete data.object;
      break;
    default: break;
  }
}

void utJsonValue_C::Replace(utJsonKind_E kind, Storage data) {
  utJsonKind_E oldKind = fKind;
  Storage oldData = fData;
  fKind = kind;
  fData = data;
  Destroy(oldKind, oldData);
}

bool utJsonValue_C::Free() {
  if (fKind < kJsonNone || fKind > kJsonObject) return false;
  Replace(kJsonNone, Storage{nullptr});
  return true;
}

bool utJsonValue_C::Clear() {
  switch (fKind) {
    case kJsonString:
    case kJsonString2: fData.string->Assign(u""); return true;
    case kJsonLiteral: fData.literal = kJsonNull; return true;
    case kJsonDouble: fData.number = 0.0; return true;
    case kJsonInt64: fData.integer = 0; return true;
    case kJsonArray:
    case kJsonObject: Replace(fKind, CloneStorage(fKind, Storage{nullptr})); return true;
    default: return false;
  }
}

void utJsonValue_C::SetString(const char16_t* text) { Replace(kJsonString, Storage{.string = new utStr_C(text)}); }
void utJsonValue_C::SetString(const utStr_C& text) { Replace(kJsonString, Storage{.string = new utStr_C(text)}); }
void utJsonValue_C::SetString(std::u16string_view text) {
  auto* string = new utStr_C;
  string->AssignCount(text.data(), int(text.size()));
  Replace(kJsonString, Storage{.string = string});
}
void utJsonValue_C::SetString(const char* text) { SetString(std::u16string_view(WidenNarrow(text))); }
void utJsonValue_C::SetInt64(int64_t value) { Replace(kJsonInt64, Storage{.integer = value}); }
void utJsonValue_C::SetDouble(double value) { Replace(kJsonDouble, Storage{.number = value}); }
void utJsonValue_C::SetLiteral(utJsonLiteral_E code) { Replace(kJsonLiteral, Storage{.literal = code}); }
void utJsonValue_C::SetArray() { Replace(kJsonArray, Storage{.array = new utJsonArray_T}); }
void utJsonValue_C::SetObject() { Replace(kJsonObject, Storage{.object = new utJsonObject_T}); }

// A deep copy of the storage of a value; a null array or object storage gives an empty one.
utJsonValue_C::Storage utJsonValue_C::CloneStorage(utJsonKind_E kind, Storage data) {
  switch (kind) {
    case kJsonString:
    case kJsonString2: return Storage{.string = new utStr_C(*data.string)};
    case kJsonLiteral:
    case kJsonDouble:
    case kJsonInt64: return data;
    case kJsonArray: {
      auto* array = new utJsonArray_T;
      if (data.array) {
        array->reserve(data.array->size());
        for (const utJsonValue_C* element : *data.array) {
          auto* copy = new utJsonValue_C;
          copy->CopyFrom(*element);
          array->push_back(copy);
        }
      }
      return Storage{.array = array};
    }
    case kJsonObject: {
      std::vector<utJsonObject_T::value_type> members;
      if (data.object) {
        members.reserve(data.object->size());
        for (const auto& [key, value] : *data.object) {
          auto* copy = new utJsonValue_C;
          copy->CopyFrom(*value);
          members.emplace_back(key, copy);
        }
      }
      return Storage{.object = new utJsonObject_T(std::move(members))};
    }
    default: return Storage{nullptr};
  }
}

bool utJsonValue_C::CopyFrom(const utJsonValue_C& source) {
  if (source.fKind <= kJsonNone || source.fKind > kJsonObject) return false;
  utJsonKind_E kind = source.fKind == kJsonString2 ? kJsonString : source.fKind;
  Replace(kind, CloneStorage(source.fKind, source.fData));
  return true;
}

bool utJsonValue_C::Append(const utJsonValue_C& element) {
  if (fKind != kJsonArray) return false;
  auto* copy = new utJsonValue_C;
  copy->CopyFrom(element);
  fData.array->push_back(copy);
  return true;
}

bool utJsonValue_C::AppendOwned(utJsonValue_C* element) {
  if (fKind != kJsonArray || !element) return false;
  fData.array->push_back(element);
  return true;
}

bool utJsonValue_C::AddMember(const char16_t* key, const utJsonValue_C& value) {
  if (fKind != kJsonObject || fData.object->count(key ? key : u"")) return false;
  auto* copy = new utJsonValue_C;
  copy->CopyFrom(value);
  return AddMemberOwned(key, copy);
}

bool utJsonValue_C::AddMember(const utStr_C& key, const utJsonValue_C& value) {
  return AddMember(key.GetBuffer(), value);
}

bool utJsonValue_C::AddMemberOwned(const char16_t* key, utJsonValue_C* value) {
  if (fKind != kJsonObject || !value) return false;
  return fData.object->emplace(key ? key : u"", value).second;
}

bool utJsonValue_C::AddMemberOwned(const utStr_C& key, utJsonValue_C* value) {
  return AddMemberOwned(key.GetBuffer(), value);
}

utJsonValue_C* utJsonValue_C::Member(const char16_t* key) {
  if (fKind != kJsonObject) return nullptr;
  utJsonValue_C*& slot = (*fData.object)[key ? key : u""];
  if (!slot) slot = new utJsonValue_C;
  return slot;
}

utJsonValue_C* utJsonValue_C::Member(const char* key) { return Member(WidenNarrow(key).c_str()); }

bool utJsonValue_C::RemoveMember(const char16_t* key) {
  if (fKind != kJsonObject) return false;
  auto found = fData.object->find(key ? key : u"");
  if (found == fData.object->end()) return false;
  delete found->second;
  fData.object->erase(found);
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
      if (d >= 9223372036854775808.0) return INT64_MAX;
      if (d < -9223372036854775808.0) return INT64_MIN;
      return int64_t(d);
    }
    case kJsonInt64: return fData.integer;
    default: return defaultValue;
  }
}

double utJsonValue_C::GetDouble(double defaultValue) const {
  if (fKind == kJsonDouble) return fData.number;
  if (fKind == kJsonInt64) return double(fData.integer);
  return defaultValue;
}

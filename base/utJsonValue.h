#pragma once
// utJsonValue_C: one node of a JSON tree (string, literal, number, array or object) with its own
// text writer. Arrays own their elements, objects their keys and member values. The values of a
// read tree lie in blocks of their array or object: they leave it through RemoveMember or with the
// tree, never through delete.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/utJsonMembers.h"
#include "base/utStr.h"

class utJsonValue_C;

enum utJsonKind_E : int32_t {
  kJsonNone = 0,
  kJsonString = 1,
  kJsonString2 = 2,  // read, written and freed exactly as kJsonString
  kJsonLiteral = 3,
  kJsonDouble = 4,
  kJsonInt64 = 5,
  kJsonArray = 6,
  kJsonObject = 7,
};

enum utJsonLiteral_E : int32_t { kJsonTrue = 0, kJsonFalse = 1, kJsonNull = 2 };

using utJsonArray_T = std::vector<utJsonValue_C*>;
using utJsonObject_T = utJsonMembers_C;

class utJsonValue_C {
public:
  utJsonValue_C() = default;
  explicit utJsonValue_C(const char16_t* text);
  explicit utJsonValue_C(const char* text);  // Windows-1252
  explicit utJsonValue_C(const utStr_C& text);
  explicit utJsonValue_C(int value);
  explicit utJsonValue_C(double value);
  explicit utJsonValue_C(float value);
  // An empty value of the kind: "", null, 0.0, 0, [] or {}; any other number gives kind 0.
  explicit utJsonValue_C(utJsonKind_E kind);
  ~utJsonValue_C() {
    if (fKind != kJsonNone) Free();
  }
  utJsonValue_C(const utJsonValue_C&) = delete;  // deep copies go through CopyFrom
  utJsonValue_C& operator=(const utJsonValue_C&) = delete;

  // Destroys the storage and everything below it; kind 0 afterwards. False only for a kind above 7.
  bool Free();
  // Empties the value but keeps its kind; false for kind 0 and kinds above 7.
  bool Clear();

  void SetString(const char16_t* text);
  void SetString(const char* text);
  void SetString(const utStr_C& text);
  void SetString(std::u16string_view text);  // up to its first 0, if it holds one
  void SetInt64(int64_t value);
  void SetInt(int32_t value) { SetInt64(value); }
  void SetDouble(double value);
  void SetLiteral(utJsonLiteral_E code);
  void SetBool(bool value) { SetLiteral(value ? kJsonTrue : kJsonFalse); }
  void SetArray();
  void SetObject();

  utJsonValue_C& operator=(int value) { SetInt(value); return *this; }
  utJsonValue_C& operator=(float value) { SetDouble(value); return *this; }
  utJsonValue_C& operator=(double value) { SetDouble(value); return *this; }
  utJsonValue_C& operator=(const char* text) { SetString(text); return *this; }
  utJsonValue_C& operator=(const char16_t* text) { SetString(text); return *this; }
  utJsonValue_C& operator=(const utStr_C& text) { SetString(text); return *this; }

  // Deep copy of source into this value (a kind-2 string becomes kind 1); false, and this value
  // unchanged, for a source of kind 0 or above 7.
  bool CopyFrom(const utJsonValue_C& source);

  // Arrays only: appends a deep copy, or the value itself, which the array then owns.
  bool Append(const utJsonValue_C& element);
  bool AppendOwned(utJsonValue_C* element);
  // Objects only: adds the key with a deep copy, or with the value itself (owned from then on), when
  // the key is not present yet. On false the caller keeps an owned value.
  bool AddMember(const char16_t* key, const utJsonValue_C& value);
  bool AddMember(const utStr_C& key, const utJsonValue_C& value);
  bool AddMemberOwned(const char16_t* key, utJsonValue_C* value);
  bool AddMemberOwned(const utStr_C& key, utJsonValue_C* value);
  // Objects only (null otherwise): the member of the key, added as kind 0 when absent.
  utJsonValue_C* Member(const char16_t* key);
  utJsonValue_C* Member(const char* key);  // Windows-1252
  bool RemoveMember(const char16_t* key);

  utJsonKind_E GetType() const { return fKind; }
  utJsonArray_T* GetArray() const { return fKind == kJsonArray ? fData.children.array : nullptr; }
  utJsonObject_T* GetObject() const { return fKind == kJsonObject ? fData.children.object : nullptr; }
  // The string of a kind-1 value; null for every other kind.
  utStr_C* GetString() const { return fKind == kJsonString ? const_cast<utStr_C*>(&fData.string) : nullptr; }
  // Literal true 1, false and null 0, a double truncated toward zero (saturated at the 64-bit
  // limits; NaN has no integer and gives the default), an integer itself; the default otherwise.
  int64_t GetInt64(int64_t defaultValue) const;
  // A double itself, an integer converted; the default otherwise.
  double GetDouble(double defaultValue) const;

  // The value as text, owned by the caller: the fallback for kind 0; strings quoted and escaped
  // when quoteStrings is set; arrays and objects as " [ a , b ] " and " { "k" : v } ".
  utStr_C* ToText(const char16_t* fallback, bool quoteStrings) const;
  // Appends the same text to out.
  void WriteText(std::u16string& out, const char16_t* fallback, bool quoteStrings) const;

  // When set, the writer puts a line feed after each separator of this array or object.
  bool fLineBreaks = false;
  // When set on a number, the writer gives it with 17 significant digits, so that reading the text
  // gives back the same double. Copies do not keep it.
  bool fExactNumber = false;

private:
  // The reader builds its trees through the block functions below.
  friend class utJsonReader_C;

  // An array or object, and the block that holds the values read with it (null when none).
  struct Children {
    union {
      utJsonArray_T* array;
      utJsonObject_T* object;
    };
    utJsonValue_C* block;
  };
  // Scalars and the string live in the value itself: a parsed answer holds many of them, and a block
  // of their own each made a large tree slow to build and to free. The string is built in place.
  union Storage {
    Storage() : children{} {}
    ~Storage() {}
    utStr_C string;
    int32_t literal;
    double number;
    int64_t integer;
    Children children;
  };

  // Replaces the storage by data's, which is left with nothing to free, freeing the old one only after
  // the new one is in place, so that a source inside the old tree stays readable while it is built.
  void Replace(utJsonKind_E kind, Storage& data);
  void ReplaceText(utStr_C& text);
  // Moves the storage of the kind from one place to another, which holds none yet.
  static void Move(utJsonKind_E kind, Storage& from, Storage& to);
  static void Destroy(utJsonKind_E kind, Storage& data);
  // Builds a deep copy of the storage into copy, which holds none yet.
  static void CloneStorage(utJsonKind_E kind, const Storage& data, Storage& copy);

  // The values of one array or object as read lie side by side in one block: a value each on the
  // heap made a long answer's tree hundreds of thousands of small blocks, and freeing it cost more
  // per byte than freeing a short one's. The block goes with its array or object; a value in it is
  // only destroyed, never deleted, when it leaves the tree.
  static utJsonValue_C* NewBlock(size_t count);
  static void Release(utJsonValue_C* value);
  // Takes over the kind, storage and flags of other, which is left of kind 0; other lies outside
  // this value's tree.
  void TakeFrom(utJsonValue_C& other);
  // Takes over the array or object and the block of its values, replacing the storage.
  void AdoptArray(utJsonArray_T* array, utJsonValue_C* block);
  void AdoptObject(utJsonObject_T* object, utJsonValue_C* block);

  bool fInBlock = false;
  utJsonKind_E fKind = kJsonNone;
  Storage fData;
};

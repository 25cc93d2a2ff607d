#pragma once
// The index of value records: key (start type, start id, end id) to the live record of that key with
// the lowest id. It keeps each indexed record's key, so that a record written with another start or
// end moves to its new key.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/utBigBlock.h"

class qzvObjTable_C;
class qzvVal_C;

class qzvValIndex_C {
 public:
  struct Key {
    std::uint8_t startType;
    std::int32_t startId;
    std::int32_t endId;
    bool operator==(const Key&) const = default;
  };

  // The live records of the value table (none when there is none); read straight from the table, so
  // that no list of a large table is made and copied first.
  void Build(const qzvObjTable_C* table);
  void Add(qzvVal_C* v);
  void Remove(qzvVal_C* v);
  qzvVal_C* Find(const Key& k) const;

 private:
  // Per record id: the record, its indexed key and the next record id of the same key (0 at the end).
  // The key's fields are kept apart so that the flag fills the key's padding.
  struct Entry {
    qzvVal_C* record = nullptr;
    std::int32_t startId = 0;
    std::int32_t endId = 0;
    std::int32_t next = 0;
    std::uint8_t startType = 0;
    bool indexed = false;
    Key key() const { return Key{startType, startId, endId}; }
  };
  // One end id of an object, the first record id of that key and, while that record is the key's
  // only one, the record itself: most keys have one record, whose lookup then reads no entry.
  struct Field {
    std::int32_t endId;
    std::int32_t head;
    qzvVal_C* only;
  };
  // A slot of the object table (linear probing, at most half full): the object and where its fields
  // lie in `fields`, sorted by end id. An object whose last field went keeps its slot and an empty run.
  struct Object {
    std::int32_t startId = 0;
    std::uint8_t startType = 0;
    bool used = false;
    std::uint32_t begin = 0;
    std::uint32_t count = 0;
    std::uint32_t room = 0;
  };

  Object* FindObject(std::uint8_t type, std::int32_t id);
  const Object* FindObject(std::uint8_t type, std::int32_t id) const;
  Object& ObjectFor(std::uint8_t type, std::int32_t id);
  Field* FindField(const Object& o, std::int32_t endId);
  const Field* FindField(const Object& o, std::int32_t endId) const;
  Field& FieldFor(Object& o, std::int32_t endId);
  void Link(std::int32_t id, Entry& e);
  void NoteOnly(Field& f) const;
  void Insert(qzvVal_C* v);
  void Rebuild(std::size_t objectSlots);
  void Pack();
  std::size_t Home(std::uint8_t type, std::int32_t id) const;

  std::vector<Object, utBigBlockAllocator<Object>> objects;
  std::vector<Field, utBigBlockAllocator<Field>> fields;
  std::vector<Entry, utBigBlockAllocator<Entry>> byId;
  std::size_t objectCount = 0;  // used object slots
  std::size_t liveFields = 0;   // fields within the objects' runs
};

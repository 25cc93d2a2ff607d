/*
 * Turns the constant rows of a tag table into linked tags, parent references and attribute
 * specifications, and answers look-ups on them. Building takes two passes: the first creates every
 * tag, the second links parents and attributes, so a row may name a parent that stands further
 * down. All parts come from the caller's arena and all names from its pool, so both must outlive
 * the table. Errors set the failed flag, but building goes on where it can, to gather further
 * messages.
 */
#include "base/yqxml/xml/yqXDtd.h"

namespace {

// The pieces of a list after trimming its blanks, split at the separator; empty pieces are skipped.
class Pieces {
 public:
  Pieces(const char16_t* list, const char16_t* separator) {
    utStr_C text(list);
    text.Trim(u' ');
    fCount = text.Tokenize(&fItems, separator);
  }
  ~Pieces() { utStr_C::FreeTokens(&fItems); }
  Pieces(const Pieces&) = delete;
  Pieces& operator=(const Pieces&) = delete;

  int Count() const { return fCount; }
  const char16_t* operator[](int i) const { return fItems[i]; }

 private:
  char16_t** fItems = nullptr;
  int fCount = 0;
};

// Only a text of exactly one character can match: "S" gives 1, while "" and "SS" give 0, which is
// no type's code and which ParseSpec reports as wrong data.
int TypeOfLetter(const char16_t* letter) {
  if (!letter[0] || letter[1]) return 0;
  switch (letter[0]) {
    case u'S': return kAttrS;
    case u'F': return kAttrF;
    case u'O': return kAttrO;
    case u'A': return kAttrA;
    case u'P': return kAttrP;
    case u'T': return kAttrT;
    case u'N': return kAttrN;
    default: return 0;
  }
}

class DtdBuilder {
 public:
  DtdBuilder(yqXDtd_S& dtd, yqXArena_C& arena, utStrPool_C& pool, utStr_C& parserMessage)
      : fDtd(dtd), fArena(arena), fPool(pool), fParserMessage(parserMessage) {}

  void AddTags(const yqXDtdRow_S* rows) {
    // Appending through the tail pointer keeps the tags in row order, which yqXBuildDtd needs to
    // pair rows with tags.
    yqXTag_S** tail = &fDtd.fTags;
    for (const yqXDtdRow_S* row = rows; row->tagName; ++row) {
      // The arena hands out zeroed bytes, so the lists and counts not set here start as null and
      // 0.
      auto* tag = fArena.New<yqXTag_S>();
      if (!tag) return Fail();
      tag->fName = fPool.Intern(row->tagName);
      tag->fTextAllowed = row->textAllowed == 1;
      tag->fMayBeRoot = true;
      *tail = tag;
      tail = &tag->fNext;
      ++fDtd.fTagCount;
    }
  }

  void LinkParents(const yqXDtdRow_S& row, yqXTag_S* tag) {
    Pieces names(row.parentList, u":");
    // The count must match before anything is linked: a count of 3 with the list "a:b" adds no
    // parent at all, and the tag keeps fMayBeRoot.
    if (names.Count() != row.parentCount)
      return Message(u"Error: (DTD table) parent no (%d), and list (%s) are not consistent in tag (%s)\n",
                     row.parentCount, row.parentList ? row.parentList : u"", row.tagName);
    for (int i = 0; i < names.Count(); ++i) {
      // Interning gives the same pointer as the parent tag's own name, which FindTag needs because
      // it compares pointers.
      const yqXTag_S* parent = fDtd.FindTag(fPool.Intern(names[i]));
      if (!parent) {
        Message(u"Error: (DTD table) can not find the parent tag (%s) of tag (%s)\n", names[i], row.tagName);
        continue;
      }
      auto* ref = fArena.New<yqXTagRef_S>();
      if (!ref) return Fail();
      ref->fTag = const_cast<yqXTag_S*>(parent);
      // Put at the head, so the parents end up in reverse list order; HasParent only asks whether
      // one is there.
      ref->fNext = tag->fParents;
      tag->fParents = ref;
      ++tag->fParentCount;
      tag->fMayBeRoot = false;
    }
  }

  void AddAttrs(const yqXDtdRow_S& row, yqXTag_S* tag) {
    Pieces specs(row.attrList, u";");
    if (specs.Count() != row.attrCount)
      return Message(u"Error: (DTD table) attribute no (%d), and list (%s) are not consistent in tag (%s)\n",
                     row.attrCount, row.attrList ? row.attrList : u"", row.tagName);
    yqXAttrSpec_S** tail = &tag->fAttrs;
    for (int i = 0; i < specs.Count(); ++i) {
      yqXAttrSpec_S* spec = ParseSpec(specs[i]);
      // A wrong specification is left out while the others are kept, so fAttrCount can end up
      // below the row's count.
      if (!spec) continue;
      *tail = spec;
      tail = &spec->fNext;
      ++tag->fAttrCount;
    }
  }

 private:
  // "name:letter", and for F and O the enumeration values after further ":".
  yqXAttrSpec_S* ParseSpec(const char16_t* text) {
    Pieces parts(text, u":");
    // "mode:F:on:off" splits into four pieces: the name, the letter and, from index 2, the values
    // "on" and "off". Fewer than two pieces means there is no letter, which counts as wrong data.
    const int type = parts.Count() >= 2 ? TypeOfLetter(parts[1]) : 0;
    if (!type) {
      fParserMessage.Append(u"Error: (DTD table), wrong attribute data (");
      fParserMessage.Append(text);
      fParserMessage.Append(u").\n");
      fDtd.fFailed = true;
      return nullptr;
    }
    auto* spec = fArena.New<yqXAttrSpec_S>();
    if (!spec) return Fail(), nullptr;
    spec->fName = fPool.Intern(parts[0]);
    spec->fType = type;
    if (type != kAttrF && type != kAttrO) return spec;
    yqXEnumValue_S** tail = &spec->fValues;
    for (int i = 2; i < parts.Count(); ++i) {
      auto* value = fArena.New<yqXEnumValue_S>();
      if (!value) return Fail(), nullptr;
      value->fValue = fPool.Intern(parts[i]);
      *tail = value;
      tail = &value->fNext;
      ++spec->fValueCount;
    }
    return spec;
  }

  template <class... Args>
  void Message(const char16_t* format, Args... args) {
    utStr_C line;
    line.Format(format, args...);
    fDtd.fMessage.Append(line);
    fDtd.fFailed = true;
  }

  // The arenas ran out: the table is incomplete.
  void Fail() { fDtd.fFailed = true; }

  yqXDtd_S& fDtd;
  yqXArena_C& fArena;
  utStrPool_C& fPool;
  utStr_C& fParserMessage;
};

}  // namespace

// Compares pointers, not text: the name must be interned in the pool the table was built with, or
// an equal text will not match. The same holds for FindAttr and FindTag.
bool yqXTag_S::HasParent(const char16_t* internedName) const {
  for (const yqXTagRef_S* ref = fParents; ref; ref = ref->fNext)
    if (ref->fTag->fName == internedName) return true;
  return false;
}

const yqXAttrSpec_S* yqXTag_S::FindAttr(const char16_t* internedName) const {
  for (const yqXAttrSpec_S* attr = fAttrs; attr; attr = attr->fNext)
    if (attr->fName == internedName) return attr;
  return nullptr;
}

const yqXTag_S* yqXDtd_S::FindTag(const char16_t* internedName) const {
  for (const yqXTag_S* tag = fTags; tag; tag = tag->fNext)
    if (tag->fName == internedName) return tag;
  return nullptr;
}

void yqXBuildDtd(yqXDtd_S& dtd, const yqXDtdRow_S* rows, yqXArena_C& arena, utStrPool_C& pool,
                 utStr_C& parserMessage) {
  DtdBuilder builder(dtd, arena, pool, parserMessage);
  builder.AddTags(rows);
  yqXTag_S* tag = dtd.fTags;
  // Rows and tags advance in step. The test on tag ends the walk early when the arena ran out in
  // AddTags and the list is shorter than the table.
  for (const yqXDtdRow_S* row = rows; row->tagName && tag; ++row, tag = tag->fNext) {
    if (row->parentCount != 0) builder.LinkParents(*row, tag);
    if (row->attrCount != 0) builder.AddAttrs(*row, tag);
  }
}

#pragma once
// The tag table of the validating parser: which tags exist, which parents each may have (none: only the
// root), which attributes each declares and whether it may hold text. Given as constant rows, built into
// linked parts carved from the parser's arenas with every name interned in its pool, so that the checks
// during a parse are pointer comparisons.
#include "base/yqxml/xml/yqXArena.h"

#include "base/utStr.h"
#include "base/utStrPool.h"

// One row of a table; a table ends with a row whose tag name is null.
struct yqXDtdRow_S {
  const char16_t* tagName;
  int parentCount;           // names in parentList; 0: the tag may only be the root
  const char16_t* parentList;  // parent tag names separated by ":"
  int attrCount;             // specifications in attrList
  const char16_t* attrList;  // "name:letter[:value...]" separated by ";"
  unsigned char textAllowed;  // 1: the tag may hold text other than blanks
};

// Attribute type codes, by the letter that names each type in a table row.
enum yqXAttrType_E { kAttrS = 1, kAttrF = 2, kAttrO = 3, kAttrA = 4, kAttrP = 5, kAttrT = 7, kAttrN = 8 };

struct yqXEnumValue_S {
  const char16_t* fValue;
  yqXEnumValue_S* fNext;
};

struct yqXAttrSpec_S {
  const char16_t* fName;
  int fType;
  int fValueCount;
  yqXEnumValue_S* fValues;  // the enumeration of F and O
  yqXAttrSpec_S* fNext;
};

struct yqXTag_S;
struct yqXTagRef_S {
  yqXTag_S* fTag;
  yqXTagRef_S* fNext;
};

struct yqXTag_S {
  const char16_t* fName;
  bool fTextAllowed;
  bool fMayBeRoot;  // until a parent is added
  int fParentCount;
  yqXTagRef_S* fParents;
  int fAttrCount;
  yqXAttrSpec_S* fAttrs;
  yqXTag_S* fNext;  // table order

  bool HasParent(const char16_t* internedName) const;
  const yqXAttrSpec_S* FindAttr(const char16_t* internedName) const;
};

struct yqXDtd_S {
  bool fFailed = false;
  utStr_C fMessage;
  int fTagCount = 0;
  yqXTag_S* fTags = nullptr;

  // The tag of an interned name; null when the table has none.
  const yqXTag_S* FindTag(const char16_t* internedName) const;
};

// Builds the table from its rows. Inconsistencies set the failed flag; their messages go to the table's
// message, except wrong attribute specifications, which go straight to `parserMessage`.
void yqXBuildDtd(yqXDtd_S& dtd, const yqXDtdRow_S* rows, yqXArena_C& arena, utStrPool_C& pool,
                 utStr_C& parserMessage);

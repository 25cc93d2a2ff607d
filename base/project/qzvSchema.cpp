/*
 * Turns a kind number into everything needed to store that kind of record. Templates take a
 * pointer to a member and generate small bind, read and clear functions for it, so a column is
 * just a name with three function pointers. The column lists are joined in one static table with
 * the CREATE text and record size of their kind. A caller finds the definition by its number,
 * fills the text with names, then loops over the columns with one record. Nothing here changes at
 * run time, and the generated functions trust that the record passed in is of the list's own kind.
 */
#include "base/project/qzvSchema.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "base/project/qzvObj.h"
#include "base/project/qzvProjStore.h"
#include "base/project/qzvSQLite.h"

namespace {

// Takes a pointer to member apart. The primary template has no body, so a template argument that
// is not a pointer to member fails to compile.
template <class M>
struct MemberOf;
// For an inherited member, C is the base class that declares it, even when the code names it
// through a derived class. The casts below therefore go to the declaring class.
template <class C, class F>
struct MemberOf<F C::*> {
  using Class = C;
  using Field = F;
};

template <auto M>
using ClassOf = typename MemberOf<decltype(M)>::Class;
template <auto M>
using FieldOf = typename MemberOf<decltype(M)>::Field;

// Integers of every width go through sqlite3_bind_int: unsigned 32-bit colours as their bit pattern
// (0xFFFF55AA is stored as -43606, as older files hold them).
template <auto M>
void BindField(qzvSQLite_C& sql, int index, const qzvObj_C* record) {
  // The downcast is not checked at run time: a column from another kind's list would read memory
  // that is not the field it names.
  const auto& value = static_cast<const ClassOf<M>*>(record)->*M;
  using F = FieldOf<M>;
  // The branch is chosen at compile time and the others are discarded. An ordinary if would not
  // compile, since a text pointer cannot be cast to int with static_cast. Only double is matched
  // here: a float member would reach the integer branch and lose its fraction.
  if constexpr (std::is_same_v<F, double>) {
    sql.BindDouble(index, value);
  } else if constexpr (std::is_same_v<F, const char16_t*>) {
    sql.BindText(index, value, true);  // record texts live in the store's pool
  } else {
    sql.BindInt(index, static_cast<int>(value));
  }
}

// The mirror of BindField, with a 1-based column index. In a row of the whole table the first
// column of a list has index 3, after fID and fZero.
template <auto M>
void ReadField(qzvSQLite_C& sql, int index, qzvObj_C* record, qzvProjStore_C& store) {
  auto& field = static_cast<ClassOf<M>*>(record)->*M;
  using F = FieldOf<M>;
  if constexpr (std::is_same_v<F, double>) {
    field = sql.ColumnDouble(index);
  } else if constexpr (std::is_same_v<F, const char16_t*>) {
    // The column's text lives only until the next step or finalize, so the record must hold the
    // store's interned text instead of SQLite's pointer.
    field = store.Intern(sql.ColumnText(index));
  } else {
    // Casting back restores the bit pattern: -43606 read into an unsigned 32-bit field is
    // 0xFFFF55AA again. A narrower field keeps the low bits, so 300 read into a byte gives 44.
    field = static_cast<F>(sql.ColumnInt(index));
  }
}

template <auto M>
void ClearField(qzvObj_C* record) {
  // Value-initialises the field: numbers become 0 and texts null. Only the record's pointer to a
  // text is dropped, not the text in the pool.
  static_cast<ClassOf<M>*>(record)->*M = FieldOf<M>{};
}

// A POI's integer position lives in DOUBLE columns: written exactly, read truncated toward zero.
template <auto M>
void BindIntAsDouble(qzvSQLite_C& sql, int index, const qzvObj_C* record) {
  sql.BindDouble(index, static_cast<double>(static_cast<const ClassOf<M>*>(record)->*M));
}

// The store is not needed for a number; the unnamed parameter keeps the signature that
// qzvColumn_S::read asks for.
template <auto M>
void ReadIntAsDouble(qzvSQLite_C& sql, int index, qzvObj_C* record, qzvProjStore_C&) {
  // A plain cast of a double outside the integer range is undefined behaviour, and a file can hold
  // such a value, so the read goes through the saturating conversion.
  static_cast<ClassOf<M>*>(record)->*M = qzvSaturateToInt(sql.ColumnDouble(index));
}

// The member is a template argument, so each field gets its own plain functions and a column
// carries no state. Name and member are given separately, and the compiler does not check that
// they match.
template <auto M>
constexpr qzvColumn_S Col(const char16_t* name) {
  return {name, &BindField<M>, &ReadField<M>, &ClearField<M>};
}

// For integer members whose column is declared DOUBLE in the kind's CREATE text.
template <auto M>
constexpr qzvColumn_S ColIntAsDouble(const char16_t* name) {
  return {name, &BindIntAsDouble<M>, &ReadIntAsDouble<M>, &ClearField<M>};
}

// The header byte fUserFlag, stored by type records and value definitions.
constexpr qzvColumn_S kUserFlagByte = Col<&qzvObj_C::fUserFlag>(u"fUserFlag");

// ALTER TABLE appends at the end, so the order here must agree with the upgrade: it adds fOrder to
// TypeD first, then fUserFlag and fVStyleID. New and upgraded files then have the same layout.
const qzvColumn_S kType[] = {
    Col<&qzvType_C::fName>(u"fName"),         Col<&qzvType_C::fIcon>(u"fIcon"),
    Col<&qzvType_C::fParentID>(u"fParentID"), Col<&qzvType_C::fValID>(u"fValID"),
    Col<&qzvType_C::fOrder>(u"fOrder"),       kUserFlagByte,
    Col<&qzvType_C::fVStyleID>(u"fVStyleID"),
};

// The upgrade appends fDescription and fUserText, in this order, to both TagD and FileD.
const qzvColumn_S kTagD[] = {
    Col<&qzvTagD_C::fName>(u"fName"),
    Col<&qzvTagD_C::fObjType>(u"fObjType"),
    Col<&qzvTagD_C::fDescription>(u"fDescription"),
    Col<&qzvTagD_C::fUserText>(u"fUserText"),
};

const qzvColumn_S kValD[] = {
    Col<&qzvValD_C::fName>(u"fName"),     Col<&qzvValD_C::fParentID>(u"fParentID"),
    Col<&qzvValD_C::fObjType>(u"fObjType"), Col<&qzvValD_C::fNextID>(u"fNextID"),
    Col<&qzvValD_C::fPrevID>(u"fPrevID"), kUserFlagByte,
};

// The upgrade also creates VSTag from this list, so a change here reaches more than one table.
const qzvColumn_S kTag[] = {
    Col<&qzvTag_C::fStartType>(u"fStartType"),
    Col<&qzvTag_C::fStartID>(u"fStartID"),
    Col<&qzvTag_C::fEndType>(u"fEndType"),
    Col<&qzvTag_C::fEndID>(u"fEndID"),
};

const qzvColumn_S kVal[] = {
    Col<&qzvVal_C::fStartType>(u"fStartType"), Col<&qzvVal_C::fStartID>(u"fStartID"),
    Col<&qzvVal_C::fEndType>(u"fEndType"),     Col<&qzvVal_C::fEndID>(u"fEndID"),
    Col<&qzvVal_C::fValue>(u"fValue"),
};

// fName comes last because the upgrade appends it to CP.
const qzvColumn_S kCP[] = {
    Col<&qzvCP_C::fParentID>(u"fParentID"),   Col<&qzvCP_C::fPosX>(u"fPosX"),
    Col<&qzvCP_C::fPosY>(u"fPosY"),           Col<&qzvCP_C::fLongitude>(u"fLongitude"),
    Col<&qzvCP_C::fLatitude>(u"fLatitude"),   Col<&qzvCP_C::fName>(u"fName"),
};

// The upgrade appends the last three: fRealLong and fRealLati in one step, fAltitude in the next.
const qzvColumn_S kPOI[] = {
    Col<&qzvPOI_C::fName>(u"fName"),
    Col<&qzvPOI_C::fTypeID>(u"fTypeID"),
    Col<&qzvPOI_C::fMapID>(u"fMapID"),
    ColIntAsDouble<&qzvPOI_C::fLongitude>(u"fLongitude"),
    ColIntAsDouble<&qzvPOI_C::fLatitude>(u"fLatitude"),
    Col<&qzvPOI_C::fRealLong>(u"fRealLong"),
    Col<&qzvPOI_C::fRealLati>(u"fRealLati"),
    Col<&qzvPOI_C::fAltitude>(u"fAltitude"),
};

// The columns up to fOrder are those that the upgrade recreates WP with; the six after it follow
// in the order in which later steps add them.
const qzvColumn_S kWayPoint[] = {
    Col<&qzvWayPoint_C::fParentID>(u"fParentID"),       Col<&qzvWayPoint_C::fNextID>(u"fNextID"),
    Col<&qzvWayPoint_C::fGPSLogID>(u"fGPSLogID"),       Col<&qzvWayPoint_C::fMapID>(u"fMapID"),
    Col<&qzvWayPoint_C::fPosX>(u"fPosX"),               Col<&qzvWayPoint_C::fPosY>(u"fPosY"),
    Col<&qzvWayPoint_C::fLongitude>(u"fLongitude"),     Col<&qzvWayPoint_C::fLatitude>(u"fLatitude"),
    Col<&qzvWayPoint_C::fAltitude>(u"fAltitude"),       Col<&qzvWayPoint_C::fOrder>(u"fOrder"),
    Col<&qzvWayPoint_C::fTemperature>(u"fTemperature"), Col<&qzvWayPoint_C::fMBar>(u"fMBar"),
    Col<&qzvWayPoint_C::fBPM>(u"fBPM"),                 Col<&qzvWayPoint_C::fRPM>(u"fRPM"),
    Col<&qzvWayPoint_C::fMBarAlti>(u"fMBarAlti"),       Col<&qzvWayPoint_C::fRPMSpeed>(u"fRPMSpeed"),
};

const qzvColumn_S kLine[] = {
    Col<&qzvLine_C::fName>(u"fName"),         Col<&qzvLine_C::fTypeID>(u"fTypeID"),
    Col<&qzvLine_C::fIsGroup>(u"fIsGroup"),   Col<&qzvLine_C::fParentID>(u"fParentID"),
    Col<&qzvLine_C::fVPID>(u"fVPID"),         Col<&qzvLine_C::fStartID>(u"fStartID"),
    Col<&qzvLine_C::fEndID>(u"fEndID"),       Col<&qzvLine_C::f1stWPID>(u"f1stWPID"),
    Col<&qzvLine_C::fLstWPID>(u"fLstWPID"),   Col<&qzvLine_C::fMapID>(u"fMapID"),
};

// From fOrder on, the columns stand in the order in which two upgrade steps append them, ending
// with the eight corner coordinates.
const qzvColumn_S kMap[] = {
    Col<&qzvMap_C::fName>(u"fName"),           Col<&qzvMap_C::fFile>(u"fFile"),
    Col<&qzvMap_C::fParentID>(u"fParentID"),   Col<&qzvMap_C::fBeCal>(u"fBeCal"),
    Col<&qzvMap_C::fOrder>(u"fOrder"),         Col<&qzvMap_C::fMapLevel>(u"fMapLevel"),
    Col<&qzvMap_C::fMapGSize>(u"fMapGSize"),   Col<&qzvMap_C::fMapWidth>(u"fMapWidth"),
    Col<&qzvMap_C::fMapHeight>(u"fMapHeight"), Col<&qzvMap_C::fMapGlobal>(u"fMapGlobal"),
    Col<&qzvMap_C::fMapLBLong>(u"fMapLBLong"), Col<&qzvMap_C::fMapLBLati>(u"fMapLBLati"),
    Col<&qzvMap_C::fMapLULong>(u"fMapLULong"), Col<&qzvMap_C::fMapLULati>(u"fMapLULati"),
    Col<&qzvMap_C::fMapRULong>(u"fMapRULong"), Col<&qzvMap_C::fMapRULati>(u"fMapRULati"),
    Col<&qzvMap_C::fMapRBLong>(u"fMapRBLong"), Col<&qzvMap_C::fMapRBLati>(u"fMapRBLati"),
};

// The three property lists are alike except for the type of fValue, which selects the bind and
// read branches.
const qzvColumn_S kPropInt[] = {
    Col<&qzvPropInt_C::fName>(u"fName"),         Col<&qzvPropInt_C::fObjType>(u"fObjType"),
    Col<&qzvPropInt_C::fObjID>(u"fObjID"),       Col<&qzvProp_C::fUserFlag>(u"fUserFlag"),
    Col<&qzvPropInt_C::fValue>(u"fValue"),
};
const qzvColumn_S kPropDouble[] = {
    Col<&qzvPropDouble_C::fName>(u"fName"),      Col<&qzvPropDouble_C::fObjType>(u"fObjType"),
    Col<&qzvPropDouble_C::fObjID>(u"fObjID"),    Col<&qzvProp_C::fUserFlag>(u"fUserFlag"),
    Col<&qzvPropDouble_C::fValue>(u"fValue"),
};
const qzvColumn_S kPropText[] = {
    Col<&qzvPropText_C::fName>(u"fName"),        Col<&qzvPropText_C::fObjType>(u"fObjType"),
    Col<&qzvPropText_C::fObjID>(u"fObjID"),      Col<&qzvProp_C::fUserFlag>(u"fUserFlag"),
    Col<&qzvPropText_C::fValue>(u"fValue"),
};

const qzvColumn_S kVP[] = {
    Col<&qzvVP_C::fName>(u"fName"),   Col<&qzvVP_C::fTypeID>(u"fTypeID"), Col<&qzvVP_C::fParentID>(u"fParentID"),
    Col<&qzvVP_C::fPOIID>(u"fPOIID"), Col<&qzvVP_C::fWPID>(u"fWPID"),     Col<&qzvVP_C::fVPID>(u"fVPID"),
    Col<&qzvVP_C::fOrder>(u"fOrder"),
};

// The upgrade first creates GPSLog with three of these columns and adds the fGSensor ones later.
const qzvColumn_S kGPSLog[] = {
    Col<&qzvGPSLog_C::fGPSTime1>(u"fGPSTime1"), Col<&qzvGPSLog_C::fGPSTime2>(u"fGPSTime2"),
    Col<&qzvGPSLog_C::fGPSSpeed>(u"fGPSSpeed"), Col<&qzvGPSLog_C::fGSensorX>(u"fGSensorX"),
    Col<&qzvGPSLog_C::fGSensorY>(u"fGSensorY"), Col<&qzvGPSLog_C::fGSensorZ>(u"fGSensorZ"),
};

const qzvColumn_S kVStyle[] = {
    Col<&qzvVStyle_C::fName>(u"fName"),
    Col<&qzvVStyle_C::fVSDefineType>(u"fVSDefineType"),
    Col<&qzvVStyle_C::fVSStyleType>(u"fVSStyleType"),
    Col<&qzvVStyle_C::fVSPattern>(u"fVSPattern"),
    Col<&qzvVStyle_C::fVSWidth>(u"fVSWidth"),
    Col<&qzvVStyle_C::fVSHeight>(u"fVSHeight"),
    Col<&qzvVStyle_C::fVSFColor>(u"fVSFColor"),
    Col<&qzvVStyle_C::fVSBColor>(u"fVSBColor"),
    Col<&qzvVStyle_C::fVSOColor>(u"fVSOColor"),
    Col<&qzvVStyle_C::fVSFontSize>(u"fVSFontSize"),
    Col<&qzvVStyle_C::fVSFontName>(u"fVSFontName"),
    Col<&qzvVStyle_C::fVSPatternName>(u"fVSPatternName"),
    Col<&qzvVStyle_C::fVSIconName>(u"fVSIconName"),
};

// The array is taken by reference so that N, and with it the count, follows the list by itself.
// The CREATE text needs count + 3 markers, for the table, fID and fZero: kTag has 4 columns and
// its text 7. Having an fOrder column does not set the ordered flag; it must be passed.
template <class Record, size_t N>
constexpr qzvKindDef_S Kind(std::uint8_t kind, const char16_t* create, const qzvColumn_S (&columns)[N],
                            bool ordered = false) {
  return {kind, create, columns, static_cast<int>(N), ordered, sizeof(Record)};
}

// The upgrade writes kind numbers into the summary table, so an existing entry cannot be
// renumbered without losing the match with files. Text, list and record type of an entry must be
// changed together.
const qzvKindDef_S kKinds[] = {
    Kind<qzvType_C>(1,
         u"CREATE TABLE %s (%s INT PRIMARY KEY, %s INT, %s VARCHAR(256), %s VARCHAR(256), %s INT, %s INT, %s INT, "
         u"%s INT, %s INT);",
         kType, true),
    Kind<qzvTagD_C>(2, u"CREATE TABLE %s (%s INT PRIMARY KEY, %s INT, %s VARCHAR(256), %s INT, %s VARCHAR(256), %s TEXT);",
         kTagD),
    Kind<qzvValD_C>(3,
         u"CREATE TABLE %s (%s INT PRIMARY KEY, %s INT, %s VARCHAR(256), %s INT, %s INT, %s INT, %s INT, %s INT);",
         kValD),
    Kind<qzvTag_C>(4, u"CREATE TABLE %s (%s INT PRIMARY KEY, %s INT, %s INT, %s INT, %s INT, %s INT);", kTag),
    Kind<qzvVal_C>(5, u"CREATE TABLE %s (%s INT PRIMARY KEY, %s INT, %s INT, %s INT, %s INT, %s INT, %s TEXT);", kVal),
    Kind<qzvCP_C>(6,
         u"CREATE TABLE %s (%s INT PRIMARY KEY, %s INT, %s INT, %s INT, %s INT, %s DOUBLE, %s DOUBLE, %s TEXT);",
         kCP),
    Kind<qzvPOI_C>(7,
         u"CREATE TABLE %s (%s INT PRIMARY KEY, %s INT, %s VARCHAR(128), %s INT, %s INT, %s DOUBLE, %s DOUBLE, "
         u"%s DOUBLE, %s DOUBLE, %s DOUBLE);",
         kPOI),
    Kind<qzvWayPoint_C>(8,
         u"CREATE TABLE %s (%s INT PRIMARY KEY, %s INT, %s INT, %s INT, %s INT, %s INT, %s INT, %s INT, "
         u"%s DOUBLE, %s DOUBLE, %s DOUBLE, %s INT, %s DOUBLE, %s DOUBLE, %s DOUBLE, %s DOUBLE, %s DOUBLE, "
         u"%s DOUBLE);",
         kWayPoint),
    Kind<qzvLine_C>(9,
         u"CREATE TABLE %s (%s INT PRIMARY KEY, %s INT, %s VARCHAR(256), %s INT, %s INT, %s INT, %s INT, %s INT, "
         u"%s INT, %s INT, %s INT, %s INT);",
         kLine),
    Kind<qzvMap_C>(16,
         u"CREATE TABLE %s (%s INT PRIMARY KEY, %s INT, %s VARCHAR(256), %s VARCHAR(256), %s INT, %s INT, %s INT, "
         u"%s INT, %s INT, %s INT, %s INT, %s INT, %s DOUBLE, %s DOUBLE, %s DOUBLE, %s DOUBLE, %s DOUBLE, "
         u"%s DOUBLE, %s DOUBLE, %s DOUBLE);",
         kMap, true),
    Kind<qzvPropInt_C>(17, u"CREATE TABLE %s (%s INT PRIMARY KEY, %s INT, %s VARCHAR(256), %s INT, %s INT, %s INT, %s INT);",
         kPropInt),
    Kind<qzvPropDouble_C>(18, u"CREATE TABLE %s (%s INT PRIMARY KEY, %s INT, %s VARCHAR(256), %s INT, %s INT, %s INT, %s DOUBLE);",
         kPropDouble),
    Kind<qzvPropText_C>(19, u"CREATE TABLE %s (%s INT PRIMARY KEY, %s INT, %s VARCHAR(256), %s INT, %s INT, %s INT, %s TEXT);",
         kPropText),
    Kind<qzvVP_C>(20,
         u"CREATE TABLE %s (%s INT PRIMARY KEY, %s INT, %s VARCHAR(128), %s INT, %s INT, %s INT, %s INT, %s INT, "
         u"%s INT);",
         kVP),
    Kind<qzvGPSLog_C>(21,
         u"CREATE TABLE %s (%s INT PRIMARY KEY, %s INT, %s INT, %s INT, %s DOUBLE, %s DOUBLE, %s DOUBLE, "
         u"%s DOUBLE);",
         kGPSLog),
    Kind<qzvVStyle_C>(22,
         u"CREATE TABLE %s (%s INT PRIMARY KEY, %s INT, %s VARCHAR(256), %s INT, %s INT, %s INT, %s INT, %s INT, "
         u"%s INT, %s INT, %s INT, %s INT, %s VARCHAR(128), %s VARCHAR(128), %s VARCHAR(128));",
         kVStyle),
};

}  // namespace

// The extern declaration in the header gives this const array external linkage; without it the
// name would be private to this source file.
const char16_t kqzvSummaryTable[] = u"QzvBaseLib";
// The upgrade inserts summary rows by position, so the columns must stay four integers followed by
// the name.
const char16_t kqzvSummaryCreate[] = u"CREATE TABLE %s (%s INT, %s INT, %s INT, %s INT, %s VARCHAR(128));";

// A linear search over 16 entries. The result points into the static table, so it stays valid and
// is not the caller's to free. Comparing as int keeps 257 from wrapping round to kind 1.
const qzvKindDef_S* qzvFindKind(int kind) {
  for (const qzvKindDef_S& def : kKinds) {
    if (def.kind == kind) return &def;
  }
  return nullptr;
}

// Names go in as they are, without quoting, and are not searched for further markers. With the
// names WP and fBPM, "ALTER TABLE %s ADD %s" becomes "ALTER TABLE WP ADD fBPM". Surplus names are
// ignored, and markers left over when the names run out are copied unchanged.
std::u16string qzvFillNames(const char16_t* format, const char16_t* const* names, int count) {
  std::u16string out;
  int next = 0;
  for (const char16_t* p = format; *p; ++p) {
    // Looking one character ahead stays within the text, because p[0] is not the terminator here.
    if (p[0] == u'%' && p[1] == u's' && next < count) {
      out += names[next++];
      // Steps over the percent sign; the loop's own increment then steps over the s.
      ++p;
      continue;
    }
    out += *p;
  }
  return out;
}

std::int32_t qzvSaturateToInt(double value) {
  // Must come first: comparisons with NaN are false, so it would pass both range tests and reach
  // the cast.
  if (std::isnan(value)) return 0;
  // Both limits are exact as doubles, so after the two tests the cast below sees only values it
  // can represent. -3e9 gives -2147483648 here.
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  // 12.9 gives 12 and -12.9 gives -12.
  return static_cast<std::int32_t>(value);  // truncates toward zero
}

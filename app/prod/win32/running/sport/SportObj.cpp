/*
 * Keeps named record fields as text and converts between that text, numbers, dates and 100-ns
 * FILETIME counts. The typed getters and setters of CSportValueObj go through GetValueText and
 * SetValueText, which look up the record type, then the value definition, and then read or write
 * the value. All objects share two function-local statics: a cache of types and definitions,
 * emptied when the document generation changes, and a registry from record id to value object.
 * Neither takes a lock, so calls must not overlap between threads.
 */
#include "app/prod/win32/running/sport/SportObj.h"

#include <charconv>
#include <map>
#include <string_view>
#include <unordered_map>

#include "app/prod/win32/running/sport/SportDb.h"
#include "base/project/qzvObj.h"
#include "base/utCalendar.h"
#include "base/utTicks.h"
#include "base/utWiden.h"

namespace {

// Signed, so that differences between times can go negative, as day numbers before kEpoch need.
std::int64_t Ticks(const FILETIME& t) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

FILETIME FromTicks(std::int64_t ticks) {
  const auto u = static_cast<std::uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(u & 0xFFFFFFFFu), static_cast<DWORD>(u >> 32)};
}

// Does no range checks; FieldsToFileTime makes them before calling. The added constant moves the
// day count from 1970 to the FILETIME start in 1601.
std::int64_t FieldsToTicks(int year, int month, int day, int hour, int minute, int second) {
  const std::int64_t days = DaysFromCivil(year, month, day) + kDays1601To1970;
  return days * kTicksPerDay + (std::int64_t{hour} * 3600 + minute * 60 + second) * kTicksPerSecond;
}

void TicksToFields(std::int64_t ticks, int& year, int& month, int& day, int& hour, int& minute, int& second) {
  std::int64_t days = ticks / kTicksPerDay;
  std::int64_t rest = ticks % kTicksPerDay;
  // Division truncates towards zero, so times before 1601 need correcting: -1 tick gives day 0 and
  // rest -1, which becomes day -1 at 23:59:59.
  if (rest < 0) {
    rest += kTicksPerDay;
    --days;
  }
  const CivilDate_S date = CivilFromDays(days - kDays1601To1970);
  year = static_cast<int>(date.year), month = date.month, day = date.day;
  const std::int64_t seconds = rest / kTicksPerSecond;
  hour = static_cast<int>(seconds / 3600);
  minute = static_cast<int>(seconds / 60 % 60);
  second = static_cast<int>(seconds % 60);
}

// Day zero for GetDayNumber and DatePairFromDayNumber, at noon like every valid ToFileTime result.
// Static initialisers in other translation units must not rely on it, as their order is not fixed.
const FILETIME kEpoch = DateStru(2000, 1, 2).ToFileTime();

// The ASCII digits, sign and point of a wide text, up to the first character that cannot belong to a
// number; from_chars then reads exactly what "%d"/"%f" scanning would.
std::string NarrowNumberPrefix(std::u16string_view text, size_t& pos) {
  while (pos < text.size() && (text[pos] == u' ' || text[pos] == u'\t' || text[pos] == u'\n' || text[pos] == u'\r'))
    ++pos;
  std::string out;
  for (; pos < text.size(); ++pos) {
    const char16_t c = text[pos];
    // The range test comes before the cast, which would otherwise fold U+0131 into the digit '1'.
    // Letters pass too, so the whole run is consumed even if only its start is a number: reading
    // "12.5" as int gives 12 and leaves pos after the 5.
    if (c > 0x7F || !(std::isalnum(static_cast<unsigned char>(c)) || c == u'+' || c == u'-' || c == u'.')) break;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

template <class T>
bool ReadNumber(std::u16string_view text, size_t& pos, T& value) {
  std::string s = NarrowNumberPrefix(text, pos);
  std::string_view v = s;
  // from_chars does not accept a leading plus sign.
  if (!v.empty() && v[0] == '+') v.remove_prefix(1);
  T parsed{};
  const auto result = std::from_chars(v.data(), v.data() + v.size(), parsed);
  // A number too large for T also counts as a failure and leaves value as it was, which is 0 when
  // called from ReadNumbers.
  if (result.ec != std::errc() || result.ptr == v.data()) return false;
  value = parsed;
  return true;
}

template <class T>
int ReadNumbers(const std::u16string& text, T* values, int count) {
  // Zeroing every slot first lets callers pass uninitialised arrays and use values beyond the
  // returned count. For "1 2,3" and a count of 3, the comma ends the scan: the values are 1, 2, 0
  // and the result is 2.
  for (int i = 0; i < count; ++i) values[i] = T{};
  size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    const size_t before = pos;
    if (!ReadNumber(text, pos, values[i])) return i;
    // The next number begins after a blank; a glued rest ("3abc") ends the scan.
    if (pos < text.size() && text[pos] != u' ' && text[pos] != u'\t') return i + 1;
    (void)before;
  }
  return count;
}

// Caches of record types and definitions of one open document.
struct TypeCache {
  std::uint64_t generation = 0;
  std::map<std::pair<int, std::u16string>, qzvType_C*> types;
  // Keyed by type id as well as name, since two types may have a field of the same name.
  std::map<std::pair<std::int32_t, std::u16string>, qzvValD_C*> fields;

  // Has to run before each lookup, because cached pointers belong to the document of the stored
  // generation.
  void Refresh() {
    const std::uint64_t now = SportDocGeneration();
    if (generation == now) return;
    generation = now;
    types.clear();
    fields.clear();
  }
};

TypeCache& Cache() {
  static TypeCache cache;
  return cache;
}

// The pointers are not owned: the CSportValueObj constructor adds them and Unregister takes them
// out.
std::unordered_map<int, CSportValueObj*>& Registry() {
  static std::unordered_map<int, CSportValueObj*> registry;
  return registry;
}

}  // namespace

DateStru DateStru::FromFileTime(const FILETIME& time) {
  int y, m, d, h, mi, s;
  TicksToFields(Ticks(time), y, m, d, h, mi, s);
  return DateStru(y, m, d);
}

// An invalid date, such as the default 0/0/0, fails the range check and gives a zero FILETIME.
FILETIME DateStru::ToFileTime() const {
  FILETIME out{};
  FieldsToFileTime(year, month, day, 12, 0, 0, out);
  return out;
}

int DateStru::GetDayNumber() const {
  // With both times at noon the difference is a whole number of days, so the division is exact:
  // 2000-01-09 gives 7. An invalid date gives a large negative number.
  return static_cast<int>((Ticks(ToFileTime()) - Ticks(kEpoch)) / kTicksPerDay);
}

int CompareDates(const DateStru& a, const DateStru& b) {
  if (a.year != b.year) return a.year < b.year ? -1 : 1;
  if (a.month != b.month) return a.month < b.month ? -1 : 1;
  if (a.day != b.day) return a.day < b.day ? -1 : 1;
  return 0;
}

int TimeRangeStru::GetDurationHMS(int& hours, int& minutes, int& seconds) const {
  const std::uint64_t d = static_cast<std::uint64_t>(Ticks(end)) - static_cast<std::uint64_t>(Ticks(start));
  SplitDurationHMS(static_cast<std::int64_t>(d), hours, minutes, seconds);
  return seconds;
}

// Takes the whole units out one after another and drops fractions of a second: 37,250,000,000
// gives 1 h, 2 min, 5 s. The value is divided as unsigned, so it must not be negative.
void SplitDurationHMS(std::int64_t duration, int& hours, int& minutes, int& seconds) {
  std::uint64_t d = static_cast<std::uint64_t>(duration);
  hours = static_cast<int>(d / 36'000'000'000ull);
  d -= static_cast<std::uint64_t>(hours) * 36'000'000'000ull;
  minutes = static_cast<int>(d / 600'000'000ull);
  d -= static_cast<std::uint64_t>(minutes) * 600'000'000ull;
  seconds = static_cast<int>(d / 10'000'000ull);
}

void DatePairFromDayNumber(int n, DateStru& first, DateStru& last) {
  // The inverse of GetDayNumber: 7 gives 2000-01-09.
  first = DateStru::FromFileTime(FromTicks(Ticks(kEpoch) + std::int64_t{n} * kTicksPerDay));
  last = first;
}

FILETIME& CopyFileTime(FILETIME& dst, const FILETIME& src) {
  dst.dwLowDateTime = src.dwLowDateTime;
  dst.dwHighDateTime = src.dwHighDateTime;
  return dst;
}

FILETIME SubtractFileTime(const FILETIME& src, std::int64_t value) {
  // Unsigned arithmetic wraps where signed overflow would be undefined. A negative value moves the
  // time forward.
  return FromTicks(static_cast<std::int64_t>(static_cast<std::uint64_t>(Ticks(src)) - static_cast<std::uint64_t>(value)));
}

void FileTimeToLocalFields(const FILETIME& utc, int biasMinutes, bool dstFlag, int& year, int& month, int& day,
                           int& hour, int& minute, int& second) {
  // With a bias of -60 and dstFlag set, bias becomes -120, so 10:00 UTC turns into 12:00 local.
  const std::int64_t bias = dstFlag ? biasMinutes - 60 : biasMinutes;
  TicksToFields(Ticks(utc) - bias * 600'000'000, year, month, day, hour, minute, second);
}

// On failure out keeps its old value, which ToFileTime relies on for its zero result. The year
// limits are those of SYSTEMTIME.
bool FieldsToFileTime(int year, int month, int day, int hour, int minute, int second, FILETIME& out) {
  if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59)
    return false;
  if (day > DaysInMonth(year, month)) return false;
  out = FromTicks(FieldsToTicks(year, month, day, hour, minute, second));
  return true;
}

std::u16string SportFormatInt(int value) {
  // An int takes at most 11 characters, so the conversion cannot run out of room.
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return Widen(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

std::u16string SportFormatDouble(double value) {
  // The largest double has 309 digits before the point; with sign, point and six decimals that
  // makes 317 characters.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  return Widen(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

std::u16string SportFormatTime(std::uint32_t high, std::uint32_t low) {
  // Each word is written as signed, 0xFFFFFFFF as "-1", because SportReadTime parses into int and
  // casts back; an unsigned text above the int range would fail to parse there.
  return SportFormatInt(static_cast<std::int32_t>(high)) + u" " + SportFormatInt(static_cast<std::int32_t>(low));
}

std::u16string SportFormatDate(const DateStru& date) {
  return SportFormatInt(date.year) + u" " + SportFormatInt(date.month) + u" " + SportFormatInt(date.day);
}

int SportReadInt(const std::u16string& text) {
  int value = 0;
  ReadNumbers(text, &value, 1);
  return value;
}

double SportReadDouble(const std::u16string& text) {
  double value = 0.0;
  ReadNumbers(text, &value, 1);
  return value;
}

int SportReadInts(const std::u16string& text, int* values, int count) { return ReadNumbers(text, values, count); }

int SportReadDoubles(const std::u16string& text, double* values, int count) { return ReadNumbers(text, values, count); }

bool SportReadTime(const std::u16string& text, std::uint32_t& high, std::uint32_t& low) {
  int words[2];
  const int n = ReadNumbers(text, words, 2);
  high = static_cast<std::uint32_t>(words[0]);
  low = static_cast<std::uint32_t>(words[1]);
  // With fewer than two numbers the result is false, yet high and low have been overwritten,
  // missing words with 0.
  return n == 2;
}

qzvType_C* FindSportType(int objectType, const char16_t* typeName) {
  TypeCache& cache = Cache();
  cache.Refresh();
  const auto key = std::make_pair(objectType, std::u16string(typeName));
  if (auto it = cache.types.find(key); it != cache.types.end()) return it->second;
  qzvType_C* type = SportFindOrCreateType(objectType, typeName);
  if (type != nullptr) cache.types.emplace(key, type);  // a miss is asked again next time
  return type;
}

qzvValD_C* FindSportField(qzvType_C* type, const char16_t* fieldName) {
  // Accepting a null type lets GetUserField and its siblings pass on a failed type lookup
  // unchecked.
  if (type == nullptr || fieldName == nullptr) return nullptr;
  TypeCache& cache = Cache();
  cache.Refresh();
  const auto key = std::make_pair(type->GetID(), std::u16string(fieldName));
  if (auto it = cache.fields.find(key); it != cache.fields.end()) return it->second;
  qzvValD_C* def = SportFindOrCreateValD(type, fieldName);
  if (def != nullptr) cache.fields.emplace(key, def);
  return def;
}

qzvType_C* GetUserType() { return FindSportType(kqzvPOI, u"TypeUser"); }
qzvValD_C* GetUserField(const char16_t* name) { return FindSportField(GetUserType(), name); }
qzvType_C* GetTrackType() { return FindSportType(kqzvLine, u"TypeTrack"); }
qzvValD_C* GetTrackField(const char16_t* name) { return FindSportField(GetTrackType(), name); }
qzvType_C* GetDateRecordType() { return FindSportType(kqzvPOI, u"TypeDateRecord"); }
qzvValD_C* GetDateRecordField(const char16_t* name) { return FindSportField(GetDateRecordType(), name); }

std::u16string ReadSportField(const qzvObj_C* record, qzvValD_C* definition) {
  const qzvVal_C* value = SportFindValOf(definition, record);
  // A value without text reads like a missing one; building a string from a null pointer would be
  // undefined.
  if (value == nullptr || value->GetValue() == nullptr) return {};
  return value->GetValue();
}

bool WriteSportField(const qzvObj_C* record, qzvValD_C* definition, const std::u16string& text) {
  if (record == nullptr || definition == nullptr) return false;
  // Reuses the record's existing value, so a new one is created only on the first write.
  if (qzvVal_C* value = SportFindValOf(definition, record)) {
    value->SetValue(text.c_str(), true);
    return true;
  }
  return SportCreateVal(SportActiveDoc(), text.c_str(), record, definition) != nullptr;
}

CSportValueObj::CSportValueObj(qzvPOI_C* record, const std::u16string& typeName)
    : fTypeName(typeName), fRecord(record) {
  if (fRecord == nullptr) return;
  // The id is kept apart from the record so that Unregister, which also runs on destruction, never
  // has to touch a record that may be gone.
  fRegisteredId = fRecord->GetID();
  // A later object on the same record takes over the entry; FindById then no longer returns the
  // earlier one.
  Registry()[fRegisteredId] = this;
}

CSportValueObj::~CSportValueObj() { Unregister(); }

void CSportValueObj::Unregister() {
  auto& registry = Registry();
  // Only this object's own entry: a later object on the same id keeps its place.
  if (auto it = registry.find(fRegisteredId); it != registry.end() && it->second == this) registry.erase(it);
}

void CSportValueObj::Delete() {
  // Leaving the registry first keeps FindById from returning an object whose record is being
  // deleted. The destructor may unregister again without effect. fRecord is not cleared, so a
  // derived class needs its own guard against later use, as fDeleted is in CSportMaintainRecord.
  Unregister();
  if (fRecord != nullptr) fRecord->Delete();
}

// On a miss object is left unchanged, so check the result before using it.
bool CSportValueObj::FindById(int id, CSportValueObj*& object) {
  const auto& registry = Registry();
  const auto it = registry.find(id);
  if (it == registry.end()) return false;
  object = it->second;
  return true;
}

void CSportValueObj::SetValueText(const char16_t* fieldName, const std::u16string& text) {
  qzvType_C* type = FindSportType(kqzvPOI, fTypeName.c_str());
  if (type == nullptr) return;
  WriteSportField(fRecord, FindSportField(type, fieldName), text);
}

// Even a read can create the type or definition in the open document, as both lookups find or make
// them.
std::u16string CSportValueObj::GetValueText(const char16_t* fieldName) {
  qzvType_C* type = FindSportType(kqzvPOI, fTypeName.c_str());
  if (type == nullptr) return {};
  return ReadSportField(fRecord, FindSportField(type, fieldName));
}

void CSportValueObj::SetValueInt(const char16_t* fieldName, int value) { SetValueText(fieldName, SportFormatInt(value)); }

void CSportValueObj::SetValueDouble(const char16_t* fieldName, double value) {
  SetValueText(fieldName, SportFormatDouble(value));
}

void CSportValueObj::SetValueTime(const char16_t* fieldName, std::uint32_t highWord, std::uint32_t lowWord) {
  SetValueText(fieldName, SportFormatTime(highWord, lowWord));
}

void CSportValueObj::SetValueDate(const char16_t* fieldName, const DateStru& date) {
  SetValueText(fieldName, SportFormatDate(date));
}

bool CSportValueObj::GetValueDouble(const char16_t* fieldName, double& value) {
  const std::u16string text = GetValueText(fieldName);
  // Unlike the bool and date getters, which leave the caller's default when the field is empty,
  // this one sets 0.
  value = text.empty() ? 0.0 : SportReadDouble(text);
  return !text.empty();
}

bool CSportValueObj::GetValueBool(const char16_t* fieldName, bool& value) {
  const std::u16string text = GetValueText(fieldName);
  if (text.empty()) return false;
  value = SportReadInt(text) != 0;
  return true;
}

bool CSportValueObj::GetValueDate(const char16_t* fieldName, DateStru& date) {
  const std::u16string text = GetValueText(fieldName);
  if (text.empty()) return false;
  int parts[3];
  // Missing parts become 0 and the date is not validated: "2024 5" gives day 0 and still returns
  // true.
  SportReadInts(text, parts, 3);
  date = DateStru(parts[0], parts[1], parts[2]);
  return true;
}

void CSportValueObj::GetValuePair(const char16_t* fieldName, double& first, double& second) {
  const std::u16string text = GetValueText(fieldName);
  // An empty field keeps the caller's values, while a text with one number sets second to 0.
  if (text.empty()) return;
  double parts[2];
  SportReadDoubles(text, parts, 2);
  first = parts[0];
  second = parts[1];
}

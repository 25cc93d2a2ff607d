/*
 * Builds the zone list once, in the constructor: each valid id from Qt's zone database gets its
 * names and a record computed from its offsets and this year's changes. Qt counts seconds east of
 * UTC, while the record counts minutes with the opposite sign. Lookups then scan the finished
 * list.
 */
#include "app/prod/win32/running/shell/TimeZoneTable.h"

#include <QDateTime>
#include <QTimeZone>

namespace {

SYSTEMTIME ToSystemTime(const QDateTime& local) {
  SYSTEMTIME t{};
  const QDate d = local.date();
  const QTime tm = local.time();
  t.wYear = static_cast<WORD>(d.year());
  t.wMonth = static_cast<WORD>(d.month());
  t.wDayOfWeek = static_cast<WORD>(d.dayOfWeek() % 7);  // Sunday is 0
  t.wDay = static_cast<WORD>(d.day());
  t.wHour = static_cast<WORD>(tm.hour());
  t.wMinute = static_cast<WORD>(tm.minute());
  t.wSecond = static_cast<WORD>(tm.second());
  t.wMilliseconds = static_cast<WORD>(tm.msec());
  return t;
}

// "(UTC+08:00) Asia/Taipei"
std::u16string DisplayName(const QByteArray& id, int standardSeconds) {
  // The sign is split off first, so that -12600 seconds gives 210 minutes and reads "-03:30".
  const int minutes = standardSeconds / 60;
  const int magnitude = minutes < 0 ? -minutes : minutes;
  const QString text = QStringLiteral("(UTC%1%2:%3) %4")
                           .arg(minutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                           .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
                           .arg(magnitude % 60, 2, 10, QLatin1Char('0'))
                           .arg(QString::fromLatin1(id));
  return text.toStdU16String();
}

TIME_ZONE_RECORD RecordOf(const QTimeZone& zone, const QDateTime& now) {
  TIME_ZONE_RECORD record;
  // The sign is turned to satisfy UTC = local time + bias: UTC+8 is 28800 seconds and gives -480.
  record.Bias = -zone.standardTimeOffset(now) / 60;
  if (!zone.hasDaylightTime()) return record;
  // This year's change-overs give the dates; the daylight offset is taken from whichever change
  // enters daylight time, so it does not depend on today's season.
  const int year = now.date().year();
  const QDateTime from(QDate(year, 1, 1), QTime(0, 0), Qt::UTC);
  const QDateTime to(QDate(year + 1, 1, 1), QTime(0, 0), Qt::UTC);
  for (const QTimeZone::OffsetData& change : zone.transitions(from, to)) {
    // The offset one second before the change is the one the clocks still show, as the record's
    // dates need. A spring change at 01:00 UTC in a zone at +3600 is stored as 02:00, not 03:00.
    // If a year has several changes of one kind, the last one stays.
    const int before = zone.offsetFromUtc(change.atUtc.addSecs(-1));
    const QDateTime local = change.atUtc.toUTC().addSecs(before);  // wall time, held as UTC
    if (change.daylightTimeOffset != 0) {
      record.DaylightBias = -change.daylightTimeOffset / 60;
      record.DaylightDate = ToSystemTime(local);
    } else {
      record.StandardDate = ToSystemTime(local);
    }
  }
  // When this year's changes gave no daylight bias, the daylight offset in force now, if there is
  // one, fills it.
  if (record.DaylightBias == 0) {
    const int daylight = zone.daylightTimeOffset(now);
    if (daylight != 0) record.DaylightBias = -daylight / 60;
  }
  return record;
}

}  // namespace

TimeZoneTable::TimeZoneTable() {
  // One instant serves all zones, so their offsets and change dates refer to the same moment and
  // year.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) {
    const QTimeZone zone(id);
    if (!zone.isValid()) continue;
    Entry entry;
    entry.standardName = QString::fromLatin1(id).toStdU16String();
    entry.displayName = DisplayName(id, zone.standardTimeOffset(now));
    entry.record = RecordOf(zone, now);
    fEntries.push_back(std::move(entry));
  }
}

const TIME_ZONE_RECORD* TimeZoneTable::FindByStandardName(const std::u16string& name) const {
  for (const Entry& entry : fEntries)
    if (entry.standardName == name) return &entry.record;
  return nullptr;
}

std::u16string SystemTimeZoneName() { return QString::fromLatin1(QTimeZone::systemTimeZoneId()).toStdU16String(); }

#include "app/prod/win32/running/formats/LogTextRead.h"

#include <locale.h>

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "base/utCalendar.h"

namespace logtext {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return c;
}

// One piece of a text split at separators, runs of separators counting as one.
struct Piece {
  const char16_t* begin;
  const char16_t* end;
};

// Splits [begin, end) at any of the separators into at most `max` pieces; the number of pieces found
// (more than `max` is reported as max + 1).
template <typename IsSep>
int Split(const char16_t* begin, const char16_t* end, IsSep isSep, Piece* out, int max) {
  int n = 0;
  const char16_t* p = begin;
  while (p < end) {
    while (p < end && isSep(*p)) ++p;
    if (p == end) break;
    const char16_t* start = p;
    while (p < end && !isSep(*p)) ++p;
    if (n == max) return max + 1;
    out[n++] = {start, p};
  }
  return n;
}

// ToInt over a piece: blanks, a sign, then digits as far as they go.
int PieceToInt(const Piece& piece) {
  const char16_t* p = piece.begin;
  while (p < piece.end && IsBlank(*p)) ++p;
  bool negative = false;
  if (p < piece.end && (*p == u'+' || *p == u'-')) negative = *p++ == u'-';
  long long v = 0;
  for (; p < piece.end && *p >= u'0' && *p <= u'9'; ++p) {
    v = v * 10 + (*p - u'0');
    if (v > 1LL + INT_MAX) v = 1LL + INT_MAX;
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return int(v);
}

// A trailing "+hh", "+hhmm" or "+hh:mm" (or "-") of the time part; its value in seconds east of UTC.
bool ReadOffset(const char16_t* p, const char16_t* end, int* seconds) {
  const bool negative = *p++ == u'-';
  int digits[4];
  int n = 0;
  for (; p < end; ++p) {
    if (*p == u':' && n == 2) continue;
    if (*p < u'0' || *p > u'9' || n == 4) return false;
    digits[n++] = *p - u'0';
  }
  if (n != 2 && n != 4) return false;
  const int hours = digits[0] * 10 + digits[1];
  const int minutes = n == 4 ? digits[2] * 10 + digits[3] : 0;
  if (hours > 23 || minutes > 59) return false;
  *seconds = (hours * 3600 + minutes * 60) * (negative ? -1 : 1);
  return true;
}

}  // namespace

double ToDouble(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  // The number's characters are ASCII; the first other unit ends it.
  char narrow[128];
  int n = 0;
  for (; n < int(sizeof(narrow)) - 1 && i < text.size() && text[i] != 0 && text[i] < 0x80; ++n, ++i)
    narrow[n] = char(text[i]);
  narrow[n] = 0;
  // A plain decimal number read whole comes out of from_chars as strtod gives it (both round
  // correctly), only faster; anything else (a sign +, hexadecimal, inf or nan, a number out of range,
  // text after it) takes the C library's own reading.
  const char first = narrow[0] == '-' ? narrow[1] : narrow[0];
  const bool plain = first == '.' || (first >= '0' && first <= '9');
  double value = 0;
  if (plain) {
    const auto [end, error] = std::from_chars(narrow, narrow + n, value);
    if (error == std::errc() && end == narrow + n) return value;
  }
  return strtod_l(narrow, nullptr, CLocale());
}

double ToDouble(const char16_t* text) { return text ? ToDouble(std::u16string_view(text)) : 0; }

int ToInt(std::u16string_view text) { return PieceToInt({text.data(), text.data() + text.size()}); }

int ToInt(const char16_t* text) { return text ? ToInt(std::u16string_view(text)) : 0; }

float ToFiniteFloat(std::u16string_view text) {
  const double v = ToDouble(text);
  if (!std::isfinite(v) || std::fabs(v) > FLT_MAX) return 0;
  return float(v);
}

float ToFiniteFloat(const char16_t* text) { return text ? ToFiniteFloat(std::u16string_view(text)) : 0; }

std::int64_t ReadTime(const char16_t* text, bool* zoneApplies) {
  *zoneApplies = false;
  return text ? ReadTime(std::u16string_view(text), zoneApplies) : 0;
}

std::int64_t ReadTime(std::u16string_view whole, bool* zoneApplies) {
  *zoneApplies = false;
  const char16_t* text = whole.data();
  const char16_t* end = text + whole.size();

  Piece parts[2];
  if (Split(text, end, [](char16_t c) { return c == u'T' || c == u'Z'; }, parts, 2) != 2) return 0;

  int year = 0, month = 0, day = 0;
  Piece date[3];
  if (Split(parts[0].begin, parts[0].end, [](char16_t c) { return c == u'-'; }, date, 3) == 3) {
    year = PieceToInt(date[0]);
    month = PieceToInt(date[1]);
    day = PieceToInt(date[2]);
  }

  // A numeric offset follows the seconds: the first sign after the start of the time part.
  const char16_t* clockEnd = parts[1].end;
  int offset = 0;
  bool hasOffset = false;
  for (const char16_t* p = parts[1].begin + 1; p < parts[1].end; ++p) {
    if (*p == u'+' || *p == u'-') {
      if (ReadOffset(p, parts[1].end, &offset)) {
        clockEnd = p;
        hasOffset = true;
      }
      break;
    }
  }

  int hour = 0, minute = 0, second = 0;
  Piece clock[3];
  if (Split(parts[1].begin, clockEnd, [](char16_t c) { return c == u':'; }, clock, 3) == 3) {
    hour = PieceToInt(clock[0]);
    minute = PieceToInt(clock[1]);
    second = PieceToInt(clock[2]);
  }

  // Years 1601 to 30827: the span of the program's own time stamps (100 ns since 1601).
  if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return 0;

  const std::int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 +
                               minute * 60 + second;
  if (hasOffset) return seconds - offset;
  *zoneApplies = true;
  return seconds;
}

}  // namespace logtext

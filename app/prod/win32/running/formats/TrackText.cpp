#include "app/prod/win32/running/formats/TrackText.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/utFormat.h"
#include "base/utUnicode.h"
#include "base/utWStrBuf.h"
#include "base/yqxml/xml/yqXEscape.h"

namespace {

bool Forbidden(char16_t c) {
  return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF;
}

// Most texts hold no forbidden character: those are written from where they are, without a copy.
bool AllAllowed(const char16_t* text) {
  for (; *text; ++text)
    if (Forbidden(*text)) return false;
  return true;
}

// Widens digits in place at the end of the text: appending char iterators would build a temporary
// string for every number, which in a long export costs more than the number's own formatting.
void AppendAscii(std::u16string& out, const char* from, const char* to) {
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(to - from));
  for (char16_t* p = out.data() + at; from != to; ++from, ++p) *p = static_cast<char16_t>(*from);
}

constexpr std::uint64_t kPowersOfTen[] = {1,         10,         100,         1000,         10000,
                                          100000,    1000000,    10000000,    100000000,    1000000000};

// |value| x 10^precision rounded to an integer as printf rounds: from the exact binary value, a tie to
// the even neighbour. Coordinates and heights make up most of an export, and this costs a fraction of
// a general conversion; false (the general one then writes it) past 10^9 or 9 decimals.
bool ScaledRounded(double magnitude, int precision, std::uint64_t* scaled) {
  if (!(magnitude < 1e9) || precision < 0 || precision > 9) return false;
  *scaled = 0;
  // magnitude = mantissa / 2^shift, read from the bits; shift > 23 below 10^9.
  const auto bits = std::bit_cast<std::uint64_t>(magnitude);
  const int biased = int(bits >> 52);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased != 0) mantissa |= std::uint64_t{1} << 52;
  const int shift = biased != 0 ? 1075 - biased : 1074;
  if (mantissa == 0) return true;
  // The product stays under 2^83, so past this shift it is under half of one and rounds to 0.
  if (shift > 120) return true;
  const unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * kPowersOfTen[precision];
  const unsigned __int128 one = 1, half = one << (shift - 1);
  const unsigned __int128 rest = product & ((one << shift) - 1);
  *scaled = static_cast<std::uint64_t>(product >> shift);
  if (rest > half || (rest == half && (*scaled & 1))) ++*scaled;
  return true;
}

}  // namespace

std::u16string XmlAllowedText(const char16_t* text) {
  std::u16string out = text ? text : u"";
  for (char16_t& c : out) {
    if (Forbidden(c)) c = 0xFFFD;
  }
  return out;
}

void AppendText(utWStrBuf_C& out, const std::u16string& text) {
  if (!text.empty()) out.Append(text.data(), static_cast<int>(text.size()));
}

void AppendFixed(std::u16string& out, double value, int precision) {
  char text[400];  // the longest double in fixed notation with up to 17 decimals fits
  std::uint64_t scaled = 0;
  if (std::isfinite(value) && ScaledRounded(std::fabs(value), precision, &scaled)) {
    char* end = text;
    if (std::signbit(value)) *end++ = '-';
    const std::uint64_t unit = kPowersOfTen[precision];
    end = std::to_chars(end, text + sizeof text, scaled / unit).ptr;
    if (precision > 0) {
      *end++ = '.';
      end += precision;
      for (std::uint64_t rest = scaled % unit, i = 1; i <= std::uint64_t(precision); ++i, rest /= 10)
        end[-std::ptrdiff_t(i)] = char('0' + rest % 10);
    }
    AppendAscii(out, text, end);
    return;
  }
  if (std::isfinite(value)) {
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
    if (error == std::errc()) {
      AppendAscii(out, text, end);
      return;
    }
  }
  const std::u16string format = u"%." + Utf8ToUtf16(std::to_string(precision)) + u"f";
  out += utFormat(format.c_str(), value);
}

void AppendInt(std::u16string& out, long long value, int width) {
  char text[32];
  char* p = text;
  if (value < 0) *p++ = '-';
  const auto [end, error] = std::to_chars(p, text + sizeof text, value < 0 ? -(unsigned long long)value : (unsigned long long)value);
  (void)error;
  const int digits = int(end - p);
  if (value < 0) out += u'-';
  for (int i = digits + (value < 0 ? 1 : 0); i < width; ++i) out += u'0';
  AppendAscii(out, p, end);
}

void AppendXmlText(utWStrBuf_C& out, const char16_t* text) {
  if (!text || !*text) return;
  if (AllAllowed(text)) yqXAppendEscaped(out, text);
  else yqXAppendEscaped(out, XmlAllowedText(text).c_str());
}

void AppendCdataText(utWStrBuf_C& out, const char16_t* text) {
  if (text && AllAllowed(text) && std::u16string_view(text).find(u"]]>") == std::u16string_view::npos) {
    if (*text) out.Append(text, 0);
    return;
  }
  std::u16string clean = XmlAllowedText(text);
  for (std::size_t at = clean.find(u"]]>"); at != std::u16string::npos; at = clean.find(u"]]>", at + 15)) {
    clean.replace(at, 3, u"]]]]><![CDATA[>");
  }
  AppendText(out, clean);
}

void DegreesMinutes(double absDegrees, int decimals, int& degrees, std::u16string& minutes) {
  degrees = static_cast<int>(absDegrees);
  const double raw = (absDegrees - degrees) * 60.0;
  minutes = utFormat(u"%0*.*f", decimals + 3, decimals, raw);
  if (minutes.compare(0, 2, u"60") == 0) {
    ++degrees;
    minutes = utFormat(u"%0*.*f", decimals + 3, decimals, 0.0);
  }
}

#include "app/prod/win32/running/formats/TrackText.h"

#include <charconv>
#include <cmath>

#include "base/utFormat.h"
#include "base/utUnicode.h"
#include "base/utWStrBuf.h"
#include "base/yqxml/xml/yqXEscape.h"

namespace {

bool Forbidden(char16_t c) {
  return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF;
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
  if (std::isfinite(value)) {
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
    if (error == std::errc()) {
      out.append(text, end);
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
  out.append(p, end);
}

void AppendXmlText(utWStrBuf_C& out, const char16_t* text) {
  if (!text || !*text) return;
  yqXAppendEscaped(out, XmlAllowedText(text).c_str());
}

void AppendCdataText(utWStrBuf_C& out, const char16_t* text) {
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

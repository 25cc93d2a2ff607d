#include "app/prod/win32/running/formats/TrackText.h"

#include "base/utFormat.h"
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

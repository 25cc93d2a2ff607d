#pragma once
// The text rules shared by the track and project writers: what a name or description may hold once it
// stands in an XML element, a CDATA section or a script string. Texts without special characters come
// out unchanged, so ordinary files stay as they were.
#include <string>

class utWStrBuf_C;

// Characters that XML 1.0 does not allow in a document (C0 controls but tab, line feed and carriage
// return; U+FFFE and U+FFFF) become U+FFFD; everything else stays.
std::u16string XmlAllowedText(const char16_t* text);
// Element text: forbidden characters replaced, then & < > and quotes as entities.
void AppendXmlText(utWStrBuf_C& out, const char16_t* text);
// Text inside a CDATA section: forbidden characters replaced and every "]]>" split across two sections,
// so the text cannot end its section early.
void AppendCdataText(utWStrBuf_C& out, const char16_t* text);
// Appends a UTF-16 string (nothing for an empty one).
void AppendText(utWStrBuf_C& out, const std::u16string& text);

// Numbers as the C library's printf writes them in the C locale, without going through a format:
// "%.<precision>f" of the value (std::to_chars; a value that is not finite goes through the formatter, so
// its text stays the one the formatter gives), and "%0<width>d" of the integer (width 0: "%d").
void AppendFixed(std::u16string& out, double value, int precision = 6);
void AppendInt(std::u16string& out, long long value, int width = 0);

// Degrees and minutes of a non-negative angle, the minutes written with `decimals` decimals and zero-padded
// to two integer digits ("07.0380"). Minutes that round up to 60 carry into the degrees, so the text
// never reads 60 minutes nor gains a third integer digit.
void DegreesMinutes(double absDegrees, int decimals, int& degrees, std::u16string& minutes);

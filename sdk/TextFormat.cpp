/*
 * Turns a UTF-16 format and a list of typed arguments into text. FormatArgs copies plain
 * characters and hands each '%' to ParseSpec, whose Spec then steers FormatString, Pad or
 * FormatNumber. Numbers go through snprintf in 8-bit form under a temporary C locale and are
 * widened afterwards. The argument's stored type, not the length letters, decides how its value is
 * read.
 */
#include "sdk/TextFormat.h"

#include <QString>
#include <clocale>
#include <cstdio>
#include <locale.h>

namespace vellix {
namespace {

struct Spec {
  std::string flags;
  int width = -1;
  int precision = -1;
  bool narrowText = false;  // h on a string conversion
  char conversion = 0;
};

// Reads one conversion after its '%'; returns false when the format ends inside it.
bool ParseSpec(std::u16string_view format, std::size_t& i, Spec& spec) {
  // Reading past the end gives NUL, which ends each scan below without a bounds check of its own.
  auto at = [&](std::size_t k) { return k < format.size() ? format[k] : u'\0'; };
  while (std::u16string_view(u"-+ #0").find(at(i)) != std::u16string_view::npos && at(i)) spec.flags += char(format[i++]);
  // Width and precision stay -1 when not written: "%08.3f" gives flags "0", width 8 and precision
  // 3, as the flag loop takes the zero first.
  if (at(i) >= u'0' && at(i) <= u'9') {
    spec.width = 0;
    while (at(i) >= u'0' && at(i) <= u'9') spec.width = spec.width * 10 + (format[i++] - u'0');
  }
  if (at(i) == u'.') {
    ++i;
    spec.precision = 0;
    while (at(i) >= u'0' && at(i) <= u'9') spec.precision = spec.precision * 10 + (format[i++] - u'0');
  }
  for (;;) {
    if (at(i) == u'h') spec.narrowText = true, ++i;
    else if (at(i) == u'l' || at(i) == u'L' || at(i) == u'w') ++i;
    else if (at(i) == u'I' && at(i + 1) == u'6' && at(i + 2) == u'4') i += 3;
    else break;
  }
  // A format such as "%5" ends here with no conversion letter.
  if (i >= format.size()) return false;
  spec.conversion = static_cast<char>(format[i++]);
  return true;
}

// Width is a minimum: "abc" at width 5 gets two spaces in front, or behind with '-', and longer
// text is never cut.
std::u16string Pad(std::u16string text, const Spec& spec) {
  if (spec.width > 0 && text.size() < std::size_t(spec.width)) {
    std::u16string fill(spec.width - text.size(), u' ');
    text = spec.flags.find('-') != std::string::npos ? text + fill : fill + text;
  }
  return text;
}

// Each byte becomes one UTF-16 unit, which is right only for ASCII such as the number text.
std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Numbers are written with the C locale's decimal point whatever the process locale is.
class CLocaleScope {
 public:
  // uselocale changes the calling thread alone and returns its former locale, which the destructor
  // must put back.
  CLocaleScope() : previous_(uselocale(CLocale())) {}
  ~CLocaleScope() { uselocale(previous_); }

 private:
  static locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
  }
  locale_t previous_;
};

std::u16string FormatNumber(const Spec& spec, const FormatArg& arg) {
  CLocaleScope cLocale;
  // The specification is rebuilt without the caller's length letters, because integers are held in
  // 64 bits: "%-6d" becomes "%-6lld".
  std::string c_format = "%" + spec.flags;
  if (spec.width >= 0) c_format += std::to_string(spec.width);
  if (spec.precision >= 0) c_format += "." + std::to_string(spec.precision);
  char buffer[512];
  const char conv = spec.conversion;
  if (conv == 'f' || conv == 'F' || conv == 'e' || conv == 'E' || conv == 'g' || conv == 'G') {
    double value = std::holds_alternative<double>(arg) ? std::get<double>(arg)
                   : std::holds_alternative<long long>(arg) ? double(std::get<long long>(arg))
                   : std::holds_alternative<unsigned long long>(arg) ? double(std::get<unsigned long long>(arg)) : 0.0;
    // snprintf cuts at 511 characters; 1e308 under a plain %f needs 316.
    std::snprintf(buffer, sizeof buffer, (c_format + conv).c_str(), value);
  } else {
    // A signed value keeps its bit pattern here, and the cast back for %d restores it, so -1 stays
    // -1. Text arguments count as 0.
    unsigned long long bits = std::holds_alternative<long long>(arg) ? static_cast<unsigned long long>(std::get<long long>(arg))
                              : std::holds_alternative<unsigned long long>(arg) ? std::get<unsigned long long>(arg)
                              : std::holds_alternative<double>(arg) ? static_cast<unsigned long long>(std::get<double>(arg)) : 0;
    if (conv == 'd' || conv == 'i') {
      std::snprintf(buffer, sizeof buffer, (c_format + "lld").c_str(), static_cast<long long>(bits));
    } else if (conv == 'p') {
      // Flags, width and precision are ignored: 0xABC becomes 0000000000000ABC.
      std::snprintf(buffer, sizeof buffer, "%016llX", bits);
    } else {
      std::snprintf(buffer, sizeof buffer, (c_format + "ll" + conv).c_str(), bits);
    }
  }
  return Widen(buffer);
}

std::u16string FormatString(const Spec& spec, const FormatArg& arg) {
  std::u16string text;
  if (const auto* wide = std::get_if<std::u16string_view>(&arg)) text = std::u16string(*wide);
  if (const auto* narrow = std::get_if<std::string_view>(&arg))
    text = QString::fromUtf8(narrow->data(), qsizetype(narrow->size())).toStdU16String();
  // Precision cuts before the width pads: "abc" under "%5.2s" becomes three spaces and "ab".
  if (spec.precision >= 0 && text.size() > std::size_t(spec.precision)) text.resize(spec.precision);
  return Pad(text, spec);
}

}  // namespace

std::u16string FormatArgs(std::u16string_view format, const std::vector<FormatArg>& args) {
  std::u16string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size();) {
    char16_t ch = format[i++];
    if (ch != u'%') {
      out += ch;
      continue;
    }
    Spec spec;
    // An unfinished conversion ends the output; the text before it is kept.
    if (!ParseSpec(format, i, spec)) break;
    if (spec.conversion == '%') {
      out += u'%';
      continue;
    }
    // A missing argument counts as integer 0, so %d writes 0 and %s writes nothing but its
    // padding. "%%" has already gone on and uses up no argument.
    const FormatArg arg = next < args.size() ? args[next++] : FormatArg{0LL};
    switch (spec.conversion) {
      case 's':
      case 'S':
        out += FormatString(spec, arg);
        break;
      case 'c': {
        char16_t c = std::holds_alternative<long long>(arg) ? char16_t(std::get<long long>(arg))
                     : std::holds_alternative<unsigned long long>(arg) ? char16_t(std::get<unsigned long long>(arg)) : u'?';
        out += Pad(std::u16string(1, c), spec);
        break;
      }
      default:
        out += FormatNumber(spec, arg);
    }
  }
  return out;
}

}  // namespace vellix

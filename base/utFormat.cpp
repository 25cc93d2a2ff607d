/*
 * Formats printf-style text for wide and narrow strings with one set of templates. The public
 * functions all end in FormatInto, which copies plain characters and hands each "%" to ReadSpec,
 * then to AppendConversion. Numbers go through the C library as narrow text and are widened
 * afterwards; text and characters are converted and padded here. One ArgList runs through all the
 * helpers, so each must take exactly the arguments its conversion stands for, or the ones after it
 * are read wrongly.
 */
#include "base/utFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "base/utMem.h"

namespace {

// A va_list passed by reference through the helpers, whatever va_list is on the platform.
struct ArgList {
  va_list ap;
};

// How wide an integer argument is when it is fetched. Default means a 32-bit int and also covers
// "l" and "I32".
enum class Size { Default, Char, Short, Long64, Pointer, Max };

struct Spec {
  std::string flags;  // the printf flags as given
  // -1 means not given, which differs from 0: "%.0f" prints no decimals, while "%f" prints the
  // usual six.
  int width = -1;
  int precision = -1;
  Size size = Size::Default;
  char width16 = 0;  // 'h' forces narrow text, 'l'/'w' forces wide text
  char conversion = 0;
};

bool HasFlag(const Spec& spec, char flag) { return spec.flags.find(flag) != std::string::npos; }

template <class C>
int ReadNumber(const C*& p) {
  int value = 0;
  while (*p >= C('0') && *p <= C('9')) {
    // The test comes before the multiplication, so the result is at most 999999999 and cannot
    // overflow an int. Further digits are still skipped, which keeps them out of the rest of the
    // conversion.
    if (value < 100000000) value = value * 10 + (*p - C('0'));
    ++p;
  }
  return value;
}

template <class C>
void ReadLength(const C*& p, Spec& spec) {
  auto next_is = [&](const char* text) {
    // Stops at the first difference, so it does not read beyond the format's closing zero.
    for (size_t i = 0; text[i]; ++i)
      if (p[i] != C(text[i])) return false;
    return true;
  };
  // Longer prefixes are tried before their shorter beginnings: with "h" first, "hhd" would leave
  // an "h" behind as the conversion letter.
  if (next_is("I64")) { spec.size = Size::Long64; p += 3; }
  else if (next_is("I32")) { p += 3; }
  else if (next_is("hh")) { spec.size = Size::Char; spec.width16 = 'h'; p += 2; }
  else if (next_is("ll")) { spec.size = Size::Long64; spec.width16 = 'l'; p += 2; }
  else if (*p == C('h')) { spec.size = Size::Short; spec.width16 = 'h'; ++p; }
  else if (*p == C('l') || *p == C('w')) { spec.width16 = 'l'; ++p; }  // long is 32 bits here
  else if (*p == C('L')) { ++p; }  // long double is double on the original platform
  else if (*p == C('I') || *p == C('z') || *p == C('t')) { spec.size = Size::Pointer; ++p; }
  else if (*p == C('j')) { spec.size = Size::Max; ++p; }
}

// Reads one conversion (flags, width, precision, size, letter) after its "%"; false when the format ends inside it.
template <class C>
bool ReadSpec(const C*& p, Spec& spec, ArgList& args) {
  while (*p == C('-') || *p == C('+') || *p == C(' ') || *p == C('#') || *p == C('0'))
    spec.flags.push_back(static_cast<char>(*p++));
  if (*p == C('*')) {
    ++p;
    spec.width = va_arg(args.ap, int);
    // A negative width means left-aligned, so -8 becomes the flag "-" and width 8. INT32_MIN has
    // no positive counterpart and becomes INT32_MAX.
    if (spec.width < 0) {
      spec.flags.push_back('-');
      spec.width = spec.width == INT32_MIN ? INT32_MAX : -spec.width;
    }
  } else if (*p >= C('1') && *p <= C('9')) {
    spec.width = ReadNumber(p);
  }
  if (*p == C('.')) {
    ++p;
    if (*p == C('*')) {
      ++p;
      spec.precision = va_arg(args.ap, int);
      // A negative precision from an argument counts as not given.
      if (spec.precision < 0) spec.precision = -1;
    } else {
      // A dot without digits gives precision 0, because ReadNumber then returns 0.
      spec.precision = ReadNumber(p);
    }
  }
  ReadLength(p, spec);
  if (!*p) return false;
  // A wide letter must not simply be cut to a char: U+0164 would become 0x64, the letter "d", and
  // take an argument. As "?" it is unknown and gets copied.
  spec.conversion = static_cast<char>(*p < 128 ? *p : '?');
  ++p;
  return true;
}

template <class C>
void AppendNarrow(std::basic_string<C>& out, const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if constexpr (sizeof(C) == 1) out.push_back(text[i]);
    else out.push_back(WidenChar(text[i]));
  }
}

// Formats one number with the C library in the C locale; spec has width and precision resolved.
template <class C, class T>
void AppendNumber(std::basic_string<C>& out, const Spec& spec, const char* length, T value) {
  // Builds a fresh narrow format from the parsed parts. For "%08d" the flags are "0" and the width
  // 8, giving "%08lld", so 42 prints as 00000042.
  std::string format = "%" + spec.flags;
  if (spec.width >= 0) format += std::to_string(spec.width);
  if (spec.precision >= 0) format += "." + std::to_string(spec.precision);
  format += length;
  format.push_back(spec.conversion);

  // uselocale changes only the calling thread's locale, and the previous one must be put back
  // before returning.
  locale_t previous = uselocale(utCLocale());
  char small[128];
  int n = std::snprintf(small, sizeof small, format.c_str(), value);
  // snprintf returns the full length without the closing zero, so 128 or more means the text was
  // cut. It is then formatted again into a buffer of n + 1 bytes. A negative result appends
  // nothing.
  if (n >= static_cast<int>(sizeof small)) {
    std::string large(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(large.data(), large.size(), format.c_str(), value);
    AppendNarrow(out, large.data(), static_cast<size_t>(n));
  } else if (n > 0) {
    AppendNarrow(out, small, static_cast<size_t>(n));
  }
  uselocale(previous);
}

// Reads an integer argument of the conversion's size; T is long long or unsigned long long.
template <class T>
T ReadInteger(ArgList& args, Size size) {
  constexpr bool kSigned = std::is_signed_v<T>;
  using Char = std::conditional_t<kSigned, signed char, unsigned char>;
  using Short = std::conditional_t<kSigned, short, unsigned short>;
  using Int = std::conditional_t<kSigned, int, unsigned>;
  using Pointer = std::conditional_t<kSigned, ptrdiff_t, size_t>;
  using Max = std::conditional_t<kSigned, intmax_t, uintmax_t>;
  switch (size) {
    // Small types are passed as int, so the argument is read as one and then cut: 300 with "%hhu"
    // prints 44.
    case Size::Char: return static_cast<Char>(va_arg(args.ap, Int));
    case Size::Short: return static_cast<Short>(va_arg(args.ap, Int));
    case Size::Long64: return va_arg(args.ap, T);
    case Size::Pointer: return va_arg(args.ap, Pointer);
    case Size::Max: return va_arg(args.ap, Max);
    // Reading at 32 bits before widening matters for unsigned conversions: -1 with "%x" gives
    // ffffffff, not sixteen digits.
    default: return va_arg(args.ap, Int);
  }
}

template <class C>
void AppendPointer(std::basic_string<C>& out, Spec spec, ArgList& args) {
  auto value = reinterpret_cast<uintptr_t>(va_arg(args.ap, void*));
  spec.conversion = 'X';
  // Two digits per byte: with 8-byte pointers 0x1234 prints as 0000000000001234. The spec is a
  // copy, so replacing its flags and precision leaves the caller's alone; the width still applies.
  spec.precision = static_cast<int>(2 * sizeof(void*));
  spec.flags.clear();
  AppendNumber(out, spec, "ll", static_cast<unsigned long long>(value));
}

// Pads `body` (already in the output's width) to the field width.
template <class C>
void AppendField(std::basic_string<C>& out, const Spec& spec, const std::basic_string<C>& body) {
  // The comparison comes first because the sizes are unsigned and a longer body would wrap. Text
  // is padded with blanks even when the "0" flag is given.
  size_t pad = spec.width > 0 && static_cast<size_t>(spec.width) > body.size()
                   ? static_cast<size_t>(spec.width) - body.size()
                   : 0;
  bool left = HasFlag(spec, '-');
  if (!left) out.append(pad, C(' '));
  out += body;
  if (left) out.append(pad, C(' '));
}

// The units of a text of either width, cut to the precision, in the output's width.
template <class C, class T>
std::basic_string<C> TextBody(const T* text, int precision) {
  std::basic_string<C> body;
  size_t limit = precision >= 0 ? static_cast<size_t>(precision) : SIZE_MAX;
  // The limit is tested before the unit is read, so "%.5s" may be given five characters without a
  // closing zero.
  for (size_t i = 0; i < limit && text[i]; ++i) {
    if constexpr (sizeof(C) == sizeof(T)) body.push_back(static_cast<C>(text[i]));
    else if constexpr (sizeof(C) == 1) body.push_back(NarrowChar(text[i]));
    else body.push_back(WidenChar(text[i]));
  }
  return body;
}

// True when a %s or %c of this spec takes a wide argument.
template <class C>
bool WideArgument(const Spec& spec, bool upper) {
  if (spec.width16 == 'h') return false;
  if (spec.width16 == 'l') return true;
  // An explicit prefix has already decided. Otherwise a wide format takes wide text for "%s" and
  // narrow text for "%S", and a narrow format the reverse.
  return (sizeof(C) == 2) != upper;
}

template <class C>
void AppendText(std::basic_string<C>& out, const Spec& spec, ArgList& args, bool upper) {
  std::basic_string<C> body;
  if (WideArgument<C>(spec, upper)) {
    const char16_t* text = va_arg(args.ap, const char16_t*);
    body = TextBody<C>(text ? text : u"(null)", spec.precision);
  } else {
    const char* text = va_arg(args.ap, const char*);
    body = TextBody<C>(text ? text : "(null)", spec.precision);
  }
  AppendField(out, spec, body);
}

template <class C>
void AppendCharacter(std::basic_string<C>& out, const Spec& spec, ArgList& args, bool upper) {
  // Characters of either width arrive as int.
  int value = va_arg(args.ap, int);
  C c;
  if (WideArgument<C>(spec, upper))
    c = sizeof(C) == 2 ? C(char16_t(value)) : C(NarrowChar(char16_t(value)));
  else
    c = sizeof(C) == 1 ? C(char(value)) : C(WidenChar(char(value)));
  // The body is built by count, so a zero character is appended as one unit instead of ending the
  // text.
  AppendField(out, spec, std::basic_string<C>(1, c));
}

// One conversion; false for one that is not known (the caller copies it as it stands).
template <class C>
bool AppendConversion(std::basic_string<C>& out, const Spec& spec, ArgList& args) {
  switch (spec.conversion) {
    case 'd': case 'i':
      AppendNumber(out, spec, "ll", ReadInteger<long long>(args, spec.size));
      return true;
    case 'u': case 'o': case 'x': case 'X':
      AppendNumber(out, spec, "ll", ReadInteger<unsigned long long>(args, spec.size));
      return true;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
      AppendNumber(out, spec, "", va_arg(args.ap, double));
      return true;
    case 's': case 'S': AppendText(out, spec, args, spec.conversion == 'S'); return true;
    case 'c': case 'C': AppendCharacter(out, spec, args, spec.conversion == 'C'); return true;
    case 'p': AppendPointer(out, spec, args); return true;
    case 'n': va_arg(args.ap, void*); return true;  // never writes through the argument
    case '%': out.push_back(C('%')); return true;
    default: return false;
  }
}

template <class C>
void FormatInto(std::basic_string<C>& out, const C* format, va_list ap) {
  // The format must not point into out, whose storage can move as it grows.
  if (!format) return;
  ArgList args;
  // Working on a copy leaves the caller's list where it was; the caller still has to end its own.
  va_copy(args.ap, ap);
  for (const C* p = format; *p;) {
    if (*p != C('%')) {
      out.push_back(*p++);
      continue;
    }
    const C* start = p++;
    Spec spec;
    bool complete = ReadSpec(p, spec, args);
    // p stands behind whatever was parsed, so an unknown "%5y" is copied whole, and a lone "%" at
    // the end of the format stays in the text.
    if (!complete || !AppendConversion(out, spec, args)) out.append(start, p);
  }
  va_end(args.ap);
}

}  // namespace

void utFormatV(std::u16string& out, const char16_t* format, va_list args) {
  FormatInto(out, format, args);
}

void utFormatV(std::string& out, const char* format, va_list args) { FormatInto(out, format, args); }

void utFormatTo(std::u16string& out, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  FormatInto(out, format, args);
  va_end(args);
}

void utFormatTo(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatInto(out, format, args);
  va_end(args);
}

std::u16string utFormat(const char16_t* format, ...) {
  std::u16string out;
  va_list args;
  va_start(args, format);
  FormatInto(out, format, args);
  va_end(args);
  // The string starts empty, so a null format gives an empty result.
  return out;
}

std::string utFormat(const char* format, ...) {
  std::string out;
  va_list args;
  va_start(args, format);
  FormatInto(out, format, args);
  va_end(args);
  return out;
}

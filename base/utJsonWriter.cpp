// The text writer of utJsonValue_C.
#include "base/utFormat.h"
#include "base/utJsonValue.h"
#include "base/utStr.h"

namespace {

// Backslash, double quote, line feed and carriage return get a backslash; everything else, control
// characters and non-ASCII included, is written as it is.
void AppendQuoted(std::u16string& out, const char16_t* text, size_t length) {
  out += u'"';
  for (size_t i = 0; i < length; ++i) {
    switch (char16_t c = text[i]) {
      case u'\\': out += u"\\\\"; break;
      case u'"': out += u"\\\""; break;
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      default: out += c;
    }
  }
  out += u'"';
}

void AppendSeparator(std::u16string& out, bool lineBreaks) {
  out += u" , ";
  if (lineBreaks) out += u'\n';
}

}  // namespace

// Recurses once per nesting level and appends to the one buffer. Without quoteStrings, string
// values go out raw, so their text may not read back as JSON.
void utJsonValue_C::WriteText(std::u16string& out, const char16_t* fallback, bool quoteStrings) const {
  switch (fKind) {
    case kJsonString:
    case kJsonString2:
      if (quoteStrings)
        AppendQuoted(out, fData.string.GetBuffer(), size_t(fData.string.GetLength()));
      else
        out.append(fData.string.GetBuffer(), size_t(fData.string.GetLength()));
      return;
    case kJsonLiteral: {
      static const char16_t* const kLiterals[] = {u"true", u"false", u"null"};
      int32_t code = fData.literal;
      // A code outside the table gives the fallback, which is empty for a value inside an array or
      // object.
      out += code >= kJsonTrue && code <= kJsonNull ? kLiterals[code] : (fallback ? fallback : u"");
      return;
    }
    // Plain %lG keeps six significant digits, so 1234567 is written as 1.23457E+06.
    case kJsonDouble: utFormatTo(out, fExactNumber ? u"%.17lG" : u"%lG", fData.number); return;
    case kJsonInt64: utFormatTo(out, u"%.1lld", static_cast<long long>(fData.integer)); return;
    case kJsonArray: {
      out += u" [ ";
      bool first = true;
      for (const utJsonValue_C* element : *fData.children.array) {
        // The flag is this array's own; nested arrays and objects follow theirs.
        if (!first) AppendSeparator(out, fLineBreaks);
        first = false;
        // With an empty fallback, an element of kind 0 leaves nothing between the separators: kind
        // 0 followed by 1 gives " [  , 1 ] ".
        element->WriteText(out, u"", quoteStrings);
      }
      out += u" ] ";
      return;
    }
    case kJsonObject: {
      out += u" { ";
      bool first = true;
      for (const auto& [key, value] : *fData.children.object) {
        if (!first) AppendSeparator(out, fLineBreaks);
        first = false;
        // Keys are quoted and escaped even when quoteStrings is false.
        AppendQuoted(out, key.data(), key.size());
        out += u" : ";
        value->WriteText(out, u"", quoteStrings);
      }
      out += u" } ";
      return;
    }
    default:
      if (fallback) out += fallback;
  }
}

utStr_C* utJsonValue_C::ToText(const char16_t* fallback, bool quoteStrings) const {
  std::u16string text;
  WriteText(text, fallback, quoteStrings);
  auto* result = new utStr_C;
  // The text is handed over by count, so its length is not searched for.
  result->AssignCount(text.data(), int(text.size()));
  return result;
}

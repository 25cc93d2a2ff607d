#include "app/prod/win32/running/service/MaskSecrets.h"

#include "base/utUnicode.h"

namespace {

constexpr std::u16string_view kSecretKeys[] = {u"signature", u"token", u"pwd", u"password", u"FBAccToken",
                                               u"access_token"};
constexpr std::u16string_view kMask = u"***";

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool SameKey(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsSecretKey(std::u16string_view key) {
  for (std::u16string_view secret : kSecretKeys) {
    if (SameKey(key, secret)) return true;
  }
  return false;
}

bool IsNameChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

size_t SkipBlanks(std::u16string_view t, size_t i) {
  while (i < t.size() && (t[i] == u' ' || t[i] == u'\t' || t[i] == u'\r' || t[i] == u'\n')) ++i;
  return i;
}

// The end of a JSON string whose opening quote is at `open` (just past its closing quote, or the end of
// a cut text).
size_t StringEnd(std::u16string_view t, size_t open) {
  for (size_t i = open + 1; i < t.size(); ++i) {
    if (t[i] == u'\\') ++i;
    else if (t[i] == u'"') return i + 1;
  }
  return t.size();
}

// The end of the value that starts at `i`: a string, a nested array or object, or a bare token.
size_t ValueEnd(std::u16string_view t, size_t i) {
  if (i >= t.size()) return i;
  if (t[i] == u'"') return StringEnd(t, i);
  if (t[i] == u'{' || t[i] == u'[') {
    int depth = 0;
    while (i < t.size()) {
      if (t[i] == u'"') {
        i = StringEnd(t, i);
        continue;
      }
      if (t[i] == u'{' || t[i] == u'[') ++depth;
      if ((t[i] == u'}' || t[i] == u']') && --depth == 0) return i + 1;
      ++i;
    }
    return i;
  }
  while (i < t.size() && std::u16string_view(u",}] \t\r\n").find(t[i]) == std::u16string_view::npos) ++i;
  return i;
}

// A JSON member `"key" : value` whose opening quote is at `i`. On a secret key, appends the key and a
// masked value to `out` and answers where the scan goes on; 0 otherwise.
size_t MaskMember(std::u16string_view t, size_t i, std::u16string& out) {
  // A member inside a JSON text that is itself a string value: \"key\":\"value\".
  const bool escaped = i > 0 && t[i - 1] == u'\\';
  const size_t close = t.find(u'"', i + 1);
  if (close == std::u16string_view::npos) return 0;
  std::u16string_view key = t.substr(i + 1, close - i - 1);
  if (escaped && !key.empty() && key.back() == u'\\') key.remove_suffix(1);
  if (!IsSecretKey(key)) return 0;
  size_t colon = SkipBlanks(t, close + 1);
  if (colon >= t.size() || t[colon] != u':') return 0;
  const size_t value = SkipBlanks(t, colon + 1);
  out.append(t.substr(i, value - i));
  if (escaped && t.substr(value, 2) == u"\\\"") {
    const size_t end = t.find(u"\\\"", value + 2);
    out.append(u"\\\"").append(kMask).append(u"\\\"");
    return end == std::u16string_view::npos ? t.size() : end + 2;
  }
  const size_t end = ValueEnd(t, value);
  if (value < t.size() && (t[value] == u'"' || t[value] == u'{' || t[value] == u'[')) {
    out.append(u"\"").append(kMask).append(u"\"");
  } else {
    out.append(kMask);
  }
  return end;
}

// A query or form pair `key=value` starting at `i`; the value runs to the next separator.
size_t MaskPair(std::u16string_view t, size_t i, std::u16string& out) {
  if (i > 0 && IsNameChar(t[i - 1])) return 0;
  size_t end = i;
  while (end < t.size() && IsNameChar(t[end])) ++end;
  if (end == i || end >= t.size() || t[end] != u'=' || !IsSecretKey(t.substr(i, end - i))) return 0;
  out.append(t.substr(i, end + 1 - i)).append(kMask);
  size_t value = end + 1;
  while (value < t.size() && std::u16string_view(u"&#;, \t\r\n\"'<>").find(t[value]) == std::u16string_view::npos)
    ++value;
  return value;
}

}  // namespace

std::u16string MaskSecrets(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t next = 0;
    if (text[i] == u'"') next = MaskMember(text, i, out);
    else if (IsNameChar(text[i])) next = MaskPair(text, i, out);
    if (next != 0) {
      i = next;
      continue;
    }
    out += text[i++];
  }
  return out;
}

std::string MaskSecrets(std::string_view utf8) { return Utf16ToUtf8(MaskSecrets(Utf8ToUtf16(utf8))); }

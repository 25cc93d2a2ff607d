/*
 * Walks the text once, copying stretches without special characters in one piece and putting an
 * entity in place of each special one.
 */
#include "base/yqxml/xml/yqXEscape.h"

namespace {

const char16_t* EntityOf(char16_t c) {
  switch (c) {
    case u'&': return u"&amp;";
    case u'<': return u"&lt;";
    case u'>': return u"&gt;";
    case u'"': return u"&quot;";
    case u'\'': return u"&apos;";
    case u'\t': return u"&#9;";
    case u'\n': return u"&#10;";
    case u'\r': return u"&#13;";
    default: return nullptr;
  }
}

}  // namespace

void yqXAppendEscaped(utWStrBuf_C& out, const char16_t* text) {
  if (!text) return;
  const char16_t* run = text;
  for (const char16_t* p = text;; ++p) {
    const char16_t* entity = *p ? EntityOf(*p) : nullptr;
    if (!entity && *p) continue;
    // For "a<b" this appends "a" before the entity and "b" at the terminator.
    if (p > run) out.Append(run, static_cast<int>(p - run));
    if (!*p) return;
    out.Append(entity, 0);
    run = p + 1;
  }
}

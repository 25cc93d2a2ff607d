// The indented writer of yqXParser_C: one element per line, each attribute on a line of its own. Text nodes
// are not written. The walk follows the links instead of recursing, so no nesting depth exhausts the stack.
#include <algorithm>

#include "base/yqxml/xml/yqXEscape.h"
#include "base/yqxml/xml/yqXParser.h"

namespace {

constexpr int kMaxIndent = 40;

void Indent(utWStrBuf_C& out, int n) {
  static const char16_t kSpaces[kMaxIndent + 1] = u"                                        ";
  n = std::min(n, kMaxIndent);
  if (n > 0) out.Append(kSpaces, n);
}

void WriteOpen(utWStrBuf_C& out, const yqXElement_S& element) {
  const int depth = element.fDepth;
  Indent(out, 2 * depth);
  out.Append(u"<", 0);
  out.Append(element.fName, 0);
  if (!element.fFirstAttr) {
    out.Append(u">\n", 0);
    return;
  }
  out.Append(u"\n", 0);
  for (const yqXNode_S* attr = element.fFirstAttr; attr; attr = attr->fNext) {
    Indent(out, 2 * (depth + 1));
    out.Append(attr->fName, 0);
    out.Append(u"=\"", 0);
    yqXAppendEscaped(out, static_cast<const yqXAttr_S*>(attr)->fValue);
    out.Append(u"\"\n", 0);
  }
  Indent(out, 2 * (depth + 1));
  out.Append(u">\n", 0);
}

void WriteClose(utWStrBuf_C& out, const yqXElement_S& element) {
  Indent(out, 2 * element.fDepth);
  out.Append(u"</", 0);
  out.Append(element.fName, 0);
  out.Append(u">\n", 0);
}

void WriteTree(utWStrBuf_C& out, const yqXElement_S* root) {
  const yqXElement_S* element = root;
  for (;;) {
    WriteOpen(out, *element);
    if (element->fFirstChild) {
      element = element->fFirstChild;
      continue;
    }
    for (;;) {  // close this element and every ancestor whose last child it ends
      WriteClose(out, *element);
      if (element == root) return;
      if (element->fNext) {
        element = static_cast<const yqXElement_S*>(element->fNext);
        break;
      }
      element = element->fParent;
    }
  }
}

}  // namespace

bool yqXParser_C::Save(const char16_t* path) {
  if (!fRoot) return false;
  utWStrBuf_C out(0);
  WriteTree(out, fRoot);
  return out.SaveToFile(path, 3);
}

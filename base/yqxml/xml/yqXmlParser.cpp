#include "base/yqxml/xml/yqXmlParser.h"

#include <new>
#include <vector>

#include "base/utDM/uniFile.h"

namespace {
// expat gets the file in pieces of this size, so the whole file is never in memory at once.
constexpr int kChunkBytes = 1 << 16;
}  // namespace

yqXmlParser::yqXmlParser() = default;
yqXmlParser::~yqXmlParser() = default;

bool yqXmlParser::ParseFile(const char16_t* path, yqXmlErrorPos_S* errorPos, int* errorCode) {
  auto report = [&](int code) {
    if (errorCode) *errorCode = code;
    return code == kOk;
  };
  fDepth = 0;
  uniFile_C file;
  if (!file.Open(path, uniFile_C::MODE_READ, uniFile_C::ENC_AUTO)) {
    if (errorPos) *errorPos = {0, 0};
    return report(kOpenFailed);
  }
  const bool utf16 = file.GetEncoding() == uniFile_C::ENC_UTF16LE;
  if (!Create(utf16 ? u"UTF-16" : u"UTF-8", nullptr)) {
    file.Close();
    return report(kCreateFailed);
  }
  const bool parsed = ParseBytes(file);
  file.Close();
  if (parsed && !fFailed) return report(kOk);
  if (errorPos) *errorPos = {GetCurrentLineNumber(), GetCurrentColumnNumber()};
  return report(kParseFailed);
}

// The rest of the file after its mark goes to expat piece by piece, then the final call without data.
// All bytes are handed over as they are, so a UTF-16 file cut inside a character fails as a partial one.
bool yqXmlParser::ParseBytes(uniFile_C& file) {
  std::vector<char> bytes;
  try {
    bytes.resize(kChunkBytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (;;) {
    const int read = file.ReadBytes(bytes.data(), kChunkBytes);
    if (read <= 0) break;
    if (!Parse(bytes.data(), read, false, 1)) return false;
  }
  return Parse(nullptr, 0, true, 1);
}

void yqXmlParser::OnPostCreate() {
  EnableStartElementHandler(true);
  EnableEndElementHandler(true);
  EnableCharacterDataHandler(true);
}

void yqXmlParser::OnStartElement(const char16_t* name, const char16_t** attributes) {
  if (fFailed) return;
  auto* element = static_cast<yqXmlElement_S*>(fNodes.Take(kElementNode, sizeof(yqXmlElement_S)));
  if (!element) {
    fFailed = true;
    return;
  }
  if (fConsumedFrom != std::u16string::npos) fTextKept = fConsumedFrom;
  fConsumedFrom = std::u16string::npos;
  fTextStore.resize(fTextKept);
  fTextStart = fTextKept;
  *element = yqXmlElement_S{};
  element->fTextMark = fTextKept;
  element->fValueMark = fValueStore.size();
  if (fCurrent) {
    element->fDepth = fDepth + 1;
    element->fParent = fCurrent;
    element->fPrevSibling = fCurrent->fLastChild;
    if (fCurrent->fLastChild)
      fCurrent->fLastChild->fNextSibling = element;
    else
      fCurrent->fFirstChild = element;
    fCurrent->fLastChild = element;
    fDepth = element->fDepth;
  } else if (!fRoot) {
    fRoot = element;
  }
  fCurrent = element;
  element->fName = fPool.Intern(name);
  if (!AddAttributes(element, attributes)) fFailed = true;
}

// An attribute that cannot be kept fails the parse, so the pairs after it are never taken out of order.
bool yqXmlParser::AddAttributes(yqXmlElement_S* element, const char16_t** attributes) {
  yqXmlAttr_S* last = nullptr;
  for (; attributes && attributes[0]; attributes += 2) {
    auto* attr = static_cast<yqXmlAttr_S*>(fNodes.Take(kAttrNode, sizeof(yqXmlAttr_S)));
    if (!attr) return false;
    *attr = yqXmlAttr_S{};
    if (last)
      last->fNext = attr;
    else
      element->fFirstAttr = attr;
    last = attr;
    attr->fName = fPool.Intern(attributes[0]);
    attr->fOwner = this;
    const std::u16string_view value(attributes[1]);
    attr->fValueBegin = fValueStore.size();
    attr->fValueLength = value.size();
    try {
      fValueStore.append(value);
      fValueStore.push_back(u'\0');
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  return true;
}

// Text that cannot be kept fails the parse, like a node that cannot be allocated.
void yqXmlParser::OnCharacterData(const char16_t* text, int length) {
  if (!fCurrent || length <= 0 || fFailed) return;
  try {
    fTextStore.append(text, static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    fFailed = true;
  }
}

void yqXmlParser::OnEndElement(const char16_t*) {
  if (!fCurrent) return;
  yqXmlElement_S* closed = fCurrent;
  closed->fTextOwner = this;
  closed->fTextBegin = fTextStart;
  closed->fTextEnd = fTextKept = fTextStore.size();
  fConsumedFrom = std::u16string::npos;  // the text of a parent reaches into a consumed child's data
  fCurrent = closed->fParent;
  --fDepth;
  if (fSink && !fFailed && closed->fParent && fSink->OnElementEnd(closed)) Release(closed);
}

// The consumed element is the last child of the current element and the newest of everything stored:
// its values are dropped at once, its texts at the next start tag (the parent's text still covers
// them until then), and its nodes go to the free lists.
void yqXmlParser::Release(yqXmlElement_S* element) {
  yqXmlElement_S* parent = element->fParent;
  parent->fLastChild = element->fPrevSibling;
  if (element->fPrevSibling)
    element->fPrevSibling->fNextSibling = nullptr;
  else
    parent->fFirstChild = nullptr;
  fValueStore.resize(element->fValueMark);
  fConsumedFrom = element->fTextMark;
  // Children are spliced in front of the rest of the walk, so no stack grows with the depth.
  element->fNextSibling = nullptr;
  for (yqXmlElement_S* node = element; node;) {
    yqXmlElement_S* next = node->fNextSibling;
    if (node->fFirstChild) {
      node->fLastChild->fNextSibling = next;
      next = node->fFirstChild;
    }
    for (yqXmlAttr_S* a = node->fFirstAttr; a;) {
      yqXmlAttr_S* nextAttr = a->fNext;
      fNodes.Give(kAttrNode, a);
      a = nextAttr;
    }
    fNodes.Give(kElementNode, node);
    node = next;
  }
}

const char16_t* yqXmlParser::InternText(std::size_t begin, std::size_t end) {
  if (begin >= end) return fPool.Intern(nullptr);
  return fPool.Intern(std::u16string_view(fTextStore).substr(begin, end - begin));
}

const char16_t* yqXmlElement_S::GetSecondField() const {
  if (!fTextCache && fTextOwner) fTextCache = fTextOwner->InternText(fTextBegin, fTextEnd);
  return fTextCache;
}

std::u16string_view yqXmlElement_S::GetText() const {
  if (!fTextOwner) return {};
  return std::u16string_view(fTextOwner->fTextStore).substr(fTextBegin, fTextEnd - fTextBegin);
}

const char16_t* yqXmlAttr_S::GetSecondField() const {
  if (!fPooled) fPooled = fOwner->fPool.Intern(fOwner->fValueStore.data() + fValueBegin);
  return fPooled;
}

std::u16string_view yqXmlAttr_S::GetValue() const {
  return std::u16string_view(fOwner->fValueStore).substr(fValueBegin, fValueLength);
}

#include "base/yqxml/xml/yqXmlParser.h"

#include <new>

#include "base/utDM/uniFile.h"
#include "base/utMem.h"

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

// The whole rest of the file after its mark goes to expat in one call, then the final call without data.
// All bytes are handed over as they are, so a UTF-16 file cut inside a character fails as a partial one.
bool yqXmlParser::ParseBytes(uniFile_C& file) {
  const int size = file.GetSize();
  auto* bytes = static_cast<char*>(MemAlloc(size > 0 ? size : 1, true));
  if (!bytes) return false;
  const int read = size > 0 ? file.ReadBytes(bytes, size) : 0;
  const bool ok = Parse(bytes, read > 0 ? read : 0, false, 1) && Parse(nullptr, 0, true, 1);
  MemFree(bytes);
  return ok;
}

void yqXmlParser::OnPostCreate() {
  EnableStartElementHandler(true);
  EnableEndElementHandler(true);
  EnableCharacterDataHandler(true);
}

void yqXmlParser::OnStartElement(const char16_t* name, const char16_t** attributes) {
  if (fFailed) return;
  auto* element = fArenas.New<yqXmlElement_S>();
  if (!element) {
    fFailed = true;
    return;
  }
  if (fCurrent) {
    element->fDepth = fDepth + 1;
    element->fParent = fCurrent;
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
  fLastAttr = nullptr;
  fTextStore.resize(fTextKept);
  fTextStart = fTextKept;
  element->fName = fPool.Intern(name);
  AddAttributes(element, attributes);
}

// An attribute that cannot be allocated fails the parse, so the pairs after it are never taken out of order.
void yqXmlParser::AddAttributes(yqXmlElement_S* element, const char16_t** attributes) {
  for (; attributes && attributes[0]; attributes += 2) {
    auto* attr = fArenas.New<yqXmlAttr_S>();
    if (!attr) {
      fFailed = true;
      return;
    }
    if (fLastAttr)
      fLastAttr->fNext = attr;
    else
      element->fFirstAttr = attr;
    fLastAttr = attr;
    attr->fName = fPool.Intern(attributes[0]);
    attr->fValue = fPool.Intern(attributes[1]);
  }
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
  fCurrent->fTextOwner = this;
  fCurrent->fTextBegin = fTextStart;
  fCurrent->fTextEnd = fTextKept = fTextStore.size();
  fCurrent = fCurrent->fParent;
  --fDepth;
}

// The pool takes terminated texts: the unit after the stretch is zeroed for the call and put back.
const char16_t* yqXmlParser::InternText(std::size_t begin, std::size_t end) {
  if (begin >= end) return fPool.Intern(nullptr);
  char16_t* units = fTextStore.data();
  const char16_t after = units[end];
  units[end] = 0;
  const char16_t* text = fPool.Intern(units + begin);
  units[end] = after;
  return text;
}

const char16_t* yqXmlElement_S::GetSecondField() const {
  if (!fTextCache && fTextOwner) fTextCache = fTextOwner->InternText(fTextBegin, fTextEnd);
  return fTextCache;
}

/*
 * Holds one parser at a time and answers Save, GetRoot and GetMemoryUse from it; before the first
 * Load these give false, null and 0.
 */
#include "base/yqxml/xml/yqXLoader.h"

#include <new>

namespace {

// The tag table of the project header file.
const yqXDtdRow_S kProjectTable[] = {
    {u"vqPROJECT", 0, nullptr, 3, u"name:S;language:S;poi:S", 0},
    {nullptr, 0, nullptr, 0, nullptr, 0},
};

}  // namespace

yqXLoader_C::yqXLoader_C(utStr_C* errorText, utStrPool_C* pool)
    : fOwnsPool(pool == nullptr), fPool(pool ? pool : new utStrPool_C(1024)), fErrorText(errorText) {}

yqXLoader_C::~yqXLoader_C() {
  // The parser was given the pool, so it goes before the pool does.
  delete fParser;
  if (fOwnsPool) delete fPool;
}

bool yqXLoader_C::Load(const char16_t* path) {
  delete fParser;
  fParser = new (std::nothrow) yqXParser_C(fPool, kProjectTable);
  if (!fParser) return false;
  // Done before parsing, so the messages reach the caller even when the file then fails to parse.
  if (fErrorText) fErrorText->Append(fParser->GetMessage());
  return fParser->ParseFile(path);
}

bool yqXLoader_C::Save(const char16_t* path) { return fParser && fParser->Save(path); }

yqXElement_S* yqXLoader_C::GetRoot() const { return fParser ? fParser->GetRoot() : nullptr; }

size_t yqXLoader_C::GetMemoryUse(size_t* total) const { return fParser ? fParser->GetMemoryUse(total) : 0; }

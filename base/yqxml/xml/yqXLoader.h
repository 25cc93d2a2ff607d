#pragma once
// yqXLoader_C: loads the project header file (root vqPROJECT with the attributes name, language and poi)
// through a validating parser, appending the parser's table messages to the caller's error text.
#include "base/yqxml/xml/yqXParser.h"

class yqXLoader_C {
 public:
  // A null pool: the loader makes its own.
  yqXLoader_C(utStr_C* errorText, utStrPool_C* pool);
  ~yqXLoader_C();
  yqXLoader_C(const yqXLoader_C&) = delete;
  yqXLoader_C& operator=(const yqXLoader_C&) = delete;

  // Replaces any earlier parser with a new one and parses the file; true when it parsed without violation.
  bool Load(const char16_t* path);
  bool Save(const char16_t* path);
  yqXElement_S* GetRoot() const;
  size_t GetMemoryUse(size_t* total) const;

 private:
  bool fOwnsPool;
  utStrPool_C* fPool;
  utStr_C* fErrorText;
  yqXParser_C* fParser = nullptr;
};

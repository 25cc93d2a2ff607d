#pragma once
// yqXParser_C: parses a UTF-16LE file into a tree of element, attribute and text nodes and, given a tag
// table, checks every tag, parent, attribute and text against it, stopping at the first violation with a
// message that names the line and column. It also writes a tree back as indented XML.
#include <cstdint>

#include "base/yqxml/xml/yqXArena.h"
#include "base/yqxml/xml/yqXDtd.h"
#include "base/yqxml/xml/yqXML.h"

enum yqXNodeKind_E : uint16_t { kXElement = 2, kXAttribute = 3, kXText = 4 };

struct yqXElement_S;

struct yqXNode_S {
  uint16_t fKind;
  uint16_t fDepth;
  yqXElement_S* fParent;
  yqXNode_S* fNext;
  const char16_t* fName;  // a text node's text
};

struct yqXAttr_S : yqXNode_S {
  const char16_t* fValue;
};

struct yqXText_S : yqXNode_S {};

struct yqXElement_S : yqXNode_S {
  uint16_t fAttrCount;
  uint16_t fChildCount;
  uint16_t fTextCount;
  yqXAttr_S* fFirstAttr;
  yqXAttr_S* fLastAttr;
  yqXElement_S* fFirstChild;
  yqXElement_S* fLastChild;
  yqXText_S* fFirstText;
  yqXText_S* fLastText;
};

class uniFile_C;

class yqXParser_C : public yqXml_A {
 public:
  // A null pool: the parser makes its own. A null table: no validation.
  yqXParser_C(utStrPool_C* pool, const yqXDtdRow_S* table);
  ~yqXParser_C() override;

  // Parses a UTF-16LE file (with its mark); true when it parsed without violation.
  bool ParseFile(const char16_t* path);
  // Writes the tree as indented XML, UTF-16LE with its mark; false when there is no tree.
  bool Save(const char16_t* path);

  const char16_t* GetMessage() const { return fMessage.GetBuffer(); }
  yqXElement_S* GetRoot() const { return fRoot; }
  // Adds the bytes of all arenas (and of the pool, when owned) to `total`; returns the bytes used of them.
  size_t GetMemoryUse(size_t* total) const;

  void OnPostCreate() override;
  void OnStartElement(const char16_t* name, const char16_t** attributes) override;
  void OnEndElement(const char16_t* name) override;
  void OnCharacterData(const char16_t* text, int length) override;

 private:
  bool ParseChunks(uniFile_C& file);
  bool Validate(const char16_t* name, const char16_t** attributes);
  // A node carved from the arenas with its common fields set, below the current element; null when
  // memory is short (which stops the parse).
  template <class T>
  T* NewNode(uint16_t kind, int depth, const char16_t* name);
  bool AddElement(const char16_t* name);
  void AddAttributes(yqXElement_S* element, const char16_t** attributes);
  void AddText(const char16_t* text);
  void OutOfMemory();
  template <class... Args>
  void Violation(const char16_t* format, Args... args);

  bool fOwnsPool;
  bool fStop = false;
  bool fValidating;
  bool fDtdFailed = false;
  utStrPool_C* fPool;
  yqXArena_C fArenas{4096};
  utStr_C fMessage;
  yqXElement_S* fRoot = nullptr;
  yqXElement_S* fCurrent = nullptr;
  int fDepth = 0;
  yqXDtd_S fDtd;
};

#pragma once
// yqXmlParser: reads a whole XML file into a light tree of elements with their attributes and text.
// Every name, value and text is interned in the parser's string pool, so a reader interns its own tag
// names in the same pool (GetStringPool) and compares them with the nodes' names by pointer.
// Nodes and texts live until the parser is destroyed. One parser object parses one document.
// Element texts overlap (a parent's text runs on from its last child's), so the character data is kept
// once and each element records its stretch of it; the text is interned when a reader first asks.
#include <cstddef>
#include <string>

#include "base/yqxml/xml/yqXArena.h"
#include "base/yqxml/xml/yqXML.h"

#include "base/utStrPool.h"

struct yqXmlAttr_S {
  const char16_t* fName;
  const char16_t* fValue;
  yqXmlAttr_S* fNext;

  const char16_t* GetName() const { return fName; }
  const char16_t* GetSecondField() const { return fValue; }
  yqXmlAttr_S* GetNext() const { return fNext; }
};

class yqXmlParser;

struct yqXmlElement_S {
  const char16_t* fName;
  // The interned text once a reader has asked for it; read it through GetSecondField.
  mutable const char16_t* fTextCache;
  int fDepth;
  yqXmlElement_S* fParent;
  yqXmlElement_S* fNextSibling;
  yqXmlElement_S* fFirstChild;
  yqXmlElement_S* fLastChild;
  yqXmlAttr_S* fFirstAttr;
  // Set at the end tag: the parser whose character data holds the text, and where the text lies in it.
  yqXmlParser* fTextOwner;
  std::size_t fTextBegin;
  std::size_t fTextEnd;

  const char16_t* GetName() const { return fName; }
  // The character data since the last start tag inside the element up to its end tag, interned; null
  // while the end tag has not come.
  const char16_t* GetSecondField() const;
  yqXmlElement_S* GetFirstChild() const { return fFirstChild; }
  yqXmlElement_S* GetNextSibling() const { return fNextSibling; }
  yqXmlAttr_S* GetFirstAttr() const { return fFirstAttr; }
};

// Where a parse failed: expat's line (from 1) and column (from 0).
struct yqXmlErrorPos_S {
  int line;
  int column;
};

class uniFile_C;

class yqXmlParser : public yqXml_A {
 public:
  // Error codes of ParseFile.
  enum { kOk = 0, kOpenFailed = 1, kCreateFailed = 2, kParseFailed = 3 };

  yqXmlParser();
  ~yqXmlParser() override;

  // Parses the file (UTF-8 with or without its mark, or UTF-16LE with its mark) into the tree; true on
  // success. The error code gets one of the codes above; the position is set to 0:0 when the file cannot be
  // opened and to expat's position when the document does not parse. Either out pointer may be null.
  bool ParseFile(const char16_t* path, yqXmlErrorPos_S* errorPos = nullptr, int* errorCode = nullptr);

  utStrPool_C* GetStringPool() { return &fPool; }
  yqXmlElement_S* GetRoot() const { return fRoot; }

  void OnPostCreate() override;
  void OnStartElement(const char16_t* name, const char16_t** attributes) override;
  void OnEndElement(const char16_t* name) override;
  void OnCharacterData(const char16_t* text, int length) override;

 private:
  bool ParseBytes(uniFile_C& file);
  void AddAttributes(yqXmlElement_S* element, const char16_t** attributes);
  friend struct yqXmlElement_S;
  const char16_t* InternText(std::size_t begin, std::size_t end);

  utStrPool_C fPool{4096};
  yqXArena_C fArenas{65536};
  bool fFailed = false;
  yqXmlElement_S* fRoot = nullptr;
  yqXmlElement_S* fCurrent = nullptr;
  yqXmlAttr_S* fLastAttr = nullptr;
  int fDepth = 0;
  // All character data that some element's text may still cover, in document order. Data after the
  // last end tag is dropped at the next start tag, where no element's text can reach it any more.
  std::u16string fTextStore;
  std::size_t fTextStart = 0;  // where the data since the last start tag begins
  std::size_t fTextKept = 0;   // the end of the last element's text
};

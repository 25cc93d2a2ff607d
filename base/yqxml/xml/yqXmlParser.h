#pragma once
// yqXmlParser: reads a whole XML file into a light tree of elements with their attributes and text.
// Every name is interned in the parser's string pool, so a reader interns its own tag names in the same
// pool (GetStringPool) and compares them with the nodes' names by pointer. Values and texts are kept once
// in the parser's own stores and pooled only when a reader asks for the pooled text (GetSecondField);
// GetValue and GetText read them where they lie. Nodes and pooled texts live until the parser is
// destroyed, unless an end sink consumes them. One parser object parses one document.
// Element texts overlap (a parent's text runs on from its last child's), so the character data is kept
// once and each element records its stretch of it.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/yqxml/xml/yqXNodeStore.h"
#include "base/yqxml/xml/yqXML.h"

#include "base/utStrPool.h"

class yqXmlParser;

// An attribute. Its value is kept in the parser's own store and pooled only when a caller asks for the
// pooled text (GetSecondField); GetValue reads it where it lies.
struct yqXmlAttr_S {
  const char16_t* fName;
  yqXmlAttr_S* fNext;
  mutable const char16_t* fPooled;  // null until GetSecondField
  yqXmlParser* fOwner;
  std::size_t fValueBegin;
  std::size_t fValueLength;

  const char16_t* GetName() const { return fName; }
  // The value, pooled; it lives as long as the parser.
  const char16_t* GetSecondField() const;
  // The value as it lies in the parser's store: valid until the parser reads on or is destroyed.
  std::u16string_view GetValue() const;
  yqXmlAttr_S* GetNext() const { return fNext; }
};

struct yqXmlElement_S {
  const char16_t* fName;
  // The interned text once a reader has asked for it; read it through GetSecondField.
  mutable const char16_t* fTextCache;
  int fDepth;
  yqXmlElement_S* fParent;
  yqXmlElement_S* fNextSibling;
  yqXmlElement_S* fPrevSibling;  // so that a consumed last child can be taken out
  yqXmlElement_S* fFirstChild;
  yqXmlElement_S* fLastChild;
  yqXmlAttr_S* fFirstAttr;
  // Set at the end tag: the parser whose character data holds the text, and where the text lies in it.
  yqXmlParser* fTextOwner;
  std::size_t fTextBegin;
  std::size_t fTextEnd;
  // Where the parser's stores stood at the start tag: all they hold beyond belongs to this subtree.
  std::size_t fTextMark;
  std::size_t fValueMark;

  const char16_t* GetName() const { return fName; }
  // The character data since the last start tag inside the element up to its end tag, interned; null
  // while the end tag has not come.
  const char16_t* GetSecondField() const;
  // The same text as it lies in the parser's store, not pooled (empty while the end tag has not come):
  // valid until the parser reads on or is destroyed.
  std::u16string_view GetText() const;
  yqXmlElement_S* GetFirstChild() const { return fFirstChild; }
  yqXmlElement_S* GetNextSibling() const { return fNextSibling; }
  yqXmlAttr_S* GetFirstAttr() const { return fFirstAttr; }
};

// Told of each element as its end tag comes, with its text in place. An element for which it answers
// true has been consumed: it leaves the tree with everything below it, and its memory serves the elements
// that follow, so a reader that takes records as they close holds only the open part of the document.
class yqXmlEndSink_I {
 public:
  virtual bool OnElementEnd(const yqXmlElement_S* element) = 0;

 protected:
  ~yqXmlEndSink_I() = default;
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

  // A reader that consumes elements as they close (null: the whole tree is kept). Set before ParseFile.
  void SetEndSink(yqXmlEndSink_I* sink) { fSink = sink; }

  utStrPool_C* GetStringPool() { return &fPool; }
  yqXmlElement_S* GetRoot() const { return fRoot; }

  void OnPostCreate() override;
  void OnStartElement(const char16_t* name, const char16_t** attributes) override;
  void OnEndElement(const char16_t* name) override;
  void OnCharacterData(const char16_t* text, int length) override;

 private:
  friend struct yqXmlElement_S;
  friend struct yqXmlAttr_S;
  enum { kElementNode = 0, kAttrNode = 1 };

  bool ParseBytes(uniFile_C& file);
  bool AddAttributes(yqXmlElement_S* element, const char16_t** attributes);
  void Release(yqXmlElement_S* element);
  const char16_t* InternText(std::size_t begin, std::size_t end);

  utStrPool_C fPool{4096};
  yqXNodeStore_C fNodes{65536};
  yqXmlEndSink_I* fSink = nullptr;
  bool fFailed = false;
  yqXmlElement_S* fRoot = nullptr;
  yqXmlElement_S* fCurrent = nullptr;
  int fDepth = 0;
  // All character data that some element's text may still cover, in document order. Data after the
  // last end tag is dropped at the next start tag, where no element's text can reach it any more.
  std::u16string fTextStore;
  std::size_t fTextStart = 0;  // where the data since the last start tag begins
  std::size_t fTextKept = 0;   // the end of the last element's text
  // Set when the element that closed last was consumed: from there on the text store holds only its
  // subtree's data, which the next start tag drops with the rest.
  std::size_t fConsumedFrom = std::u16string::npos;
  // Attribute values, each followed by a 0 unit, in document order.
  std::u16string fValueStore;
};

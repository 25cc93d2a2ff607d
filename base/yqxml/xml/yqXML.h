#pragma once
// The in-house XML library over expat. expat is built with 16-bit characters, so every name, value and
// text a handler receives is UTF-16 (char16_t). yqXml_A owns one expat parser and turns its callbacks into
// virtual operations; a handler derives from it and enables the routings it wants in OnPostCreate.
//
// expat's own header stays out of this one: only yqXML.cpp sees it, with XML_UNICODE defined.

struct XML_ParserStruct;

class yqXml_A {
 public:
  yqXml_A() = default;
  virtual ~yqXml_A();
  yqXml_A(const yqXml_A&) = delete;
  yqXml_A& operator=(const yqXml_A&) = delete;

  // Frees a parser that exists and creates a new one for the encoding ("UTF-8", "UTF-16"; null or empty lets
  // expat decide) and the namespace separator (null or empty: none). False when expat cannot create it.
  bool Create(const char16_t* encoding, const char16_t* namespaceSeparator);
  // Hands `length` characters of `bytesPerChar` bytes each to expat (a negative length: up to the first 0
  // character). True when expat accepts them.
  bool Parse(const void* data, int length, bool final, int bytesPerChar);

  void EnableStartElementHandler(bool enable);
  void EnableEndElementHandler(bool enable);
  void EnableCharacterDataHandler(bool enable);

  // expat's current position (line from 1, column from 0) and the text of its last error.
  int GetCurrentLineNumber();
  int GetCurrentColumnNumber();
  const char* GetErrorString();

  // The handler operations, one per expat handler kind; the base versions do nothing.
  virtual void OnStartElement(const char16_t* name, const char16_t** attributes);
  virtual void OnEndElement(const char16_t* name);
  virtual void OnCharacterData(const char16_t* text, int length);
  virtual void OnProcessingInstruction(const char16_t* target, const char16_t* data);
  virtual void OnComment(const char16_t* data);
  virtual void OnStartCdataSection();
  virtual void OnEndCdataSection();
  virtual void OnDefault(const char16_t* text, int length);
  virtual bool OnExternalEntityRef(const char16_t* context, const char16_t* base, const char16_t* systemId,
                                   const char16_t* publicId);
  virtual bool OnUnknownEncoding(const char16_t* name, void* encodingInfo);
  virtual void OnStartNamespaceDecl(const char16_t* prefix, const char16_t* uri);
  virtual void OnEndNamespaceDecl(const char16_t* prefix);
  virtual void OnXmlDecl(const char16_t* version, const char16_t* encoding, int standalone);
  virtual void OnStartDoctypeDecl(const char16_t* name, const char16_t* systemId, const char16_t* publicId,
                                  int hasInternalSubset);
  virtual void OnEndDoctypeDecl();
  // Called right after the expat parser is created: the place to enable the routings a handler wants.
  virtual void OnPostCreate();

 private:
  bool HaveParser(int line);

  XML_ParserStruct* fParser = nullptr;
};

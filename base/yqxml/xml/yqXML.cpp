/*
 * Wraps one expat parser and passes its C callbacks on to virtual operations. Create makes the
 * parser, lets the derived class choose its routings in OnPostCreate and stores the object as
 * expat's user data; Parse then feeds bytes, during which the static Route functions turn the user
 * data back into the object and call its operations. Create must come first: the other operations
 * check for a parser and, without one, report an assertion and return a neutral result.
 */
#include "base/yqxml/xml/yqXML.h"

#include <expat.h>

#include <cstring>
#include <string>

#include "base/utAssert.h"

// The casts in U16 and Xc reinterpret text in place without converting it, so they hold only while
// both character types have the same size.
static_assert(sizeof(XML_Char) == sizeof(char16_t), "expat must be built with 16-bit characters (XML_UNICODE)");

namespace {

// Source path that the library's checks name when an operation finds no parser.
constexpr const char* kSourcePath = "base\\yqxml\\xml\\yqXML";

// expat's XML_Char is unsigned short; the library's text is char16_t of the same size and layout.
const char16_t* U16(const XML_Char* text) { return reinterpret_cast<const char16_t*>(text); }
const XML_Char* Xc(const char16_t* text) { return reinterpret_cast<const XML_Char*>(text); }

yqXml_A* Handler(void* userData) { return static_cast<yqXml_A*>(userData); }

// expat passes the attributes as alternating names and values, ended by a null pointer.
void XMLCALL RouteStartElement(void* userData, const XML_Char* name, const XML_Char** attributes) {
  Handler(userData)->OnStartElement(U16(name), reinterpret_cast<const char16_t**>(attributes));
}

void XMLCALL RouteEndElement(void* userData, const XML_Char* name) { Handler(userData)->OnEndElement(U16(name)); }

// The text is not zero-terminated, and expat may deliver one stretch of text in several calls, so
// a handler must use the length and gather the pieces.
void XMLCALL RouteCharacterData(void* userData, const XML_Char* text, int length) {
  Handler(userData)->OnCharacterData(U16(text), length);
}

// Counts characters, not bytes; Parse multiplies by the character size afterwards.
int ZeroTerminatedLength(const void* data, int bytesPerChar) {
  if (bytesPerChar == 2) return static_cast<int>(std::char_traits<char16_t>::length(static_cast<const char16_t*>(data)));
  return static_cast<int>(std::strlen(static_cast<const char*>(data)));
}

}  // namespace

yqXml_A::~yqXml_A() {
  if (fParser) XML_ParserFree(fParser);
}

// The line argument is only the number reported with the assertion, so each caller passes its own.
bool yqXml_A::HaveParser(int line) {
  if (fParser) return true;
  ReportAssertion(kSourcePath, line);
  return false;
}

bool yqXml_A::Create(const char16_t* encoding, const char16_t* namespaceSeparator) {
  if (fParser) XML_ParserFree(fParser);
  // expat takes null, not an empty text, to mean that the document decides its encoding, and
  // likewise a null separator to mean no namespace processing.
  if (encoding && !*encoding) encoding = nullptr;
  if (namespaceSeparator && !*namespaceSeparator) namespaceSeparator = nullptr;
  fParser = XML_ParserCreate_MM(Xc(encoding), nullptr, Xc(namespaceSeparator));
  if (!fParser) return false;
  // Runs before the user data is set, so an override may enable routings here but must not parse
  // yet: the Route functions would have no object to call.
  OnPostCreate();
  XML_SetUserData(fParser, this);
  return true;
}

bool yqXml_A::Parse(const void* data, int length, bool final, int bytesPerChar) {
  if (!HaveParser(63)) return false;
  // The text u"<a/>" with a length of -1 and 2 bytes per character measures 4 characters, handed
  // to expat as 8 bytes. Null data with a negative length counts as 0, which allows a final call
  // without data.
  if (length < 0) length = data ? ZeroTerminatedLength(data, bytesPerChar) : 0;
  return XML_Parse(fParser, static_cast<const char*>(data), length * bytesPerChar, final) == XML_STATUS_OK;
}

void yqXml_A::EnableStartElementHandler(bool enable) {
  // A null handler makes expat drop the routing, so enabling can be switched at any time once a
  // parser exists.
  if (HaveParser(91)) XML_SetStartElementHandler(fParser, enable ? RouteStartElement : nullptr);
}

void yqXml_A::EnableEndElementHandler(bool enable) {
  if (HaveParser(97)) XML_SetEndElementHandler(fParser, enable ? RouteEndElement : nullptr);
}

void yqXml_A::EnableCharacterDataHandler(bool enable) {
  if (HaveParser(110)) XML_SetCharacterDataHandler(fParser, enable ? RouteCharacterData : nullptr);
}

const char* yqXml_A::GetErrorString() {
  if (!HaveParser(225)) return "";
  // XML_ErrorString gives null when there is no error, which becomes an empty text here, so
  // callers never receive null.
  const char* text = XML_ErrorString(XML_GetErrorCode(fParser));
  return text ? text : "";
}

int yqXml_A::GetCurrentLineNumber() {
  return HaveParser(237) ? static_cast<int>(XML_GetCurrentLineNumber(fParser)) : 0;
}

int yqXml_A::GetCurrentColumnNumber() {
  return HaveParser(243) ? static_cast<int>(XML_GetCurrentColumnNumber(fParser)) : 0;
}

void yqXml_A::OnStartElement(const char16_t*, const char16_t**) {}
void yqXml_A::OnEndElement(const char16_t*) {}
void yqXml_A::OnCharacterData(const char16_t*, int) {}
void yqXml_A::OnProcessingInstruction(const char16_t*, const char16_t*) {}
void yqXml_A::OnComment(const char16_t*) {}
void yqXml_A::OnStartCdataSection() {}
void yqXml_A::OnEndCdataSection() {}
void yqXml_A::OnDefault(const char16_t*, int) {}
bool yqXml_A::OnExternalEntityRef(const char16_t*, const char16_t*, const char16_t*, const char16_t*) { return false; }
bool yqXml_A::OnUnknownEncoding(const char16_t*, void*) { return false; }
void yqXml_A::OnStartNamespaceDecl(const char16_t*, const char16_t*) {}
void yqXml_A::OnEndNamespaceDecl(const char16_t*) {}
void yqXml_A::OnXmlDecl(const char16_t*, const char16_t*, int) {}
void yqXml_A::OnStartDoctypeDecl(const char16_t*, const char16_t*, const char16_t*, int) {}
void yqXml_A::OnEndDoctypeDecl() {}
void yqXml_A::OnPostCreate() {}

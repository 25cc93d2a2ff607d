/*
 * Turns expat's callbacks into a tree of linked nodes carved from fArenas, with names, values and
 * texts interned in fPool. ParseFile creates the expat parser and ParseChunks feeds it; a start
 * tag moves fCurrent and fDepth one level down, an end tag moves them back up. When validating, a
 * tag is checked before its node is made. Any violation sets fStop, which ends the reading and
 * makes ParseFile return false.
 */
#include "base/yqxml/xml/yqXParser.h"

#include <new>

#include "base/utDM/uniFile.h"

namespace {

// Deepest element the 16-bit depth of the nodes holds (its text nodes lie two levels below it).
constexpr int kMaxDepth = 0xFFFF - 2;
// Units handed to expat per call.
constexpr int kChunkUnits = 4095;

// Links a node at the end of one of an element's lists; the 16-bit count stops at its largest value.
template <class T>
void Append(T*& first, T*& last, uint16_t& count, T* node) {
  if (last)
    last->fNext = node;
  else
    first = node;
  last = node;
  if (count < 0xFFFF) ++count;
}

// An empty run counts as blank. A carriage return does not, but expat turns literal line ends into
// line feeds, so one arrives only through a character reference.
bool IsBlank(const char16_t* text, int length) {
  for (int i = 0; i < length; ++i)
    if (text[i] != u'\t' && text[i] != u'\n' && text[i] != u' ') return false;
  return true;
}

}  // namespace

yqXParser_C::yqXParser_C(utStrPool_C* pool, const yqXDtdRow_S* table)
    : fOwnsPool(pool == nullptr), fValidating(table != nullptr), fPool(pool ? pool : new utStrPool_C(4096)) {
  if (!fValidating) return;
  yqXBuildDtd(fDtd, table, fArenas, *fPool, fMessage);
  fDtdFailed = fDtd.fFailed;
  fMessage.Append(fDtd.fMessage);
}

yqXParser_C::~yqXParser_C() {
  if (fOwnsPool) delete fPool;
}

size_t yqXParser_C::GetMemoryUse(size_t* total) const {
  size_t used = fArenas.GetUsedBytes();
  size_t all = fArenas.GetTotalBytes();
  // A borrowed pool is left out, so adding up parsers that share one does not count it twice.
  if (fOwnsPool) {
    used += fPool->GetUsedBytes();
    all += fPool->GetTotalBytes();
  }
  if (total) *total += all;
  return used;
}

bool yqXParser_C::ParseFile(const char16_t* path) {
  if (fDtdFailed) {
    fMessage.Append(u"--- Parsing failed on init DTD table. \n");
    return false;
  }
  fStop = false;
  fDepth = 0;
  uniFile_C file;
  if (!file.Open(path, uniFile_C::MODE_READ, uniFile_C::ENC_UTF16LE)) {
    fMessage.Format(u"Error: open %s file failed.\n", path);
    return false;
  }
  bool ok = false;
  if (Create(u"UTF-16", nullptr))
    ok = ParseChunks(file);
  else
    fMessage.Format(u"Error: internal error for creating xml parser. (for %s file)\n", path);
  file.Close();
  // The closing call in ParseChunks can still run callbacks, and a violation there sets fStop
  // although expat reports no error.
  ok = ok && !fStop;
  fMessage.Append(u"--- Parsing ");
  fMessage.Append(path);
  fMessage.Append(ok ? u" successed. \n" : u" failed. \n");
  return ok;
}

// Feeds the file to expat a chunk at a time; a 0 unit ends the text. A violation stops the reading and keeps
// its own message: the final call would only add expat's complaint about the unread rest.
bool yqXParser_C::ParseChunks(uniFile_C& file) {
  char16_t chunk[kChunkUnits];
  bool accepted = true;
  bool end = false;
  while (!end) {
    int n = 0;
    while (n < kChunkUnits && !end) {
      const char16_t unit = file.ReadChar();
      if (unit == 0)
        end = true;
      else
        chunk[n++] = unit;
    }
    // The text ended on a chunk border: with exactly 4095 units the first pass fills the chunk
    // without meeting the 0, and the second finds nothing else.
    if (n == 0) break;
    accepted = Parse(chunk, n, false, sizeof(char16_t));
    if (!accepted || fStop) break;
  }
  if (fStop) return false;
  if (accepted && Parse(nullptr, 0, true, sizeof(char16_t))) return true;
  fMessage.Format(u"Error: %hs (ln:%d, col:%d).\n", GetErrorString(), GetCurrentLineNumber(),
                  GetCurrentColumnNumber());
  return false;
}

void yqXParser_C::OnPostCreate() {
  EnableStartElementHandler(true);
  EnableEndElementHandler(true);
  EnableCharacterDataHandler(true);
}

// Line and column follow the caller's arguments, so every format must end with two %d for them.
template <class... Args>
void yqXParser_C::Violation(const char16_t* format, Args... args) {
  fMessage.Format(format, args..., GetCurrentLineNumber(), GetCurrentColumnNumber());
  // This does not halt expat, which runs on through the chunk it has, so each callback must test
  // fStop first.
  fStop = true;
}

void yqXParser_C::OnStartElement(const char16_t* name, const char16_t** attributes) {
  if (fStop) return;
  if (fValidating && !Validate(name, attributes)) return;
  // The deepest element accepted is at depth 65532; its text, at 65534, still fits 16 bits.
  if (fDepth >= kMaxDepth) return Violation(u"Error: Tag %s nested too deeply (ln:%d, col:%d).\n", name);
  if (AddElement(name)) AddAttributes(fCurrent, attributes);
}

bool yqXParser_C::Validate(const char16_t* name, const char16_t** attributes) {
  const yqXTag_S* tag = fDtd.FindTag(fPool->Intern(name));
  // An unknown tag also counts as misplaced, so the attribute loop below can rely on tag. fCurrent
  // is still the parent here.
  const bool placed = tag && (fDepth == 0 ? tag->fMayBeRoot : fCurrent && tag->HasParent(fCurrent->fName));
  if (!placed) {
    Violation(u"Error: Invalid tag name %s (ln:%d, col:%d).\n", name);
    return false;
  }
  // Names and values alternate up to a null name: a="1" b="2" comes as a, 1, b, 2, null.
  for (; attributes && attributes[0]; attributes += 2) {
    // Every declared type accepts every value, so a declared name is all that is checked.
    if (!tag->FindAttr(fPool->Intern(attributes[0]))) {
      Violation(u"Error: Invalid tag (%s) attribute %s=%s (ln:%d, col:%d).\n", name, attributes[0],
                attributes[1] ? attributes[1] : u"");
      return false;
    }
  }
  return true;
}

// Memory running short fails the parse, so the tree never lacks a node silently.
void yqXParser_C::OutOfMemory() {
  Violation(u"Error: out of memory at tag (%s) (ln:%d, col:%d).\n", fCurrent ? fCurrent->fName : u"");
}

template <class T>
T* yqXParser_C::NewNode(uint16_t kind, int depth, const char16_t* name) {
  auto* node = fArenas.New<T>();
  if (!node) return OutOfMemory(), nullptr;
  // Links and counts are not set here, yet Append reads them, so the arena has to hand out zeroed
  // nodes.
  node->fKind = kind;
  node->fDepth = static_cast<uint16_t>(depth);
  node->fParent = fCurrent;
  node->fName = fPool->Intern(name);
  return node;
}

bool yqXParser_C::AddElement(const char16_t* name) {
  auto* element = NewNode<yqXElement_S>(kXElement, fDepth, name);
  if (!element) return false;
  if (fDepth != 0 && fCurrent)
    Append(fCurrent->fFirstChild, fCurrent->fLastChild, fCurrent->fChildCount, element);
  else if (!fRoot)
    fRoot = element;
  fCurrent = element;
  ++fDepth;
  return true;
}

void yqXParser_C::AddAttributes(yqXElement_S* element, const char16_t** attributes) {
  for (; attributes && attributes[0]; attributes += 2) {
    if (!attributes[1])
      return Violation(u"Error: no value in attribute (%s) of tag (%s) (ln:%d, col:%d).\n", attributes[0],
                       element->fName);
    auto* attr = NewNode<yqXAttr_S>(kXAttribute, fDepth, attributes[0]);
    if (!attr) return;
    attr->fValue = fPool->Intern(attributes[1]);
    Append(element->fFirstAttr, element->fLastAttr, element->fAttrCount, attr);
  }
}

void yqXParser_C::OnEndElement(const char16_t*) {
  if (fStop || !fCurrent) return;
  // The tag's name is not compared, as expat itself rejects a mismatched end tag. Closing the root
  // leaves fCurrent null.
  fCurrent = fCurrent->fParent;
  --fDepth;
}

void yqXParser_C::OnCharacterData(const char16_t* text, int length) {
  if (fStop || IsBlank(text, length)) return;
  utStr_C piece;
  // Expat's text has no terminating 0, which the messages and AddText need, hence the copy.
  piece.AssignCount(text, length);
  if (!fCurrent) return Violation(u"Error: invalid characters %s (ln:%d, col:%d).\n", piece.GetBuffer());
  // The lookup finds a tag because an element becomes current only after Validate accepted it.
  if (fValidating && !fDtd.FindTag(fCurrent->fName)->fTextAllowed)
    return Violation(u"Error: invalid characters %s in tag (%s) (ln:%d, col:%d).\n", piece.GetBuffer(),
                     fCurrent->fName);
  AddText(piece.GetBuffer());
}

void yqXParser_C::AddText(const char16_t* text) {
  // fDepth already lies one below the current element, so text in the root (depth 0) gets 1 + 1 =
  // 2.
  if (auto* node = NewNode<yqXText_S>(kXText, fDepth + 1, text))
    Append(fCurrent->fFirstText, fCurrent->fLastText, fCurrent->fTextCount, node);
}

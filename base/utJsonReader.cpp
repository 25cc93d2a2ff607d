#include "base/utJsonReader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "base/utCp1252.h"
#include "base/utFormat.h"
#include "base/utMem.h"
#include "base/utStr.h"

namespace {

bool IsJsonBlank(char16_t c) {
  return c == 9 || c == 11 || c == 12 || c == 32 || c == 160 || c == 5760 || c == 6158 ||
         (c >= 8192 && c <= 8202) || c == 8239 || c == 8287 || c == 12288;
}
bool IsLineEnd(char16_t c) { return c == 10 || c == 13 || c == 8232 || c == 8233; }
// White space as the C library's iswspace sees it in the C locale.
bool IsCSpace(char16_t c) { return (c >= 9 && c <= 13) || c == 32; }
bool IsNumberStart(char16_t c) { return (c >= u'0' && c <= u'9') || c == u'-'; }
bool IsNumberChar(char16_t c) {
  return IsNumberStart(c) || c == u'+' || c == u'.' || c == u'e' || c == u'E';
}
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

const char16_t* const kMessages[] = {
    u"Invalid Unicode escape sequence",
    u"Tried to read past End of File",
    u"Error reading Array, ] expected",
    u"Unquoted object names not allowed",
    u"Error reading Object, : expected after name",
    u"Error reading Object, } expected",
    u"Could not find a valid Object value",
    u"Invalid unquoted string, or misspelled literal",
    u"Duplicate value name in Object",
    u"Nesting too deep, reading stopped",
};

}  // namespace

utJsonValue_C* utJsonReader_C::ParseText(const char16_t* text, int length) {
  fInput = Input{};
  fInput.source = text;
  fInput.length = text && length > 0 ? length : 0;
  fDepth = 0;
  fStopped = false;
  auto* root = new utJsonValue_C;
  ReadValue(*root);
  return root;
}

utJsonValue_C* utJsonReader_C::ParseNarrowText(const char* text, int length) {
  std::u16string wide(text && length > 0 ? size_t(length) : 0, u'\0');
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = WidenCp1252(text[i]);
  return ParseText(wide.data(), int(wide.size()));
}

utJsonValue_C* utJsonReader_C::ParseNarrowCString(const char* text) {
  return ParseNarrowText(text, text ? int(std::strlen(text)) : 0);
}

utJsonValue_C* utJsonReader_C::ParseStream(std::istream& stream) {
  std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  return ParseNarrowText(text.data(), int(text.size()));
}

utJsonValue_C* utJsonReader_C::ParseWideStream(std::basic_istream<char16_t>& stream) {
  std::u16string text{std::istreambuf_iterator<char16_t>(stream), std::istreambuf_iterator<char16_t>()};
  return ParseText(text.data(), int(text.size()));
}

utStr_C* utJsonReader_C::GetErrorText() const {
  std::u16string text;
  for (size_t i = 0; i < fErrors.size(); ++i) {
    if (i) text += u'\n';
    utFormatTo(text, u"%s on line %d, column %d.", kMessages[fErrors[i].code], fErrors[i].line,
               fErrors[i].column);
  }
  auto* result = new utStr_C;
  result->AssignCount(text.data(), int(text.size()));
  return result;
}

void utJsonReader_C::AddError(ErrorCode code) {
  if (!fStopped) fErrors.push_back(Error{fInput.line, fInput.column, code});
}

// The first fetch gives the first character at line 1, column 1; after the last character comes one
// 0, then the end, after which every fetch is an error.
char16_t utJsonReader_C::Fetch() {
  if (fInput.endReached) {
    AddError(kReadPastEnd);
    return fRaw;
  }
  if (fInput.position < 0) {
    fInput.line = 1;
    fInput.column = 1;
    fInput.position = 0;
  } else {
    if (fInput.position < fInput.length && fInput.source[fInput.position] == u'\n') {
      ++fInput.line;
      fInput.column = 0;
    }
    ++fInput.position;
    ++fInput.column;
  }
  if (fInput.position < fInput.length) {
    fRaw = fInput.source[fInput.position];
  } else {
    fInput.endReached = fInput.position > fInput.length;
    fRaw = 0;
  }
  return fRaw;
}

char16_t utJsonReader_C::StepBack(int count) {
  if (count > 0) fInput.endReached = false;
  fInput.position -= count;
  fInput.column -= count;
  if (fInput.column == 0) {
    --fInput.line;
    fInput.column = 1;
  }
  bool inText = fInput.position >= 0 && fInput.position < fInput.length;
  fRaw = inText ? fInput.source[fInput.position] : 0;
  return fRaw;
}

void utJsonReader_C::Advance(AdvanceMode mode) {
  if (!mode.keepCurrent) Fetch();
  fEscaped = false;
  for (;;) {
    if (mode.skipBlanks)
      while (!fInput.endReached && (IsJsonBlank(fRaw) || IsLineEnd(fRaw))) Fetch();
    if (mode.skipComments && fRaw == u'/' && SkipComment()) continue;
    break;
  }
  if (mode.escapes && fRaw == u'\\') {
    if (char16_t decoded = DecodeEscape()) {
      fCurrent = decoded;
      fEscaped = true;
      return;
    }
  }
  fCurrent = fRaw;
}

// At a "/": skips a block or line comment and gives true, or steps back and gives false.
bool utJsonReader_C::SkipComment() {
  Fetch();
  if (fRaw == u'*') {
    Fetch();
    while (!fInput.endReached) {
      if (fRaw != u'*') {
        Fetch();
        continue;
      }
      if (Fetch() == u'/') {
        Fetch();
        break;
      }
    }
    return true;
  }
  if (fRaw == u'/') {
    do Fetch();
    while (!fInput.endReached && !IsLineEnd(fRaw));
    while (!fInput.endReached && IsLineEnd(fRaw)) Fetch();
    return true;
  }
  StepBack(1);
  return false;
}

// At a backslash: the character of the escape, or 0 when it is none (the reader then stands on the
// backslash again, or on the last digit of an escape of code 0).
char16_t utJsonReader_C::DecodeEscape() {
  switch (Fetch()) {
    case u'"': return 34;
    case u'/': return 47;
    case u'\\': return 92;
    case u'b': return 8;
    case u'f': return 12;
    case u'n': return 10;
    case u'r': return 13;
    case u't': return 9;
    case u'v':
      if (!fStrictEscapes) return 11;
      break;
    case u'u': {
      char16_t code = 0;
      for (int digit = 0; digit < 4; ++digit) {
        int value = HexValue(Fetch());
        if (value < 0) {
          AddError(kBadUnicodeEscape);
          return StepBack(digit + 2);  // the backslash itself, read as an escaped character
        }
        code = char16_t(code * 16 + value);
      }
      return code;
    }
    default: break;
  }
  StepBack(1);
  return 0;
}

void utJsonReader_C::ReadValue(utJsonValue_C& value) {
  Advance(kValueStart);
  char16_t c = fCurrent;
  if (c == u'"') {
    ReadString(value);
  } else if (c == u'[' || c == u'{') {
    if (++fDepth > kMaxDepth) {
      AddError(kTooDeep);
      fStopped = true;
      fInput.endReached = true;
      fRaw = fCurrent = 0;
    } else if (c == u'[') {
      ReadArray(value);
    } else {
      ReadObject(value);
    }
    --fDepth;
  } else if (IsNumberStart(c)) {
    ReadNumber(value);
  } else if (c == u't' || c == u'f' || c == u'n') {
    ReadLiteral(value);
  } else {
    AddError(kNoValue);
  }
}

void utJsonReader_C::ReadString(utJsonValue_C& value) {
  fText.clear();
  Advance(kInText);
  while (fEscaped || (fCurrent != u'"' && fCurrent != 0)) {
    fText += fCurrent;
    Advance(kInText);
  }
  Advance(kAfterToken);
  value.SetString(std::u16string_view(fText));
}

void utJsonReader_C::ReadLiteral(utJsonValue_C& value) {
  const char16_t* rest = fCurrent == u't' ? u"rue" : fCurrent == u'f' ? u"alse" : u"ull";
  utJsonLiteral_E code = fCurrent == u't' ? kJsonTrue : fCurrent == u'f' ? kJsonFalse : kJsonNull;
  for (; *rest; ++rest) {
    Advance(kInLiteral);
    if (fCurrent != *rest) {
      AddError(kBadLiteral);
      return;
    }
  }
  Advance(kAfterToken);
  value.SetLiteral(code);
}

void utJsonReader_C::ReadNumber(utJsonValue_C& value) {
  std::string digits;
  bool isDouble = false;
  while (IsNumberChar(fCurrent)) {
    digits += char(fCurrent);
    isDouble = isDouble || fCurrent == u'.' || fCurrent == u'e' || fCurrent == u'E';
    Advance(kInText);
  }
  Advance(kAfterNumber);
  // The C library's conversions read as far as the text is a number; doubles in the C locale.
  if (isDouble)
    value.SetDouble(strtod_l(digits.c_str(), nullptr, utCLocale()));
  else
    value.SetInt64(std::strtoll(digits.c_str(), nullptr, 10));
}

// The elements wait with the pending ones of the arrays around this one and go to the array, and
// into one block, when it ends: an array grown element by element would leave each of its outgrown
// blocks to the allocator, and a long answer of many small arrays then costs more per byte than a
// short one.
void utJsonReader_C::ReadArray(utJsonValue_C& value) {
  const size_t first = fPendingElements.size();
  ReadElements();
  const size_t count = fPendingElements.size() - first;
  utJsonValue_C* block = utJsonValue_C::NewBlock(count);
  auto* array = new utJsonArray_T;
  array->reserve(count);
  for (size_t i = 0; i < count; ++i) {
    block[i].TakeFrom(fPendingElements[first + i].value);
    array->push_back(block + i);
  }
  fPendingElements.erase(fPendingElements.begin() + ptrdiff_t(first), fPendingElements.end());
  value.AdoptArray(array, block);
}

// Reads the elements up to the end of the array into the pending elements.
void utJsonReader_C::ReadElements() {
  for (;;) {
    if (fInput.endReached) {
      Advance(kAfterToken);
      break;
    }
    Held element;
    ReadValue(element.value);
    if (element.value.GetType() != kJsonNone)
      fPendingElements.push_back(std::move(element));
    else
      AddError(kNoValue);
    if (fCurrent != u',') break;
  }
  if (fCurrent == u']')
    Advance(kAfterToken);
  else
    AddError(kArrayEndExpected);
}

void utJsonReader_C::ReadObject(utJsonValue_C& value) {
  size_t first = fPending.size();
  ReadMembers();
  TakeMembers(first, value);
}

// Reads the members up to the end of the object into the pending members.
void utJsonReader_C::ReadMembers() {
  while (!fInput.endReached) {
    Advance(kAfterToken);
    if (fCurrent == u'}') {
      Advance(kAfterToken);
      return;
    }
    std::u16string key = ReadKey();
    if (fCurrent != u':') {
      AddError(kColonExpected);
      return;
    }
    Held member;
    ReadValue(member.value);
    fPending.emplace_back(std::move(key), std::move(member), Error{fInput.line, fInput.column, kDuplicateName},
                          fErrors.size(), !fStopped);
    if (fCurrent == u',') continue;
    if (fCurrent != u'}') AddError(kObjectEndExpected);
    Advance(kAfterToken);
    return;
  }
}

// The object of the members pending since first, in key order, their values in one block. Of the
// members of one key the first with a value stays; every member of that key read after it is a
// duplicate, reported where and when it was read, as if each member had been checked against those
// before it as it came.
void utJsonReader_C::TakeMembers(size_t first, utJsonValue_C& object) {
  PendingMember* pending = fPending.data() + first;
  // Sorting their places rather than the members themselves moves four bytes a step, not a key.
  fKeyOrder.resize(fPending.size() - first);
  for (uint32_t i = 0; i < fKeyOrder.size(); ++i) fKeyOrder[i] = i;
  std::sort(fKeyOrder.begin(), fKeyOrder.end(), [pending](uint32_t a, uint32_t b) {
    int order = pending[a].key.compare(pending[b].key);
    return order != 0 ? order < 0 : a < b;
  });
  // The places of the members that stay replace the sorted places, from the front, as they are found.
  std::vector<uint32_t> duplicates;
  size_t kept = 0;
  for (auto run = fKeyOrder.begin(); run != fKeyOrder.end();) {
    const std::u16string& key = pending[*run].key;
    auto runEnd = std::find_if(run + 1, fKeyOrder.end(), [&](uint32_t m) { return pending[m].key != key; });
    bool taken = false;
    for (auto at = run; at != runEnd; ++at) {
      if (taken) {
        if (pending[*at].reported) duplicates.push_back(*at);
      } else if (pending[*at].value.value.GetType() != kJsonNone) {
        fKeyOrder[kept++] = *at;
        taken = true;
      }
    }
    run = runEnd;
  }
  utJsonValue_C* block = utJsonValue_C::NewBlock(kept);
  std::vector<utJsonObject_T::value_type> members;
  members.reserve(kept);
  for (size_t i = 0; i < kept; ++i) {
    PendingMember& member = pending[fKeyOrder[i]];
    block[i].TakeFrom(member.value.value);
    members.emplace_back(std::move(member.key), block + i);
  }
  object.AdoptObject(new utJsonObject_T(std::move(members)), block);
  InsertDuplicateErrors(first, duplicates);
  fPending.erase(fPending.begin() + ptrdiff_t(first), fPending.end());
}

// Puts the errors of the duplicates among the errors recorded since the first of them, each at the
// slot it was read at, in one pass: an answer full of repeated keys costs no more than one without.
void utJsonReader_C::InsertDuplicateErrors(size_t first, std::vector<uint32_t>& duplicates) {
  if (duplicates.empty()) return;
  std::sort(duplicates.begin(), duplicates.end());
  size_t from = fPending[first + duplicates.front()].errorSlot;
  std::vector<Error> later(fErrors.begin() + ptrdiff_t(from), fErrors.end());
  fErrors.resize(from);
  auto next = later.begin();
  for (uint32_t at : duplicates) {
    const PendingMember& duplicate = fPending[first + at];
    auto slot = later.begin() + ptrdiff_t(duplicate.errorSlot - from);
    fErrors.insert(fErrors.end(), next, slot);
    fErrors.push_back(duplicate.duplicate);
    next = slot;
  }
  fErrors.insert(fErrors.end(), next, later.end());
}

std::u16string utJsonReader_C::ReadKey() {
  std::u16string key;
  char16_t quote = 0;
  if (fCurrent == u'"' || fCurrent == u'\'') {
    quote = fCurrent;
    Advance(kInText);
  } else if (!fUnquotedKeysAllowed) {
    AddError(kUnquotedName);
  }
  while (!fInput.endReached) {
    if (!fEscaped) {
      if (quote && fCurrent == quote) {
        Advance(kAfterToken);
        break;
      }
      if (!quote && fCurrent == u':') break;
      if (!quote && IsCSpace(fCurrent)) {
        Advance(kAfterToken);
        break;
      }
    }
    key += fCurrent;
    Advance(kInText);
  }
  // A key is a C text: a 0 in the input ends it, for the duplicate check as for the member.
  key.resize(std::char_traits<char16_t>::length(key.c_str()));
  return key;
}

#pragma once
// utJsonReader_C: a lenient JSON reader. It accepts comments, unquoted and single-quoted keys and a
// comma before a closing brace, records every error with its line and column and reads on, so the
// caller always receives a tree.
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "base/utJsonValue.h"

class utStr_C;

class utJsonReader_C {
public:
  enum ErrorCode : int32_t {
    kBadUnicodeEscape = 0,
    kReadPastEnd = 1,
    kArrayEndExpected = 2,
    kUnquotedName = 3,
    kColonExpected = 4,
    kObjectEndExpected = 5,
    kNoValue = 6,
    kBadLiteral = 7,
    kDuplicateName = 8,
    kTooDeep = 9,  // nesting beyond kMaxDepth: reading stops there
  };
  struct Error {
    int32_t line;
    int32_t column;
    int32_t code;
  };
  // Arrays and objects nested deeper than this end the parse with kTooDeep.
  static constexpr int kMaxDepth = 512;

  utJsonReader_C() = default;

  // Each reads the first value of its input and returns it as a new tree owned by the caller (never
  // null). Errors of successive parses accumulate.
  utJsonValue_C* ParseText(const char16_t* text, int length);
  utJsonValue_C* ParseNarrowText(const char* text, int length);  // Windows-1252
  utJsonValue_C* ParseNarrowCString(const char* text);
  // The stream forms read their stream until it fails, then parse what they read.
  utJsonValue_C* ParseStream(std::istream& stream);
  utJsonValue_C* ParseWideStream(std::basic_istream<char16_t>& stream);

  int GetErrorCount() const { return int(fErrors.size()); }
  const std::vector<Error>& GetErrors() const { return fErrors; }
  // One line per error: "<message> on line <n>, column <n>." joined by line feeds; owned by the caller.
  utStr_C* GetErrorText() const;

  // When false, an unquoted object key is recorded as kUnquotedName (and read all the same).
  bool fUnquotedKeysAllowed = true;
  // When true, backslash-v is no escape.
  bool fStrictEscapes = false;

private:
  struct Input {
    int32_t column = 0;
    int32_t line = 0;
    bool endReached = false;
    const char16_t* source = nullptr;
    int64_t position = -1;  // -1 before the first fetch
    int64_t length = 0;
  };
  struct AdvanceMode {
    bool skipBlanks;
    bool escapes;
    bool skipComments;
    bool keepCurrent;
  };
  // How the grammar moves on: at a value's start, inside strings, keys and numbers, inside literals,
  // past a finished token, and past a number (looking at the character that ended it in place).
  static constexpr AdvanceMode kValueStart{true, false, true, false};
  static constexpr AdvanceMode kInText{false, true, false, false};
  static constexpr AdvanceMode kInLiteral{false, true, true, false};
  static constexpr AdvanceMode kAfterToken{true, true, true, false};
  static constexpr AdvanceMode kAfterNumber{true, true, true, true};

  char16_t Fetch();
  char16_t StepBack(int count);
  void Advance(AdvanceMode mode);
  bool SkipComment();
  char16_t DecodeEscape();
  void AddError(ErrorCode code);

  void ReadValue(utJsonValue_C& value);
  void ReadString(utJsonValue_C& value);
  void ReadLiteral(utJsonValue_C& value);
  void ReadNumber(utJsonValue_C& value);
  void ReadArray(utJsonValue_C& value);
  void ReadElements();
  void ReadObject(utJsonValue_C& value);
  void ReadMembers();
  void TakeMembers(size_t first, utJsonValue_C& object);
  void InsertDuplicateErrors(size_t first, std::vector<uint32_t>& duplicates);
  std::u16string ReadKey();

  Input fInput;
  bool fEscaped = false;
  char16_t fRaw = 0;
  char16_t fCurrent = 0;
  int fDepth = 0;
  bool fStopped = false;  // too deep: no further reading or errors
  std::vector<Error> fErrors;
  std::u16string fText;  // the string being read, kept so that its room serves the next

  // A value read but not yet in its array or object; moving it moves its storage.
  struct Held {
    utJsonValue_C value;
    Held() = default;
    Held(Held&& other) noexcept { value.TakeFrom(other.value); }
    Held& operator=(Held&& other) noexcept {
      value.TakeFrom(other.value);
      return *this;
    }
  };
  // A member read but not yet in its object: the members of the objects being read wait here, the
  // innermost last, and go to their object in key order when it ends, each object's in one block.
  struct PendingMember {
    std::u16string key;
    Held value;  // of kind 0 when the member had no value
    Error duplicate;                       // where a second member of the key is reported
    size_t errorSlot;                      // the number of errors at that point
    bool reported;                         // false once reading stopped
  };
  std::vector<PendingMember> fPending;
  std::vector<Held> fPendingElements;  // of the arrays being read, likewise
  std::vector<uint32_t> fKeyOrder;  // the places of an ending object's members, sorted by key
};

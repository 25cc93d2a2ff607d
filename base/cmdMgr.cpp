#include "base/cmdMgr.h"

#include <cstdio>
#include <string>

#include "base/utDM/StdioFileEx.h"
#include "base/utFormat.h"
#include "base/utHash.h"
#include "base/utJsonReader.h"
#include "base/utPath.h"
#include "base/utPool.h"
#include "base/utStrPool.h"
#include "base/yqSys/yqSys.h"

struct cmdMgr_C::Entry {
  const char16_t* name;  // interned: equal names are equal pointers
  cmdHandler_T handler;
  Entry* next;
};

namespace {

constexpr std::uint32_t kNameBuckets = 512;
constexpr std::uint32_t kNamePoolBytes = 4096;
constexpr std::size_t kMinEntries = 64;
constexpr std::size_t kMaxStoredChars = 8192;  // of one journal line
constexpr std::size_t kMaxLineChars = 8191;    // a longer line ends the replay

// Entries hash and compare by the address of their interned name.
std::uint32_t HashName(const void* name) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(name) >> 1);
}

template <typename Entry>
struct EntryLinks {
  static std::uint32_t NodeHash(const void* node) { return HashName(static_cast<const Entry*>(node)->name); }
  static bool Matches(const void* node, const void* name) { return static_cast<const Entry*>(node)->name == name; }
  static void* GetNext(const void* node) { return static_cast<const Entry*>(node)->next; }
  static void SetNext(void* node, void* next) { static_cast<Entry*>(node)->next = static_cast<Entry*>(next); }
};

// Creates or empties the file and writes its byte-order mark; null when it cannot be opened.
std::unique_ptr<CStdioFileEx> OpenLogFile(const char16_t* path) {
  if (!path) return nullptr;
  auto file = std::make_unique<CStdioFileEx>();
  try {
    if (!file->Open(path, CStdioFile::modeCreate | CStdioFile::modeReadWrite | CStdioFileEx::modeWriteUnicode))
      return nullptr;
    file->WriteString(u"");
    file->Flush();
  } catch (const CFileException&) {
    return nullptr;
  }
  return file;
}

// Writes the text as a text-mode stream does (each line feed preceded by a carriage return) and
// flushes it, so that the journal is whole on disk when the process dies. Write errors drop the text.
void WriteTextMode(CStdioFileEx* file, std::u16string_view text) {
  if (!file) return;
  std::u16string onDisk;
  onDisk.reserve(text.size() + 4);
  for (char16_t c : text) {
    if (c == u'\n') onDisk.push_back(u'\r');
    onDisk.push_back(c);
  }
  try {
    file->WriteString(onDisk.c_str());
    file->Flush();
  } catch (const CFileException&) {
  }
}

// Reads a journal as a UTF-16LE text-mode stream: the byte-order mark is skipped, and a carriage
// return followed by a line feed reads as one line feed.
class JournalReader {
 public:
  explicit JournalReader(FILE* stream) : fStream(stream) {
    const int first = ReadWideChar(fStream);
    if (first != 0xFEFF) fPending = first;
  }
  // The next unit, or -1 at the end.
  int Next() {
    const int c = Raw();
    if (c != u'\r') return c;
    const int after = Raw();
    if (after == u'\n') return after;
    fPending = after;
    return c;
  }

 private:
  static constexpr int kNone = -2;
  int Raw() {
    if (fPending == kNone) return ReadWideChar(fStream);
    const int c = fPending;
    fPending = kNone;
    return c;
  }
  FILE* fStream;
  int fPending = kNone;
};

struct JournalLine {
  std::u16string stored;   // at most kMaxStoredChars
  std::size_t length = 0;  // every character of the line, stored or not
};

// A line ends at a line feed read right after a carriage return, or at the end of the file; a
// carriage return is not part of the line and a line feed after anything else is dropped.
JournalLine ReadJournalLine(JournalReader& reader) {
  JournalLine line;
  bool afterReturn = false;
  for (int c = reader.Next(); c >= 0; c = reader.Next()) {
    if (c == u'\r') {
      afterReturn = true;
      continue;
    }
    if (c == u'\n') {
      if (afterReturn) break;
      continue;
    }
    afterReturn = false;
    if (line.stored.size() < kMaxStoredChars) line.stored.push_back(static_cast<char16_t>(c));
    ++line.length;
  }
  return line;
}

}  // namespace

cmdMgr_C& cmdMgr_C::GetInstance() {
  static cmdMgr_C manager;
  return manager;
}

cmdMgr_C::cmdMgr_C()
    : fNames(std::make_unique<utHash_C>(EntryLinks<Entry>::NodeHash, HashName, EntryLinks<Entry>::Matches,
                                        EntryLinks<Entry>::GetNext, EntryLinks<Entry>::SetNext, kNameBuckets)),
      fNamePool(std::make_unique<utStrPool_C>(kNamePoolBytes)),
      fEntries(std::make_unique<utPool_C>(sizeof(Entry), kMinEntries)) {}

cmdMgr_C::~cmdMgr_C() = default;

void cmdMgr_C::OpenLogs(const char16_t* journalPath, const char16_t* dumpPath) {
  fJournal = OpenLogFile(journalPath);
  fDump = OpenLogFile(dumpPath);
  if (!fSystem) fSystem = std::make_unique<yqSys_C>();
}

cmdMgr_C::Entry* cmdMgr_C::Find(const char16_t* name) {
  return static_cast<Entry*>(fNames->Find(fNamePool->Intern(name), false));
}

bool cmdMgr_C::AddCommand(const char16_t* name, cmdHandler_T handler) {
  if (!name || Find(name)) return false;
  auto* entry = static_cast<Entry*>(fEntries->Alloc());
  if (!entry) return false;
  entry->name = fNamePool->Intern(name);
  entry->handler = handler;
  fNames->Insert(entry);
  return true;
}

void cmdMgr_C::RegisterCommands(int count, const cmdTableEntry_S* table) {
  for (int i = 0; i < count; ++i) AddCommand(table[i].name, table[i].handler);
}

bool cmdMgr_C::Dispatch(const char16_t* name, const utJsonValue_C* args) {
  const Entry* entry = Find(name);
  if (!entry) return false;
  // The handler's own record becomes the last result: a command that stops before it reports (nothing
  // to undo, a refused argument) must not leave the previous command's answer for the caller.
  const cmdResult_S* result = entry->handler ? entry->handler(args) : nullptr;
  if (result) SetLastResult(result->status, result->value);
  else SetLastResult(0, utJsonValue_C());
  return true;
}

bool cmdMgr_C::Replay(const char16_t* journalPath) {
  FILE* stream = OpenFileStream(journalPath, u"r,ccs=UTF-16LE");
  if (!stream) return false;
  JournalReader reader(stream);
  for (;;) {
    const JournalLine line = ReadJournalLine(reader);
    const std::size_t open = line.stored.find(u'(');
    if (line.length > kMaxLineChars || open == std::u16string::npos || open + 1 >= line.length) break;
    // The argument text keeps the closing ")" and ";": the reader takes the first value and stops.
    const std::u16string name = line.stored.substr(0, open);
    utJsonReader_C parser;
    utJsonValue_C* args =
        parser.ParseText(line.stored.data() + open + 1, static_cast<int>(line.stored.size() - open - 1));
    Dispatch(name.c_str(), args);
    delete args;
  }
  CloseFileStream(stream);
  return false;
}

void cmdMgr_C::Journal(const char16_t* name, const utJsonValue_C* args) {
  if (!fJournal) return;
  std::u16string json;
  if (args) args->WriteText(json, u"", true);
  WriteTextMode(fJournal.get(), utFormat(u"%s(%s);\r\n", name ? name : u"", json.c_str()));
}

void cmdMgr_C::DumpText(const char16_t* text) {
  CStdioFileEx* target = fDump ? fDump.get() : fJournal.get();
  if (target) WriteTextMode(target, utFormat(u"%s\n", text ? text : u""));
}

void cmdMgr_C::SetLastResult(int status, const utJsonValue_C& value) {
  fLastResult.status = status;
  if (!fLastResult.value.CopyFrom(value)) fLastResult.value.Free();
}

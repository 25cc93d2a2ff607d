/*
 * Turns the tool options into a journalled command and back again. A direct call to toolOptions
 * writes them as a JSON object between BeginCommand and EndCommand, applies a changed display
 * language and keeps a copy for LastOptions. A replayed journal line reaches toolOptionsFromJson
 * through the command table, is read back into the same record and goes through toolOptions too,
 * so both ways have the same effects.
 */
#include "app/prod/win32/running/shell/toolCmdObj.h"

#include <charconv>
#include <iterator>
#include <string>

#include "app/prod/win32/running/shell/OptionSettings.h"
#include "app/prod/win32/running/shell/UiStrings.h"
#include "base/utStr.h"

namespace {

// The name must stay equal to the one toolOptions gives BeginCommand, or a journalled line finds
// no handler.
const cmdTableEntry_S kToolCommands[] = {
    {u"toolOptions", &toolOptionsFromJson},
};

void AddStringMember(utJsonValue_C& object, const char16_t* key, const std::u16string& text) {
  utJsonValue_C value;
  value.SetString(text.c_str());
  object.AddMember(key, value);
}

std::u16string ToolDecimal(long long n) {
  const std::string text = std::to_string(n);
  return std::u16string(text.begin(), text.end());
}

// Null stands for absent args, a value that is no object and an unknown key alike; TextOf and
// NumberOf turn it into empty text and 0.
const utJsonValue_C* MemberOf(const utJsonValue_C* args, const char16_t* key) {
  const utJsonObject_T* object = args ? args->GetObject() : nullptr;
  if (object == nullptr) return nullptr;
  const auto found = object->find(key);
  return found == object->end() ? nullptr : found->second;
}

std::u16string TextOf(const utJsonValue_C* args, const char16_t* key) {
  const utJsonValue_C* member = MemberOf(args, key);
  const utStr_C* text = member ? member->GetString() : nullptr;
  return text ? std::u16string(text->GetBuffer()) : std::u16string();
}

// The journal writes these numbers as strings; a number written by hand reads as well.
long long NumberOf(const utJsonValue_C* args, const char16_t* key) {
  const utJsonValue_C* member = MemberOf(args, key);
  if (member == nullptr) return 0;
  const utStr_C* text = member->GetString();
  if (text == nullptr) return member->GetInt64(0);
  std::string narrow;
  for (const char16_t* p = text->GetBuffer(); *p; ++p) {
    // Refused before the narrowing cast, which could make a digit of another character: U+0131
    // would be cut to 0x31, the digit 1.
    if (*p > 0x7f) return 0;
    narrow.push_back(char(*p));
  }
  long long n = 0;
  const char* begin = narrow.data();
  // from_chars accepts a minus sign but no plus, so the plus is stepped over.
  if (!narrow.empty() && narrow[0] == '+') ++begin;
  const auto [end, ec] = std::from_chars(begin, narrow.data() + narrow.size(), n);
  // The whole text must be a number: "+15" gives 15, while "15x", empty text and a value too large
  // for long long give 0.
  return ec == std::errc() && end == narrow.data() + narrow.size() ? n : 0;
}

}  // namespace

toolCmdObj_C* toolCmdObj_C::GetInstance() {
  static toolCmdObj_C object;
  return &object;
}

void toolCmdObj_C::RegisterCommands() { RegisterTable(static_cast<int>(std::size(kToolCommands)), kToolCommands); }

toolOptions_S toolCmdObj_C::LastOptions() const {
  if (fRecorded) return fLast;
  toolOptions_S options;
  options.chinaGoogleMap = GetUseChinaGoogleMap();
  options.separateTrackInterval = GetSeparateTrackMinute();
  options.displayLanguage = GetDisplayLanguage();
  return options;
}

cmdResult_S* toolCmdObj_C::toolOptions(const toolOptions_S& options) {
  // Static, so the result outlives the call; the next call writes over it.
  static cmdResult_S result;
  utJsonValue_C args;
  args.SetObject();
  // Only 0 and 1 have a word. Any other value leaves the member out, and a replay then reads
  // metric; latlng works the same way, with dms.
  if (options.unit == 0) AddStringMember(args, u"unit", u"metric");
  if (options.unit == 1) AddStringMember(args, u"unit", u"imperial");
  if (options.latlng == 0) AddStringMember(args, u"latlng", u"dms");
  if (options.latlng == 1) AddStringMember(args, u"latlng", u"deg");
  AddStringMember(args, u"separateTrackInterval", ToolDecimal(options.separateTrackInterval));
  AddStringMember(args, u"displayLanguage", ToolDecimal(options.displayLanguage));
  BeginCommand(result, u"toolOptions", &args);
  if (options.displayLanguage != GetDisplayLanguage()) {
    SetUiLanguage(options.displayLanguage);
    SetDisplayLanguage(options.displayLanguage);
  }
  // From here on LastOptions answers this copy and no longer asks the stored settings.
  fLast = options;
  fRecorded = true;
  result.SetReturn(1, true);
  return EndCommand(result);
}

cmdResult_S* toolOptionsFromJson(const utJsonValue_C* args) {
  toolOptions_S options;
  options.unit = TextOf(args, u"unit") == u"imperial" ? 1 : 0;
  options.latlng = TextOf(args, u"latlng") == u"deg" ? 1 : 0;
  options.chinaGoogleMap = TextOf(args, u"chinaGoogleMap") == u"true";
  options.separateTrackInterval = int(NumberOf(args, u"separateTrackInterval"));
  options.displayLanguage = static_cast<std::uint16_t>(NumberOf(args, u"displayLanguage"));
  return toolCmdObj_C::GetInstance()->toolOptions(options);
}

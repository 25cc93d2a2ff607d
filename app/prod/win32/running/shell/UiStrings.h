#pragma once
// The program's texts by string id in the UI language. The tables are written per language in res/
// and compiled in; a text missing or empty in the UI language (or a language without a table of its
// own) is taken from English, so no language shows empty buttons and messages.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

using LANGID = WORD;

struct UiStringEntry {
  unsigned id;
  const char16_t* text;
};
struct UiStringTable {
  LANGID language;
  const UiStringEntry* entries;
  std::size_t count;
};
extern const UiStringTable kUiStringTables[];
extern const std::size_t kUiStringTableCount;

constexpr LANGID kLangEnglish = 1033;
constexpr LANGID kLangChineseTraditional = 1028;

// The language in which texts are given; English until the start-up chooses one.
LANGID GetUiLanguage();
void SetUiLanguage(LANGID language);
// The languages that have a table of their own.
std::vector<LANGID> UiStringLanguages();

// `out` receives the text of `id`, cut at its first line feed; empty when no table has the id.
void LoadUiString(UINT id, std::u16string& out);
std::u16string LoadUiString(UINT id);

// The choice LoadUiString makes between the UI language's text and the English one, and the cut.
std::u16string PickUiString(std::u16string_view languageText, std::u16string_view englishText);

// The Windows language id of a locale name such as "zh-TW" or "de_DE": the ids the program knows a
// table or a manual for; 1033 for anything else.
LANGID LanguageIdOfLocale(const std::u16string& locale);
// The language id of the user's first UI language as the system reports it.
LANGID SystemUiLanguage();

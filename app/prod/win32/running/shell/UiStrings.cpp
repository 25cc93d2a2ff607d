/*
 * Looks a text up by id in the current language's table and in the English one, then keeps the
 * first non-empty result up to its line feed. The current language is one atomic value, read anew
 * on each load, so a change affects later loads only. Locale names are mapped to the ids that
 * select a table.
 */
#include "app/prod/win32/running/shell/UiStrings.h"

#include <QLocale>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cctype>

namespace {

std::atomic<LANGID> g_language{kLangEnglish};

// A missing table and a missing id both give an empty view, which the caller treats like an empty
// text.
std::u16string_view Find(LANGID language, UINT id) {
  for (std::size_t t = 0; t < kUiStringTableCount; ++t) {
    const UiStringTable& table = kUiStringTables[t];
    if (table.language != language) continue;
    for (std::size_t i = 0; i < table.count; ++i)
      if (table.entries[i].id == id) return table.entries[i].text;
  }
  return {};
}

}  // namespace

LANGID GetUiLanguage() { return g_language.load(std::memory_order_acquire); }
void SetUiLanguage(LANGID language) { g_language.store(language, std::memory_order_release); }

std::vector<LANGID> UiStringLanguages() {
  std::vector<LANGID> languages;
  for (std::size_t t = 0; t < kUiStringTableCount; ++t) languages.push_back(kUiStringTables[t].language);
  return languages;
}

std::u16string PickUiString(std::u16string_view languageText, std::u16string_view englishText) {
  const std::u16string_view text = languageText.empty() ? englishText : languageText;
  // Without a line feed, find returns npos and substr keeps the whole text; "Save\nSave file"
  // gives "Save".
  return std::u16string(text.substr(0, text.find(u'\n')));
}

void LoadUiString(UINT id, std::u16string& out) {
  out = PickUiString(Find(GetUiLanguage(), id), Find(kLangEnglish, id));
}

std::u16string LoadUiString(UINT id) {
  std::u16string out;
  LoadUiString(id, out);
  return out;
}

LANGID LanguageIdOfLocale(const std::u16string& locale) {
  std::string name;
  // Non-ASCII characters become '?' before tolower, which accepts only unsigned char values and
  // EOF. "de_DE" turns into "de-de", and its part before the dash selects 1031.
  for (char16_t c : locale) name.push_back(c == u'_' ? '-' : static_cast<char>(std::tolower(c < 0x80 ? c : '?')));
  const std::string language = name.substr(0, name.find('-'));
  if (language == "zh") {
    // Traditional script or a region that writes it; every other Chinese is simplified.
    if (name.find("hant") != std::string::npos || name.find("-tw") != std::string::npos ||
        name.find("-hk") != std::string::npos || name.find("-mo") != std::string::npos)
      return 1028;
    return 2052;
  }
  if (language == "es") return 3082;
  static const struct {
    const char* language;
    LANGID id;
  } kIds[] = {{"cs", 1029}, {"de", 1031}, {"en", 1033}, {"fr", 1036}, {"it", 1040}, {"ja", 1041},
              {"ko", 1042}, {"nl", 1043}, {"pl", 1045}, {"pt", 1046}, {"ru", 1049}, {"th", 1054}};
  for (const auto& entry : kIds)
    if (language == entry.language) return entry.id;
  return kLangEnglish;
}

// An empty language list passes an empty name, which matches no entry and ends as English.
LANGID SystemUiLanguage() {
  const QStringList languages = QLocale::system().uiLanguages();
  return LanguageIdOfLocale(languages.isEmpty() ? std::u16string() : languages.front().toStdU16String());
}

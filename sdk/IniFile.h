#pragma once
// INI (profile) files with the Windows rules: "[section]" lines, then "key=value" lines; section and
// key names match without regard to letter case; blanks around names and values do not count, and
// one pair of quotes around a value is removed. Files are read as UTF-8 or, with a byte-order mark,
// UTF-16LE; a written file keeps its encoding (new files are UTF-8).
#include <string>
#include <vector>

namespace vellix {

// 0 and the value (cut to 259 characters) when the key has a non-empty value; -1 when the file,
// section or key is missing or the value is empty (value unchanged).
int ReadIniString(const std::u16string& file, const std::u16string& section, const std::u16string& key,
                  std::u16string& value);
// -1 when ReadIniString fails; else 0, and the value read as a decimal number ("%d": a text that is
// no number leaves `value` unchanged).
int ReadIniInt(const std::u16string& file, const std::u16string& section, const std::u16string& key, int& value);
// Writes the key, adding the section and the key when they are missing. False when the file cannot
// be written.
bool WriteIniString(const std::u16string& file, const std::u16string& section, const std::u16string& key,
                    const std::u16string& value);
bool WriteIniInt(const std::u16string& file, const std::u16string& section, const std::u16string& key, int value);
// 1 and the section names in file order (an unreadable file has none).
int ReadIniSectionNames(std::vector<std::u16string>& names, const std::u16string& file);
// Appends "- " + value for the keys "0", "1", "2", ... up to the first key that cannot be read.
void ReadIniNumberedLines(const std::u16string& file, const std::u16string& section,
                          std::vector<std::u16string>& lines);

}  // namespace vellix

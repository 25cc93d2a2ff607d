/*
 * Each call loads the whole file into a list of lines, finds the section's line range and then
 * looks for the key inside it. No text is kept between calls, so each one works on the file as it
 * is on disk at that moment. A write uses the same lookup as a read, touches only the lines it
 * needs and saves the full list again, so comments, blank lines and other keys keep their places.
 */
#include "sdk/IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/qt_text.h"

namespace vellix {
namespace {

constexpr int kMaxValue = 259;

// The lines carry no line ends; utf16 hands the encoding found by Load on to Save.
struct IniText {
  QStringList lines;
  bool utf16 = false;
};

// nullopt means the file could not be opened; an empty file is a valid result with no lines.
std::optional<IniText> Load(const std::u16string& file) {
  QFile in(Q(file));
  if (file.empty() || !in.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = in.readAll();
  IniText ini;
  QString text;
  if (bytes.startsWith("\xFF\xFE")) {
    ini.utf16 = true;
    // Skips the two mark bytes and counts in UTF-16 units, so an odd last byte is dropped.
    text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
  } else {
    text = QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
  }
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  ini.lines = text.split(u'\n');
  // Text that ends in a line break splits into one entry too many: "a\nb\n" gives "a", "b" and "".
  // Save adds the final break again, so keeping that entry would add a blank line on every write.
  if (!ini.lines.isEmpty() && ini.lines.last().isEmpty()) ini.lines.removeLast();
  return ini;
}

bool Save(const std::u16string& file, const IniText& ini) {
  QSaveFile out(Q(file));  // written beside the file and renamed over it
  if (!out.open(QIODevice::WriteOnly)) return false;
  QString text = ini.lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
  QByteArray bytes;
  if (ini.utf16) {
    bytes = "\xFF\xFE";
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  } else {
    bytes = text.toUtf8();
  }
  // Without the commit the old file stays in place, so a short write does not damage it.
  return out.write(bytes) == bytes.size() && out.commit();
}

// The section name of a "[name]" line, or nothing.
std::optional<QString> SectionOf(const QString& line) {
  QString t = line.trimmed();
  if (!t.startsWith(u'[')) return std::nullopt;
  // "[ Main ] x" gives "Main"; without a closing bracket the rest of the line is the name.
  qsizetype end = t.indexOf(u']');
  return (end < 0 ? t.mid(1) : t.mid(1, end - 1)).trimmed();
}

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The line range [first, end) of the keys of a section; first = -1 when the section is missing.
std::pair<qsizetype, qsizetype> SectionRange(const QStringList& lines, const QString& section) {
  for (qsizetype i = 0; i < lines.size(); ++i) {
    auto name = SectionOf(lines[i]);
    // The first section of that name wins; a later one with the same name is not searched.
    if (!name || !SameName(*name, section)) continue;
    qsizetype end = i + 1;
    while (end < lines.size() && !SectionOf(lines[end])) ++end;
    return {i + 1, end};
  }
  return {-1, -1};
}

// The index of the key's line in the range, or -1.
qsizetype KeyLine(const QStringList& lines, std::pair<qsizetype, qsizetype> range, const QString& key) {
  // A missing section has first = -1, which ends the loop at once, so callers need not check the
  // range.
  for (qsizetype i = range.first; i >= 0 && i < range.second; ++i) {
    qsizetype eq = lines[i].indexOf(u'=');
    if (eq > 0 && SameName(lines[i].left(eq).trimmed(), key)) return i;
  }
  return -1;
}

// The first "=" separates, so "a=b=c" gives "b=c". Trimming comes before the quotes are removed,
// which keeps blanks inside them; a lone quote stays.
QString ValueOf(const QString& line) {
  QString value = line.mid(line.indexOf(u'=') + 1).trimmed();
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
    value = value.mid(1, value.size() - 2);
  return value;
}

}  // namespace

int ReadIniString(const std::u16string& file, const std::u16string& section, const std::u16string& key,
                  std::u16string& value) {
  auto ini = Load(file);
  if (!ini) return -1;
  qsizetype line = KeyLine(ini->lines, SectionRange(ini->lines, Q(section)), Q(key));
  if (line < 0) return -1;
  QString text = ValueOf(ini->lines[line]);
  if (text.isEmpty()) return -1;
  value = text.left(kMaxValue).toStdU16String();
  return 0;
}

int ReadIniInt(const std::u16string& file, const std::u16string& section, const std::u16string& key, int& value) {
  std::u16string text;
  if (ReadIniString(file, section, key, text) != 0) return -1;
  QString t = Q(text).trimmed();
  // toInt refuses trailing letters, so the sign and leading ASCII digits are cut out first:
  // "12abc" is read as 12.
  qsizetype digits = (t.startsWith(u'-') || t.startsWith(u'+')) ? 1 : 0;
  qsizetype end = digits;
  while (end < t.size() && t[end].isDigit() && t[end].unicode() < 128) ++end;
  if (end > digits) value = t.left(end).toInt();
  return 0;
}

bool WriteIniString(const std::u16string& file, const std::u16string& section, const std::u16string& key,
                    const std::u16string& value) {
  IniText ini = Load(file).value_or(IniText{});
  const QString entry = Q(key) + u'=' + Q(value);
  auto range = SectionRange(ini.lines, Q(section));
  if (range.first < 0) {
    ini.lines << u'[' + Q(section) + u']' << entry;
  } else if (qsizetype line = KeyLine(ini.lines, range, Q(key)); line >= 0) {
    // This is the line a read would find, so the new value takes effect even if the key occurs
    // again below.
    ini.lines[line] = entry;
  } else {
    // With "[A]", "x=1", "", "[B]" the range is {1, 3}; at moves back to 2 and the entry lands
    // right after "x=1".
    qsizetype at = range.second;
    while (at > range.first && ini.lines[at - 1].trimmed().isEmpty()) --at;  // before the blank lines
    ini.lines.insert(at, entry);
  }
  return Save(file, ini);
}

bool WriteIniInt(const std::u16string& file, const std::u16string& section, const std::u16string& key, int value) {
  return WriteIniString(file, section, key, QString::number(value).toStdU16String());
}

int ReadIniSectionNames(std::vector<std::u16string>& names, const std::u16string& file) {
  names.clear();
  if (auto ini = Load(file)) {
    for (const QString& line : ini->lines)
      if (auto name = SectionOf(line)) names.push_back(name->toStdU16String());
  }
  return 1;
}

void ReadIniNumberedLines(const std::u16string& file, const std::u16string& section,
                          std::vector<std::u16string>& lines) {
  std::u16string value;
  for (int n = 0; ReadIniString(file, section, QString::number(n).toStdU16String(), value) == 0; ++n)
    lines.push_back(u"- " + value);
}

}  // namespace vellix

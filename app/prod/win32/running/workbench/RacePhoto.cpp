// The work behind race-photo sharing. Qt draws and encodes the pictures, which drops their tags, so
// every save carries the source's tags over before the file is replaced.
#include "app/prod/win32/running/workbench/RacePhoto.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTimeZone>
#include <QUrl>

#include <filesystem>
#include <memory>

#include "app/prod/win32/running/formats/ServiceSettings.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/workbench/PhotoExif.h"
#include "app/prod/win32/running/workbench/PhotoFile.h"
#include "app/prod/win32/running/workbench/PhotoImage.h"
#include "base/DebugLog.h"
#include "base/FileInfo.h"
#include "base/utDM/StdioFileEx.h"
#include "base/utFormat.h"
#include "base/utUnicode.h"
#include "platform/qt_text.h"

namespace fs = std::filesystem;

namespace {

// Prepares race photos for sharing and reads the answers and queue files that go with them.
// CopyScaledPhoto writes a reduced copy and TurnAndStampRacePhoto turns and stamps a file in
// place; both read through ReadJpeg and write through SaveJpegWithTags, holding the original bytes
// in memory so their tags outlive the re-encoding. WalkRacePhotoQueue later gathers the prepared
// pictures from the upload folders together with their source paths and dates. The remaining
// functions are small parsers and name helpers that keep no state.
constexpr int kLongestSide = 1600;

// Encodes the picture as JPEG at quality 100 with every tag of the source bytes (the orientation set
// when above 0) and replaces the file whole. A source without readable tags gives a copy without.
bool SaveJpegWithTags(const QImage& image, const std::u16string& path, const std::string& source, int orientation) {
  std::string encoded, tagged;
  // A failed encoding returns before the target is touched.
  if (!EncodePhoto(image, "jpeg", &encoded)) return false;
  if (!CopyPhotoTags(source, encoded, orientation, &tagged)) tagged = std::move(encoded);
  return WritePhotoFile(path, tagged);
}

// The file's bytes and its JPEG picture as stored (never turned by its tag); false for anything else.
bool ReadJpeg(const std::u16string& path, std::string& bytes, QImage& image) {
  if (!ReadPhotoFile(path, &bytes)) return false;
  QByteArray format;
  image = DecodePhotoBytes(bytes, &format);
  return format == "jpeg" && !image.isNull() && image.width() > 0 && image.height() > 0;
}

}  // namespace

// The comma ends a date instead of separating two, so text after the last comma is dropped: "a,b,"
// gives a and b, while "a,b" gives just a. Empty pieces are kept.
std::vector<std::u16string> ParseRaceDates(const std::u16string& answer) {
  std::vector<std::u16string> dates;
  for (std::size_t from = 0;;) {
    const std::size_t comma = answer.find(u',', from);
    if (comma == std::u16string::npos) return dates;
    dates.push_back(answer.substr(from, comma - from));
    from = comma + 1;
  }
}

// Items end with two commas and are split at their first "**": "12**City Run,,15**Hill,," gives
// (12, City Run) and (15, Hill). A single comma inside a name is kept, and an unterminated last
// item is dropped.
std::vector<std::pair<std::u16string, std::u16string>> ParseRaces(const std::u16string& answer) {
  std::vector<std::pair<std::u16string, std::u16string>> races;
  for (std::size_t from = 0;;) {
    const std::size_t end = answer.find(u",,", from);
    if (end == std::u16string::npos) return races;
    const std::u16string item = answer.substr(from, end - from);
    // Moved on before the mark is tested, otherwise an item without "**" would be found again
    // forever.
    from = end + 2;
    const std::size_t mark = item.find(u"**");
    if (mark == std::u16string::npos) continue;
    races.emplace_back(item.substr(0, mark), item.substr(mark + 2));
  }
}

// Reads leading digits after spaces or tabs and stops at the first other character: " 42a" gives
// 42, while "abc", "-5" and an empty text give 0.
int RaceIdValue(const std::u16string& text) {
  long long value = 0;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text; larger
    // numbers become 2147483647.
    if (value > 0x7FFFFFFF) return 0x7FFFFFFF;
  }
  return int(value);
}

// Accepts a name that stays one component when joined to a folder: "a..b" passes, ".." and "a/b"
// do not. Both slashes are refused, and so is a zero character, at which a C string would end.
bool IsPlainPathPart(const std::u16string& name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c == u'\0') return false;
  return true;
}

std::vector<std::u16string> ListRacePhotos(const std::u16string& folder) {
  std::vector<std::u16string> photos;
  std::error_code ec;
  // Subfolders are not entered, and a folder that cannot be opened gives an empty list. The order
  // is whatever the file system returns, so sort the result if order matters.
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(folder), ec)) {
    std::error_code typeError;
    if (!entry.is_regular_file(typeError)) continue;
    const std::u16string name = entry.path().filename().u16string();
    if (name.find(u".JPG") != std::u16string::npos || name.find(u".jpg") != std::u16string::npos)
      photos.push_back(entry.path().u16string());
  }
  return photos;
}

// Built from UTC fields without zero padding: 0 gives "1970110000.jpg". Such names do not sort by
// time and cannot be split back into their fields.
std::u16string RacePhotoNameAt(long long msSinceEpoch) {
  const QDateTime t = QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC);
  const QDate d = t.date();
  const QTime h = t.time();
  return (QString::number(d.year()) + QString::number(d.month()) + QString::number(d.day()) +
          QString::number(h.hour()) + QString::number(h.minute()) + QString::number(h.second()) +
          QString::number(h.msec()) + ".jpg")
      .toStdU16String();
}

bool CopyScaledPhoto(const std::u16string& source, const std::u16string& target) {
  std::string bytes;
  QImage picture;
  if (!ReadJpeg(source, bytes, picture)) return false;
  int width = picture.width();
  int height = picture.height();
  if (width > kLongestSide || height > kLongestSide) {
    if (width >= height) {
      // The other side is computed before the long one is overwritten, because it needs the old
      // value: 4000x3000 becomes 1600x1200. The product is 64-bit so that it cannot overflow, and
      // the division rounds down.
      height = int((long long)height * kLongestSide / width);
      width = kLongestSide;
    } else {
      width = int((long long)width * kLongestSide / height);
      height = kLongestSide;
    }
  }
  QImage copy(width, height, QImage::Format_ARGB32);
  copy.fill(Qt::transparent);
  {
    // The inner block ends the painter before the picture is encoded.
    QPainter painter(&copy);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, width, height), picture);
  }
  // Orientation 0 leaves the source's tag as it is, which fits because the pixels were scaled but
  // not turned. A picture within the limit keeps its size but is still encoded again.
  return SaveJpegWithTags(copy, target, bytes, 0);
}

std::u16string RacePhotoStampText() {
  // Just the host name of the web address, without scheme or path. The trailing space widens the
  // gap to the right edge when the stamp is drawn.
  return QUrl(Q(GetWebBase())).host().toStdU16String() + u" ";
}

bool TurnAndStampRacePhoto(const std::u16string& path, const std::u16string& stamp) {
  std::string bytes;
  QImage picture;
  if (!ReadJpeg(path, bytes, picture)) return false;
  const int orientation = ReadPhotoOrientation(path);
  // 6 and 8 are the Exif quarter turns. Other values leave both pixels and tag alone.
  const bool turned = orientation == 6 || orientation == 8;
  if (turned) picture = UprightImage(picture, orientation);
  // Measured after the turn, which swaps the sides: 4000x3000 stored with orientation 6 is stamped
  // as 3000 wide, with 60-pixel text.
  const int width = picture.width();
  const int height = picture.height();
  const int pixels = width < 1001 ? 16 : width < 1501 ? 30 : width < 2001 ? 40 : 60;
  {
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixels);
    font.setWeight(QFont::Thin);  // weight 100
    painter.setFont(font);
    painter.setPen(QColor(240, 240, 0));
    const QString text = Q(stamp);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text);
    // The point is the left end of the baseline: at width 1600 and text 200 wide, x is 1380, so
    // the text ends 20 pixels from the right edge, its baseline 5 above the bottom.
    painter.drawText(QPoint(width - 20 - textWidth, height - 5), text);
  }
  // A turned picture gets orientation 1, or viewers would turn it a second time. Calling this
  // again on the same file draws the stamp again.
  return SaveJpegWithTags(picture, path, bytes, turned ? 1 : 0);
}

// Expects upload/<device>/<race>/ with a text file beside each prepared picture, its first line
// being the source photo's path. Queue files that cannot be opened or have no picture are logged
// and skipped.
std::vector<PendingRacePhoto_S> WalkRacePhotoQueue(const std::u16string& workspace, const std::u16string& deviceName) {
  CSportProjMgr* manager = CSportProjMgr::GetInstance();
  std::vector<PendingRacePhoto_S> pending;
  CFileInfoArray entries;
  entries.AddDir(workspace + u"/upload/", u"*", false, CFileInfoArray::kAppend, true, nullptr, nullptr);
  const int n = entries.GetSize();
  std::u16string lastRaceFolder;
  for (int k = 0; k < n; ++k) {
    manager->SetProgress(k * 100 / n, utFormat(u"Preparing... %d / %d", k, n).c_str());
    const CFileInfo& entry = entries[k];
    if (!entry.IsDirectory() || entry.GetFileName() != deviceName) continue;
    CFileInfoArray races;
    races.AddDir(entry.GetFilePath() + u"/", u"*", false, CFileInfoArray::kAppend, true, nullptr, nullptr);
    for (int r = 0; r < races.GetSize(); ++r) {
      if (!races[r].IsDirectory()) continue;
      lastRaceFolder = races[r].GetFilePath();
      CFileInfoArray files;
      files.AddDir(lastRaceFolder + u"/", u"*", false, CFileInfoArray::kAppend, false, nullptr, nullptr);
      for (int f = 0; f < files.GetSize(); ++f) {
        const std::u16string queuePath = files[f].GetFilePath();
        if (files[f].GetFileName().find(u".txt") == std::u16string::npos) continue;
        CStdioFileEx queue;
        std::u16string source;
        if (!queue.Open(queuePath.c_str(), CStdioFile::modeRead | CStdioFile::typeText)) {
          Log(utFormat(u"can't open upload queue file : %s\n", queuePath.c_str()));
          continue;
        }
        queue.ReadString(source);
        queue.Close();
        std::u16string prepared = queuePath;
        // Strips trailing dots, t and x one by one, so "123.jpg.txt" becomes "123.jpg" and stops
        // at the g. This relies on the picture's name ending in some other letter.
        while (!prepared.empty() && (prepared.back() == u'.' || prepared.back() == u't' || prepared.back() == u'x'))
          prepared.pop_back();
        std::error_code ec;
        if (!fs::is_regular_file(fs::path(prepared), ec)) {
          Log(utFormat(u"Not found img file : %s\n", prepared.c_str()));
          continue;
        }
        PendingRacePhoto_S photo;
        photo.raceId = races[r].GetFileName();
        photo.sourcePath = source;
        photo.preparedPath = prepared;
        photo.preparedName = fs::path(prepared).filename().u16string();
        pending.push_back(std::move(photo));
      }
    }
  }
  const int count = int(pending.size());
  for (int k = 0; k < count; ++k) {
    manager->SetProgress(k * 100 / count, utFormat(u"Uploading... %d / %d", k, count).c_str());
    PendingRacePhoto_S& photo = pending[std::size_t(k)];
    // The date comes from the source photo. Without one the entry stays in the result with an
    // empty dateText, so callers must allow for that.
    std::u16string date = Utf8ToUtf16(ReadPhotoCreateDate(photo.sourcePath));
    if (date.empty()) {
      Log(utFormat(u"can't open exif file : %s\n", photo.sourcePath.c_str()));
      continue;
    }
    // Colons in the time part change too: "2024:05:01 10:20:30" becomes "2024-05-01 10-20-30".
    for (char16_t& c : date)
      if (c == u':') c = u'-';
    photo.dateText = date;
  }
  std::error_code ec;
  // The race folder goes first, since it may be all that keeps its parent from being empty. Just
  // the last race folder seen and the last entry of the upload folder are tried, and a folder with
  // files in it stays.
  if (!lastRaceFolder.empty() && fs::is_empty(fs::path(lastRaceFolder), ec)) fs::remove(fs::path(lastRaceFolder), ec);
  if (n > 0 && entries[n - 1].IsDirectory() && fs::is_empty(fs::path(entries[n - 1].GetFilePath()), ec))
    fs::remove(fs::path(entries[n - 1].GetFilePath()), ec);
  return pending;
}

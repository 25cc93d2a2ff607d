#pragma once
// The workbench against the fake web service: an open sport database, a workspace of the test's own,
// recorded prompts, a user whose service id is 57, and the debug log read back line by line.
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <QColor>
#include <QImage>

#include <filesystem>
#include <string>
#include <vector>

#include "app/prod/win32/running/service/WebBrowser2.h"
#include "app/prod/win32/running/shell/OptionSettings.h"
#include "app/prod/win32/running/sport/ProfileCmdObj.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/DebugLog.h"
#include "base/cmdMgr.h"
#include "platform/prompts.h"
#include "tests/app/service/service_fixture.h"

namespace vztest {

namespace fs = std::filesystem;

// The folder of the debug log: fixed for the process, since the log opens once.
inline const fs::path& LogWorkspace() {
  static const fs::path folder = MakeTempDir("logws");
  return folder;
}
inline utStr_C LogWorkspaceText() { return utStr_C(LogWorkspace().u16string().c_str()); }

class FrameTest : public ServiceTest {
 protected:
  void SetUp() override {
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    RegisterBrowserSchemes();  // before the application object
    ServiceTest::SetUp();
    CDebugLog::SetWorkspaceSource(LogWorkspaceText);
    workspace_ = MakeTempDir("ws");
    SetWorkspaceLocation(workspace_.u16string());
    cmdMgr_C::GetInstance().OpenLogs((workspace_ / "cmdLog.cmd").u16string().c_str(),
                                     (workspace_ / "dump.log").u16string().c_str());
    CSportProjMgr::GetInstance()->SetWorkspace(MakeTempDir("program").u16string());
    ASSERT_EQ(CSportProjMgr::GetInstance()->Open(workspace_.u16string().c_str()), 0);
    logStart_ = LogText().size();
  }

  void TearDown() override {
    while (CSportUser* user = FirstUser()) CProfileCmdObj::GetInstance()->profileRemoveUser(user);
    ServiceTest::TearDown();
  }

  static CSportUser* FirstUser() {
    const utList_C<CSportUser*>& users = CSportProjMgr::GetInstance()->GetUsers();
    return users.GetCount() ? users.GetHead() : nullptr;
  }

  CSportUser* AddUser(const std::u16string& uid, const std::u16string& email, bool active = true) {
    CSportProjMgr* manager = CSportProjMgr::GetInstance();
    CSportUser* previous = manager->GetActiveUser();
    CProfileCmdObj::GetInstance()->profileAddNewUser(uid, email);
    CSportUser* user = CProfileCmdObj::GetInstance()->GetLastAddedUser();
    manager->SetActiveUser(active ? user : previous);
    return user;
  }

  // The whole debug log as text.
  static std::string LogText() {
    const std::string bytes = ReadFileBytes(LogWorkspace() / "log" / "debug.log");
    std::u16string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += char16_t(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return N(text);
  }
  // The lines written since the test began.
  std::vector<std::string> NewLogLines() const {
    const std::string text = LogText().substr(logStart_);
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
      lines.push_back(text.substr(from, end - from));
    return lines;
  }

  std::vector<std::u16string> Boxes() const {
    std::vector<std::u16string> out;
    for (const auto& q : prompts_.asked)
      if (q.kind == RecordedPrompts::Question::kMessageBox) out.push_back(q.text);
    return out;
  }

  RecordedPrompts prompts_;
  fs::path workspace_;
  std::size_t logStart_ = 0;
};

// A JPEG photo whose left half is red and right half blue, with the given EXIF orientation (0: none)
// and creation date (empty: none), written by the EXIF library itself.
inline void WritePhoto(const fs::path& file, int width, int height, int orientation = 0,
                       const std::string& createDate = "") {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(0, 0, 255));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width / 2; ++x) image.setPixelColor(x, y, QColor(255, 0, 0));
  ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "JPEG", 95));
  if (orientation == 0 && createDate.empty()) return;
  auto photo = Exiv2::ImageFactory::open(file.string());
  photo->readMetadata();
  Exiv2::ExifData exif;
  if (orientation != 0) exif["Exif.Image.Orientation"] = uint16_t(orientation);
  if (!createDate.empty()) exif["Exif.Photo.DateTimeDigitized"] = createDate;
  photo->setExifData(exif);
  photo->writeMetadata();
}

// An EXIF value of a photo as the EXIF library reads it; empty when absent.
inline std::string ExifValue(const fs::path& file, const char* key) {
  auto photo = Exiv2::ImageFactory::open(file.string());
  photo->readMetadata();
  const auto found = photo->exifData().findKey(Exiv2::ExifKey(key));
  return found == photo->exifData().end() ? std::string() : found->toString();
}

}  // namespace vztest

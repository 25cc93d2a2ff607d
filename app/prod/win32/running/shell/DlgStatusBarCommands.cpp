// The main dialog's commands besides the Read Log road: the upload of chosen GPX files, the GPX
// folder, the profile and social pages, log out, options, the bug report and the firmware update.
// Workers take copies of what they need and hand their results, boxes and browser calls to the
// dialog's thread.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/prod/win32/running/device/WatchDriveFinder.h"
#include "app/prod/win32/running/formats/GpxReader.h"
#include "app/prod/win32/running/formats/ServiceSettings.h"
#include "app/prod/win32/running/service/FeedbackReport.h"
#include "app/prod/win32/running/service/HttpMethod.h"
#include "app/prod/win32/running/service/MaskSecrets.h"
#include "app/prod/win32/running/service/ServiceRequests.h"
#include "app/prod/win32/running/service/WebService.h"
#include "app/prod/win32/running/shell/DialogFeedback.h"
#include "app/prod/win32/running/shell/DlgCreateNewUser.h"
#include "app/prod/win32/running/shell/DlgStatusBar.h"
#include "app/prod/win32/running/shell/OptionSettings.h"
#include "app/prod/win32/running/shell/OptionsDlg.h"
#include "app/prod/win32/running/shell/UiStrings.h"
#include "app/prod/win32/running/sport/ProfileCmdObj.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/DebugLog.h"
#include "base/WaitCursor.h"
#include "base/utFormat.h"
#include "base/utShellOps.h"
#include "base/utUnicode.h"
#include "base/utZip.h"
#include "platform/unique_fd.h"

namespace fs = std::filesystem;

namespace {

constexpr int kChosenFilesDeviceId = 1;
constexpr const char16_t* kFirmwarePath = u"/download/firmware/Vantor/firmware.zip";
constexpr const char16_t* kSocialPage = u"https://www.facebook.com/pages/Pacemoor/";
// The page id of the service's page there; a fixed setting of the build.
constexpr const char16_t* kSocialPageId = u"0";
constexpr const char16_t* kSpaceMessage = u"手錶內部空間不足，請移除部分記錄，再更新韌體";
constexpr const char16_t* kCopyFailedMessage = u"複製韌體失敗(ErrorCode:%d),無法更新韌體";

// A negative value means no override, so FreeBytes asks the drive; zero or more is handed out as
// the free space. Atomic because the firmware worker reads it on its own thread.
std::atomic<long long> g_freeSpaceForTesting{-1};
// How long the firmware worker waits between the last sync and its success box.
// SetFirmwareSettleForTesting puts 5000 back when it is given a negative number.
std::atomic<int> g_settleMs{5000};

// Takes digits only: "1203" gives 1203, while "12a", "-5" and "" give 0, so a caller cannot tell a
// malformed name from a real zero.
int CommandDecimalOf(const std::u16string& text) {
  int value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return 0;
    value = value * 10 + (c - u'0');
  }
  return value;
}

std::string Lower(std::string text) {
  // The cast keeps bytes of 0x80 and above, as in UTF-8 names, from reaching tolower as negative
  // numbers, which it does not accept.
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// `tail` must come in lower case, since only the name is lowered: "FW1.BIN" matches ".bin", but
// nothing matches ".BIN". The size test comes first, or the subtraction would wrap for a short
// name.
bool EndsWithNoCase(const std::string& name, const std::string& tail) {
  return name.size() >= tail.size() && Lower(name.substr(name.size() - tail.size())) == tail;
}

// The entry of `folder` whose name equals `name` in any case (the watch's drive is FAT), else the
// path the name would have there.
fs::path FindNoCase(const fs::path& folder, const std::string& name) {
  // With the error code, a folder that cannot be opened gives an empty loop instead of an
  // exception. The plain path is returned then, so a result need not exist.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (Lower(entry.path().filename().string()) == Lower(name)) return entry.path();
  return folder / name;
}

// Copies a file whole and flushes it to the device. 0, or the errno of the step that failed.
int CopyFileSynced(const fs::path& from, const fs::path& to) {
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.ok()) return errno;
  // O_TRUNC empties an existing target as soon as it is opened, before a byte is copied. This is
  // why DriveChanges keeps the old file first.
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!out.ok()) return errno;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    // A signal that interrupts the read before any data came is no failure; the same read is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    // One write may take fewer bytes than asked. If 65536 were read and 40000 written, the next
    // turn writes the remaining 25536 from offset 40000.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.get(), buffer.data() + done, std::size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      done += w;
    }
  }
  // A write can succeed into the cache and fail later on the drive. Flushing here turns such a
  // late failure into this copy's result.
  if (::fsync(out.get()) != 0) return errno;
  return 0;
}

// Best effort: a path that cannot be opened and a failed flush are both passed over. A folder
// opens read-only too, and flushing it stores its entries; the flag extends the flush to the whole
// file system that holds the path.
void SyncPath(const fs::path& path, bool wholeFileSystem) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return;
  ::fsync(fd.get());
  if (wholeFileSystem) ::syncfs(fd.get());
}

unsigned long long FreeBytes(const fs::path& root) {
  const long long forced = g_freeSpaceForTesting.load();
  if (forced >= 0) return static_cast<unsigned long long>(forced);
  struct statvfs info {};
  // A drive that cannot be asked counts as full, so the update is refused rather than tried.
  if (::statvfs(root.c_str(), &info) != 0) return 0;
  // Blocks open to ordinary users times the fragment size: 1000 blocks of 4096 give 4096000 bytes.
  // Both factors are widened first so that the product cannot overflow a 32-bit type.
  return static_cast<unsigned long long>(info.f_bavail) * static_cast<unsigned long long>(info.f_frsize);
}

// What one firmware copy changed on the drive, so that a failure puts the drive back as it was.
class DriveChanges {
 public:
  // The folder must exist and must stay until Undo is no longer needed; this class neither creates
  // nor deletes it.
  explicit DriveChanges(const fs::path& keepFolder) : fKeep(keepFolder) {}
  // Copies `from` to `to`; a file replaced there is kept first. 0 or the errno.
  int Copy(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::exists(to, ec)) {
      // Kept files are named 0, 1, 2 and so on by their count, so equal file names from different
      // folders do not collide.
      const fs::path kept = fKeep / std::to_string(fReplaced.size());
      // If the old file cannot be kept, the target is still untouched and not recorded, so Undo
      // has nothing to do for it.
      if (const int error = CopyFileSynced(to, kept)) return error;
      fReplaced.push_back({to, kept});
    } else {
      // Recorded before the copy starts, as a replaced file is above, so that Undo also covers a
      // copy that broke off half-way.
      fCreated.push_back(to);
    }
    return CopyFileSynced(from, to);
  }
  // Removes the new files first, which frees room for writing the kept ones back. A step that
  // fails does not stop the others. It must run before the keep folder is deleted.
  void Undo() {
    std::error_code ec;
    for (const fs::path& file : fCreated) fs::remove(file, ec);
    for (const auto& [file, kept] : fReplaced) CopyFileSynced(kept, file);
  }

 private:
  fs::path fKeep;
  std::vector<fs::path> fCreated;
  std::vector<std::pair<fs::path, fs::path>> fReplaced;
};

}  // namespace

void SetWatchFreeSpaceForTesting(long long bytes) { g_freeSpaceForTesting.store(bytes); }
void SetFirmwareSettleForTesting(int milliseconds) { g_settleMs.store(milliseconds < 0 ? 5000 : milliseconds); }

// On the dialog's own thread the work runs at once. From a worker it is queued and the call
// returns without waiting, so the work must own what it captures. Since the dialog is the
// receiver, work still queued when it is destroyed is dropped.
void CDlgStatusBar::OnUiThread(std::function<void()> work) {
  if (QThread::currentThread() == thread()) return work();
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void CDlgStatusBar::ShowBoxOnUi(const std::u16string& text, UINT type) {
  // The text is captured by value: the box may open after the caller's string is gone.
  OnUiThread([this, text, type] { CurrentPrompts().MessageBox(GetSafeHwnd(), text, u"Orbena 0.1", type); });
}

void CDlgStatusBar::WaitForCommandWorkers() {
  JoinWorker(fGpxUploadThread);
  JoinWorker(fFirmwareThread);
}

// ---- upload of chosen files ----

void CDlgStatusBar::OnUploadGpx() {
  Log(u"OnUploadGpx() +++\n");
  const std::vector<std::u16string> files = CurrentPrompts().PickFiles(GetSafeHwnd(), kGpxFilter);
  if (files.empty()) return;
  const CSportUser* user = ActiveUser();
  if (user == nullptr) {
    Log(u"GetActiveUser() Fail...\n");
    return;
  }
  // The worker gets copies because a log out may remove the user object while the upload still
  // runs. Each path ends in a comma, the last one too: two files a and b give "a,b,".
  GpxUploadJob_S job;
  {
    CWaitCursor wait;
    job.user = UsersFileRecordOf(*user);
    job.signature = fSessionSignature;
    // A path holding "," or "%" is escaped, so it comes out of the list whole.
    for (const std::u16string& file : files) job.gpxPaths += EscapeUploadPath(file) + u",";
  }
  // A std::thread that is still joinable must not be assigned to, as that ends the program. A
  // second upload therefore waits here for the first.
  JoinWorker(fGpxUploadThread);
  // Cleared before the thread starts; cleared afterwards, it could overwrite the true of a worker
  // that finished quickly.
  fGpxUploadDone.store(false, std::memory_order_release);
  fGpxUploadThread = std::thread(UploadGpxThread, this, std::move(job));
}

void UploadGpxThread(CDlgStatusBar* dialog, GpxUploadJob_S job) {
  dialog->UploadChosenFiles(job);
  // Stored last and with release order, so a reader that acquires true also sees what the upload
  // wrote.
  dialog->fGpxUploadDone.store(true, std::memory_order_release);
}

void CDlgStatusBar::UploadChosenFiles(const GpxUploadJob_S& job) {
  CSportProjMgr* manager = CSportProjMgr::GetInstance();
  manager->ShowProgressWindows();
  const UsersFileRecord& user = job.user;
  // A copy of its own, because the upload call may replace it; the page link and the session below
  // go on with the value it holds afterwards.
  std::u16string signature = job.signature;
  std::u16string recordIds, answer;
  const int created = CWebService().UploadGpxFiles(user.facebook ? 1 : 0, CommandDecimalOf(user.deviceName), user.email,
                                                   user.password, job.gpxPaths, kChosenFilesDeviceId, signature,
                                                   recordIds, answer, user.fbUid, user.fbAccessToken, user.fbExpiry);
  Log(MaskSecrets(answer));
  Log(u"\n");
  // Hidden before the result is tested, so that success and failure both take the progress windows
  // away.
  manager->HideProgressWindows();
  if (created < 1) {
    Log(u"Upload GPX => FAIL...\n");
    return;
  }
  Log(u"Upload GPX to server => [OK] -- Record id: " + recordIds);
  const std::u16string link = MakeUploadRecordsPageLink(CommandDecimalOf(user.deviceName), user.password, signature, recordIds);
  const std::u16string email = user.email;
  // Session and active user are touched on the dialog's thread, not by the worker. The browser
  // opens the uploaded records even if another user is active by then; only the signature depends
  // on the user.
  OnUiThread([this, link, email, signature] {
    // A signature the service handed out is kept only while its user is still the active one.
    const CSportUser* active = ActiveUser();
    if (active != nullptr && active->GetEmail() == email) fSessionSignature = signature;
    OpenBrowserWithUrl(link);
  });
  Log(u"OnUploadGpx() ---\n");
}

// ---- folder and pages ----

void OpenGPXFolder() {
  Log(u"OnOpenGPXFolder() +++\n");
  const fs::path folder = fs::path(GetWorkspaceLocation()) / "GPX";
  std::error_code ec;
  // A folder that is already there is no error. If it cannot be created, opening it is still
  // tried.
  fs::create_directories(folder, ec);
  OpenUrl(folder.u16string() + u"/");
  Log(u"OnOpenGPXFolder() ---\n");
}

void CDlgStatusBar::OnOpenGPXFolder() { OpenGPXFolder(); }

void CDlgStatusBar::OnOpenWebSite() {
  Log(u"Open web browser +++\n");
  if (const CSportUser* user = ActiveUser())
    OpenBrowserWithUrl(MakeProfilePageLink(CommandDecimalOf(user->GetDeviceName()), user->GetPassword(), fSessionSignature));
  Log(u"Open web browser ---\n");
}

void CDlgStatusBar::OnOpenSocialPage() {
  Log(u"Open facebook +++\n");
  OpenUrl(std::u16string(kSocialPage) + kSocialPageId);
  Log(u"Open facebook ---\n");
}

// ---- users, options, bug report ----

void CDlgStatusBar::OnLogOut() {
  Log(u"++++ OnLogOut\n");
  if (CSportUser* user = ActiveUser()) {
    Log(u"Found Cur User\n");
    // `user` is not used after this call; the active user is asked for again once the login dialog
    // closes.
    CProfileCmdObj::GetInstance()->profileRemoveUser(user);
    Log(u"Cur User remove\n");
    // Replaces the removed user's greeting at once, so that cancelling the login below does not
    // leave the old name on the dialog.
    fWelcome->setText(QString::fromStdU16String(LoadUiString(250)));
  } else {
    Log(u"Cur User not found\n");
  }
  Log(u"Open login or create new user dialog +++\n");
  CDlgCreateNewUser login;
  // Tells the login dialog that it was not opened from the user list, which calls
  // SetCalledByUserDialog instead.
  login.ClearCalledByUserDialog();
  if (login.DoModal() == IDOK) {
    const CSportUser* active = ActiveUser();
    SetWelcome(active ? active->GetNickName() : u"");
  }
  Log(u"Open login or create new user dialog ---\n");
  Log(u"---- OnLogOut\n");
}

void CDlgStatusBar::OnOptions() {
  COptionsDlg options(this);
  options.DoModal();
}

void CDlgStatusBar::OnFeedback() {
  Log(u"OnFeedback() +++\n");
  CDialogFeedback feedback(this);
  if (feedback.DoModal() == IDOK) {
    const CSportUser* user = ActiveUser();
    // Whatever of the users' own secrets a log may hold goes masked.
    std::vector<std::u16string> secrets = {fSessionSignature};
    // Goes through all users, not just the active one, because a log may also hold lines from the
    // others.
    const utList_C<CSportUser*>& users = CSportProjMgr::GetInstance()->GetUsers();
    for (utListNode_S* pos = users.GetHeadPosition(); pos;) {
      const CSportUser* each = users.GetNext(pos);
      secrets.push_back(each->GetPassword());
      secrets.push_back(each->GetFBAccToken());
    }
    CWaitCursor wait;
    SendFeedbackReport(user ? user->GetDeviceName() : u"", feedback.phone, feedback.description, feedback.otherLogPath,
                       feedback.currentLogPath, secrets);
  }
  Log(u"OnFeedback() ---\n");
}

// ---- firmware ----

void CDlgStatusBar::OnUpgradeFirmware() {
  // Same order as in OnUploadGpx: join, clear the flag, start. A second request waits here until
  // the running update has ended.
  JoinWorker(fFirmwareThread);
  fFirmwareDone.store(false, std::memory_order_release);
  fFirmwareThread = std::thread(FirmwareUpdateThread, this);
}

void FirmwareUpdateThread(CDlgStatusBar* dialog) {
  dialog->UpdateWatchFirmware();
  dialog->fFirmwareDone.store(true, std::memory_order_release);
}

void CDlgStatusBar::UpdateWatchFirmware() {
  CWatchDriveFinder finder;
  utStr_C rootText;
  // Leaving early is fine only here: nothing is yet marked busy, shown or created.
  if (!finder.FindWatchDrives(rootText)) {
    ShowBoxOnUi(LoadUiString(235));
    return;
  }
  const fs::path root(std::u16string(rootText.GetBuffer()));
  // Either folder may be spelled in any case on the drive. A missing one is not created: the first
  // image copy then fails with ENOENT and the box shows 2.
  const fs::path imageFolder = FindNoCase(FindNoCase(root, "SYSTEM"), "VTOS");
  const std::u16string progressText = LoadUiString(243);

  // From here on every path must reach the end of the method, where the flag is cleared, the
  // progress hidden and the temporary folders deleted. Failures therefore set a result instead of
  // returning.
  fFirmwareBusy.store(true, std::memory_order_release);
  CSportProjMgr* manager = CSportProjMgr::GetInstance();
  manager->ShowProgressWindows();
  manager->SetProgress(10, progressText.c_str());

  std::vector<fs::path> temporary;
  const std::u16string downloadFolder = MakeFreshTempFolder();
  if (!downloadFolder.empty()) temporary.push_back(fs::path(downloadFolder));
  const fs::path package = fs::path(downloadFolder) / "firmware.zip";

  // The package: a 2xx answer saved whole, unpacked whole (no entry outside its folder), holding the
  // side file and at least one image. Anything else leaves the drive alone.
  int result = 1;
  if (!downloadFolder.empty()) {
    // The last argument is 1 for an https base address and 0 otherwise. Searching backwards from
    // position 0 is a plain prefix test.
    CGetMethod request(GetWebBase() + kFirmwarePath, GetWebBase().rfind(u"https:", 0) == 0 ? 1 : 0);
    result = CHttpRunner().Execute(request);
    if (result == 0) {
      UniqueFd out(::open(package.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      // The whole answer must go out in one write; a short write, as on a full disk, counts as a
      // failed download.
      const bool written = out.ok() && ::write(out.get(), request.answer.data(), request.answer.size()) ==
                                           ssize_t(request.answer.size());
      if (!written) result = 1;
    }
  }
  Log(utFormat(u"Firmware downloading result = %d\n", result));

  fs::path unpacked;
  fs::path sideFile;
  std::vector<fs::path> images;
  if (result == 0) {
    std::vector<std::u16string> refused;
    const std::u16string folder = UnzipToTempFolder(package.u16string(), &refused);
    if (!folder.empty()) {
      unpacked = fs::path(folder);
      temporary.push_back(unpacked);
    }
    std::error_code ec;
    // After a failed unpacking the path is empty, the iterator reports an error and the loop does
    // not run. Entries in subfolders are not looked at.
    for (const auto& entry : fs::directory_iterator(unpacked, ec)) {
      if (!entry.is_regular_file(ec)) continue;
      const std::string name = entry.path().filename().string();
      if (Lower(name) == "ab.zqk") sideFile = entry.path();
      else if (EndsWithNoCase(name, ".bin")) images.push_back(entry.path());
    }
    // A folder is listed in no fixed order; sorting makes the copy order the same each time.
    std::sort(images.begin(), images.end());
    if (folder.empty() || !refused.empty() || sideFile.empty() || images.empty()) result = 1;
  }

  if (result != 0) {
    ShowBoxOnUi(LoadUiString(263));
  } else {
    // Counts every file at the top of the package, even one that is not copied.
    unsigned long long total = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(unpacked, ec))
      if (entry.is_regular_file(ec)) total += entry.file_size(ec);
    // The drive needs more than the total: 4000000 bytes to copy with exactly 4000000 free are
    // refused. Space that replaced files would give back is not counted.
    if (total >= FreeBytes(root)) {
      ShowBoxOnUi(kSpaceMessage);
    } else {
      // The images first and the side file, which starts the update, last: a stop part-way never
      // leaves the side file beside a partial set of images.
      const std::u16string keepFolder = MakeFreshTempFolder();
      if (!keepFolder.empty()) temporary.push_back(fs::path(keepFolder));
      DriveChanges changes{fs::path(keepFolder)};
      // Without a keep folder nothing could be restored, so the copy does not start and the box
      // reports EIO.
      int error = keepFolder.empty() ? EIO : 0;
      manager->SetProgress(30, progressText.c_str());
      // Image k shows 35 + 5 * (k - 1) percent: the first 35, the second 40, the fourteenth and
      // later ones 100.
      int position = 35;
      for (std::size_t i = 0; error == 0 && i < images.size(); ++i) {
        // The lookup returns the name as the drive already spells it, so an older image is
        // recognised as replaced and kept for Undo.
        error = changes.Copy(images[i], FindNoCase(imageFolder, images[i].filename().string()));
        if (error != 0) break;
        manager->SetProgress(position, progressText.c_str());
        if (position < 100) position += 5;
      }
      if (error == 0) error = changes.Copy(sideFile, FindNoCase(root, "ab.zqk"));
      if (error != 0) {
        // Must come before the clean-up at the end, which deletes the folder with the kept files.
        changes.Undo();
        ShowBoxOnUi(utFormat(kCopyFailedMessage, error));
      } else {
        // The files' contents were flushed one by one; this stores the folder entries and then all
        // else that is pending on the drive.
        SyncPath(imageFolder, false);
        SyncPath(root, true);
        // The pause runs on the worker, so the dialog stays usable, and the success box is queued
        // only after it.
        std::this_thread::sleep_for(std::chrono::milliseconds(g_settleMs.load()));
        manager->SetProgress(100, progressText.c_str());
        ShowBoxOnUi(LoadUiString(273));
      }
    }
  }

  std::error_code ec;
  for (const fs::path& folder : temporary) fs::remove_all(folder, ec);
  manager->HideProgressWindows();
  fFirmwareBusy.store(false, std::memory_order_release);
}

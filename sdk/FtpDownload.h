#pragma once
// Fetches files from an FTP server into the library's data folder on a worker thread of its own. It
// never calls into its owner: every line of the log, every progress step and the end of a run reach
// the owner's window as posted messages (WatchOpMessages.h), whose heap texts the handlers take over.
//
// A file is fetched into a temporary file beside its final name and renamed only when the whole
// transfer succeeded (the files of a list only when all of them did), so an earlier good copy survives
// every failure. The account travels as options of the client, never inside a URL or a log line.
// Cancel is polled while the client waits, so a connection attempt or a silent server never keeps
// Stop waiting.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/win_types.h"

namespace vellix {

class CWatchOpDlg;

struct FtpSiteInfo {
  std::u16string server;  // host name or address, optionally ":port" (21 when absent)
  std::u16string user;
  std::u16string password;
  std::u16string directory;
  std::u16string extra;  // not read by the downloader
  std::u16string label;  // display name in the "Connnect to " line
};

// Blocks of a block transfer and the size of a seven-day EPO file.
constexpr DWORD kFtpBlockSize = 128;
constexpr DWORD kEpoFileSize = 53760;
// The file beside the EPO file that holds the date it was fetched on.
constexpr char16_t kDateFileName[] = u"datetime.txt";
// How long a connection attempt may take before the run fails.
constexpr long kFtpConnectTimeoutSeconds = 20;

// The library's data folder: the documents folder + "/Vellix/" (created when missing).
std::u16string LibraryDataFolder();
// "mm:ss" below an hour, else "hh:mm:ss"; whole days are not shown.
std::u16string FormatTimeLeft(std::uint32_t seconds);
// The client library's text for one of its error codes, or the code in decimal.
std::u16string FormatWinInetError(int code);

class CFtpDownload {
 public:
  explicit CFtpDownload(CWatchOpDlg* owner);
  // A downloader that reports to any window (tests, tools).
  explicit CFtpDownload(HWND ownerWindow);
  virtual ~CFtpDownload();
  CFtpDownload(const CFtpDownload&) = delete;
  CFtpDownload& operator=(const CFtpDownload&) = delete;

  int DownloadFile(FtpSiteInfo site, const std::u16string& remoteName, BOOL withProgress, std::uint32_t expectedSize,
                   BOOL passive);
  BOOL DownloadFiles(FtpSiteInfo site, const std::vector<std::u16string>* names, BOOL withProgress, BOOL passive);
  // A check of a list's files, run on the worker once all came whole and before any is placed: it gets
  // their contents in the order of the names and returns 0 to place them, or the ERROR code the run
  // fails with (sent as the failure's wParam), the files on disk then staying as they were.
  using ListCheck = std::function<UINT(const std::vector<std::vector<std::uint8_t>>& contents)>;
  void SetListCheck(ListCheck check) { listCheck_ = std::move(check); }
  void Stop();
  void RequestCancel() { cancel_.store(true, std::memory_order_release); }
  BOOL IsFinished() const { return finished_.load(std::memory_order_acquire) ? TRUE : FALSE; }

  // The worker bodies (run on the worker thread); each ends with its messages posted.
  void RunFile();
  void RunList();

 private:
  struct Transfer;
  struct TempFile;
  void StartWorker(void (CFtpDownload::*body)());
  bool CommonStart(const FtpSiteInfo& site, std::u16string& localFolder);
  void CommonEnd(bool failed, UINT error = 0);
  // Both fetch into `out`, a temporary file beside localPath, and leave it sealed but not yet placed.
  bool WholeFile(const FtpSiteInfo& site, const std::u16string& name, const std::u16string& localPath,
                 TempFile& out);
  int BlockTransfer(const FtpSiteInfo& site, const std::u16string& name, const std::u16string& localPath,
                    std::uint32_t size, TempFile& out);
  // Places the sealed files of a list (in the order of fileNames_) under their final names.
  bool PlaceTogether(std::vector<std::unique_ptr<TempFile>>& files, const std::u16string& folder);
  void ReportBlock(const Transfer& transfer);
  std::string UrlOf(const FtpSiteInfo& site, const std::u16string& name) const;
  void Log(const std::u16string& text);
  void Post(UINT message, WPARAM wParam, LPARAM lParam);
  void PostLast(UINT message, WPARAM wParam);
  void PostText(UINT message, const std::u16string& text);

  void* session_ = nullptr;  // the client's handle, kept between runs
  bool connected_ = false;   // login and folder change done on this handle
  BOOL passive_ = TRUE;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> finished_{false};
  FtpSiteInfo listSite_;
  FtpSiteInfo fileSite_;
  std::vector<std::u16string> fileNames_;
  ListCheck listCheck_;
  std::thread worker_;
  HWND owner_ = nullptr;
  BOOL withProgress_ = FALSE;
  std::uint32_t startTick_ = 0;
  std::uint32_t bytesToTransfer_ = 0;
  std::u16string remoteFileName_;
  std::uint32_t expectedSize_ = 0;
};

}  // namespace vellix

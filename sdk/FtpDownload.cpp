#include "sdk/FtpDownload.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <QString>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/durable_file.h"
#include "platform/messages.h"
#include "platform/qt_text.h"
#include "sdk/DebugTrace.h"
#include "sdk/SdkUtils.h"
#include "sdk/WatchOpDlg.h"
#include "sdk/WatchOpMessages.h"

namespace vellix {
namespace {

constexpr char kAgentName[] = "My Sample";
constexpr char16_t kDataFolderName[] = u"Vellix";
constexpr DWORD kAfterConnectPauseMs = 150;
constexpr DWORD kBeforeEndPauseMs = 100;
// A server that stops answering ends the run within this long, whether or not anyone cancels.
constexpr long kFtpResponseTimeoutSeconds = 60;

std::uint32_t NowMs() {
  using namespace std::chrono;
  return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A host name, an IPv4 address or a bracketed IPv6 address, then optionally ":" and a port. Anything
// else could change what the URL names (a user part, a path, a second host).
bool IsPlainServer(const std::string& server) {
  if (server.empty()) return false;
  size_t at = 0;
  if (server[0] == '[') {
    at = server.find(']');
    if (at == std::string::npos) return false;
    for (size_t i = 1; i < at; ++i)
      if (!std::isxdigit(static_cast<unsigned char>(server[i])) && server[i] != ':' && server[i] != '.') return false;
    ++at;
  } else {
    while (at < server.size() && (std::isalnum(static_cast<unsigned char>(server[at])) || server[at] == '.' ||
                                  server[at] == '-' || server[at] == '_'))
      ++at;
    if (at == 0) return false;
  }
  if (at == server.size()) return true;
  if (server[at] != ':' || at + 1 == server.size() || server.size() - at > 6) return false;
  for (size_t i = at + 1; i < server.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(server[i]))) return false;
  return true;
}

int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(self)->load(std::memory_order_acquire) ? 1 : 0;
}

}  // namespace

// A file beside the wanted one under a name no one can guess; renamed over it only when complete. The
// durable writer's temporary, so one left by a killed download is removed by the next one.
struct CFtpDownload::TempFile {
  std::string finalPath;
  std::unique_ptr<vz::DurableFile> file;
  bool writeFailed = false;

  bool Create(const std::string& target) {
    finalPath = target;
    file = std::make_unique<vz::DurableFile>(target);
    if (file->ok()) return true;
    file.reset();
    return false;
  }
  bool Write(const void* bytes, size_t count) {
    if (count != 0 && !file->Write(bytes, count)) writeFailed = true;
    return !writeFailed;
  }
  // The whole content is written; the file keeps its temporary name until Place.
  bool Seal() {
    if (!file || writeFailed || !file->ok()) {
      Discard();
      return false;
    }
    return true;
  }
  // Flushes a sealed file and renames it over its final name.
  bool Place() {
    const bool ok = file && !writeFailed && file->Commit();
    file.reset();
    return ok;
  }
  void Discard() { file.reset(); }
  // What was written so far, read back from the temporary file.
  std::vector<std::uint8_t> Content() const {
    std::vector<std::uint8_t> bytes;
    if (!file) return bytes;
    std::uint8_t piece[4096];
    for (off_t at = 0;;) {
      const ssize_t got = pread(file->fd(), piece, sizeof piece, at);
      if (got <= 0) return bytes;
      bytes.insert(bytes.end(), piece, piece + got);
      at += got;
    }
  }
};

// What the client's write callback needs for one transfer.
struct CFtpDownload::Transfer {
  CFtpDownload* self = nullptr;
  TempFile* out = nullptr;
  bool blocks = false;     // block transfer: count 128-byte blocks and stop at `size`
  std::uint32_t size = 0;  // block transfer only
  std::uint32_t total = 0;
  std::uint8_t block[kFtpBlockSize] = {};
  std::uint32_t inBlock = 0;
  int lastPercent = 0;
  bool reachedSize = false;
  bool pastSize = false;  // a byte came after `size`: the remote file is longer

  std::uint32_t BlockWanted() const {
    const std::uint32_t left = size - (total - inBlock);
    return left < kFtpBlockSize ? left : kFtpBlockSize;
  }
  void FlushBlock() {
    if (inBlock == 0) return;
    out->Write(block, inBlock);
    inBlock = 0;
    self->ReportBlock(*this);
  }
  static size_t OnData(char* data, size_t one, size_t count, void* context) {
    auto& t = *static_cast<Transfer*>(context);
    const size_t bytes = one * count;
    if (!t.blocks) {
      t.total += std::uint32_t(bytes);
      return t.out->Write(data, bytes) ? bytes : 0;
    }
    size_t used = 0;
    while (used < bytes && !t.reachedSize) {
      if (t.self->cancel_.load(std::memory_order_acquire)) return 0;
      const std::uint32_t wanted = t.BlockWanted();
      const std::uint32_t take = std::uint32_t(std::min<size_t>(wanted - t.inBlock, bytes - used));
      std::memcpy(t.block + t.inBlock, data + used, take);
      t.inBlock += take;
      t.total += take;
      used += take;
      if (t.inBlock == wanted) {
        t.FlushBlock();
        if (t.out->writeFailed) return 0;
        if (t.total >= t.size) t.reachedSize = true;
      }
    }
    if (!t.reachedSize || used == bytes) return bytes;
    // One byte past the size tells a longer remote file from one of that size. It is kept, so that the
    // file is no longer of the size its reader takes and is refused there; the rest is not read.
    t.pastSize = true;
    t.out->Write(data + used, 1);
    return 0;
  }
};

std::u16string LibraryDataFolder() {
  const std::u16string documents = GetDocumentsFolder();
  EnsureFolder(documents, kDataFolderName);
  return documents + u"/" + kDataFolderName + u"/";
}

std::u16string FormatTimeLeft(std::uint32_t seconds) {
  const unsigned hours = (seconds / 3600) % 24, minutes = (seconds / 60) % 60, secs = seconds % 60;
  char text[16];
  if (hours == 0) std::snprintf(text, sizeof text, "%02u:%02u", minutes, secs);
  else std::snprintf(text, sizeof text, "%02u:%02u:%02u", hours, minutes, secs);
  return QString::fromLatin1(text).toStdU16String();
}

std::u16string FormatWinInetError(int code) {
  const char* text = curl_easy_strerror(static_cast<CURLcode>(code));
  if (code < 0 || code >= CURL_LAST || !text) return QString::number(code).toStdU16String();
  std::string line(text);
  for (size_t at; (at = line.find("\r\n")) != std::string::npos;) line.erase(at, 2);
  return QString::fromStdString(line).toStdU16String();
}

CFtpDownload::CFtpDownload(CWatchOpDlg* owner) : owner_(owner ? owner->GetSafeHwnd() : nullptr) {}

CFtpDownload::CFtpDownload(HWND ownerWindow) : owner_(ownerWindow) {}

CFtpDownload::~CFtpDownload() {
  Stop();
  if (session_) curl_easy_cleanup(static_cast<CURL*>(session_));
  session_ = nullptr;
}

int CFtpDownload::DownloadFile(FtpSiteInfo site, const std::u16string& remoteName, BOOL withProgress,
                               std::uint32_t expectedSize, BOOL passive) {
  Stop();
  fileSite_ = std::move(site);
  remoteFileName_ = remoteName;
  withProgress_ = withProgress;
  expectedSize_ = expectedSize;
  passive_ = passive;
  StartWorker(&CFtpDownload::RunFile);
  return 1;
}

BOOL CFtpDownload::DownloadFiles(FtpSiteInfo site, const std::vector<std::u16string>* names, BOOL withProgress,
                                 BOOL passive) {
  Stop();
  if (!names) return FALSE;
  listSite_ = std::move(site);
  fileNames_ = *names;
  withProgress_ = withProgress;
  passive_ = passive;
  StartWorker(&CFtpDownload::RunList);
  return TRUE;
}

void CFtpDownload::StartWorker(void (CFtpDownload::*body)()) {
  Stop();
  cancel_.store(false, std::memory_order_release);
  finished_.store(false, std::memory_order_release);
  worker_ = std::thread(body, this);
}

void CFtpDownload::Stop() {
  cancel_.store(true, std::memory_order_release);
  finished_.store(true, std::memory_order_release);
  if (worker_.joinable()) worker_.join();
}

void CFtpDownload::Post(UINT message, WPARAM wParam, LPARAM lParam) { PostMessage(owner_, message, wParam, lParam); }

void CFtpDownload::PostText(UINT message, const std::u16string& text) {
  auto* heap = new std::u16string(text);
  if (!PostMessage(owner_, message, reinterpret_cast<WPARAM>(heap), 0)) delete heap;
}

void CFtpDownload::Log(const std::u16string& text) { PostText(kMsgDownloadLog, text); }

std::string CFtpDownload::UrlOf(const FtpSiteInfo& site, const std::u16string& name) const {
  auto* curl = static_cast<CURL*>(session_);
  std::string url = "ftp://" + Utf8(site.server) + "/";
  // Each folder of the remote path and the name are escaped apart, so none of them can add a
  // query, a fragment or another folder.
  const std::string folder = Utf8(site.directory);
  size_t from = 0;
  while (from <= folder.size()) {
    size_t to = folder.find('/', from);
    if (to == std::string::npos) to = folder.size();
    if (to > from) {
      char* piece = curl_easy_escape(curl, folder.data() + from, int(to - from));
      url += piece ? piece : "";
      url += "/";
      curl_free(piece);
    }
    from = to + 1;
  }
  if (!name.empty()) {
    const std::string narrow = Utf8(name);
    char* piece = curl_easy_escape(curl, narrow.data(), int(narrow.size()));
    url += piece ? piece : "";
    curl_free(piece);
  }
  return url;
}

bool CFtpDownload::CommonStart(const FtpSiteInfo& site, std::u16string& localFolder) {
  Log(site.label.empty() ? u"Connnect to (" + site.server + u")"
                         : u"Connnect to " + site.label + u"(" + site.server + u")");
  localFolder = LibraryDataFolder();
  if (!session_ || !connected_) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
    if (!session_) session_ = curl_easy_init();
    auto* curl = static_cast<CURL*>(session_);
    CURLcode result = CURLE_FAILED_INIT;
    if (curl && IsPlainServer(Utf8(site.server))) {
      const std::string user = Utf8(site.user), password = Utf8(site.password);
      curl_easy_setopt(curl, CURLOPT_USERAGENT, kAgentName);
      curl_easy_setopt(curl, CURLOPT_PROXY, "");
      curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
      curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
      curl_easy_setopt(curl, CURLOPT_FTPPORT, passive_ ? nullptr : "-");
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kFtpConnectTimeoutSeconds);
      curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, kFtpResponseTimeoutSeconds);
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cancel_);
      const std::string url = UrlOf(site, u"");
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
      result = curl_easy_perform(curl);
      curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    }
    if (result == CURLE_ABORTED_BY_CALLBACK || cancel_.load(std::memory_order_acquire)) return false;
    if (result != CURLE_OK) {
      TraceText(u"FTP: " + FormatWinInetError(result));
      Log(result == CURLE_REMOTE_ACCESS_DENIED ? u"FTP set current directory err"
                                               : u"Error in connecting FTP site " + site.server);
      PostLast(kMsgDownloadFailed, 0);
      return false;
    }
    connected_ = true;
  }
  WaitMilliseconds(kAfterConnectPauseMs);
  return true;
}

bool CFtpDownload::WholeFile(const FtpSiteInfo& site, const std::u16string& name, const std::u16string& localPath,
                             TempFile& out) {
  if (!out.Create(Utf8(localPath))) return false;
  Transfer transfer;
  transfer.self = this;
  transfer.out = &out;
  auto* curl = static_cast<CURL*>(session_);
  const std::string url = UrlOf(site, name);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::OnData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  const CURLcode result = curl_easy_perform(curl);
  if (result != CURLE_OK) TraceText(u"FTP: " + FormatWinInetError(result));
  return result == CURLE_OK && !cancel_.load(std::memory_order_acquire) && out.Seal();
}

void CFtpDownload::ReportBlock(const Transfer& t) {
  const double percent = double(t.total) / double(t.size) * 100.0;
  Post(kMsgDownloadPosition, WPARAM(int(percent)), 0);
  const double elapsed = double(NowMs() - startTick_) / 1000.0;
  // Before the clock has moved, or before a byte has come, there is no rate to divide by.
  if (elapsed <= 0.0 || t.total == 0) return;
  const double rate = double(t.total) / elapsed / 1000.0;
  const double left = bytesToTransfer_ > t.total ? double(bytesToTransfer_ - t.total) / 1000.0 / rate : 0.0;
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", rate);
  PostText(kMsgDownloadRate, QString::fromLatin1(text).toStdU16String());
  PostText(kMsgDownloadTimeLeft, FormatTimeLeft(std::uint32_t(left)));
}

int CFtpDownload::BlockTransfer(const FtpSiteInfo& site, const std::u16string& name, const std::u16string& localPath,
                                std::uint32_t size, TempFile& out) {
  Post(kMsgDownloadRange, 0, 100);
  Post(kMsgDownloadPosition, 0, 0);
  if (!out.Create(Utf8(localPath))) {
    Log(u"FTP : Write local file fail");
    return -2;
  }
  Transfer transfer;
  transfer.self = this;
  transfer.out = &out;
  transfer.blocks = true;
  transfer.size = size;
  auto* curl = static_cast<CURL*>(session_);
  const std::string url = UrlOf(site, name);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::OnData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  CURLcode result = size == 0 ? CURLE_OK : curl_easy_perform(curl);
  if (cancel_.load(std::memory_order_acquire)) return -4;
  if (result == CURLE_WRITE_ERROR && transfer.reachedSize && !out.writeFailed) result = CURLE_OK;
  if (result == CURLE_OK) transfer.FlushBlock();  // a shorter remote file ends inside a block
  if (result != CURLE_OK) TraceText(u"FTP: " + FormatWinInetError(result));
  if (out.writeFailed) {
    Log(u"FTP : Write local file fail");
    return -2;
  }
  if (result == CURLE_REMOTE_FILE_NOT_FOUND || result == CURLE_REMOTE_ACCESS_DENIED) {
    Log(u"FTP Exception ");
    return -1;
  }
  if (result != CURLE_OK) {
    Log(u"FTP : exceptionFTP : SetWriteBufferSize fail");
    return -3;
  }
  if (!out.Seal()) {
    Log(u"FTP : Write local file fail");
    return -2;
  }
  Post(kMsgDownloadPosition, WPARAM(size ? int(double(transfer.total) / double(size) * 100.0) : 0), 0);
  return 0;
}

void CFtpDownload::CommonEnd(bool failed, UINT error) {
  if (cancel_.load(std::memory_order_acquire)) {
    finished_.store(true, std::memory_order_release);
    return;
  }
  WaitMilliseconds(kBeforeEndPauseMs);
  if (failed) return PostLast(kMsgDownloadFailed, WPARAM(error));
  Log(u"Download is completed");
  PostLast(kMsgDownloadDone, 0);
}

// The flag goes up before the worker's last message: an owner handling that message must already read the
// worker as ended, and a failed run has ended as surely as a completed one.
void CFtpDownload::PostLast(UINT message, WPARAM wParam) {
  finished_.store(true, std::memory_order_release);
  Post(message, wParam, 0);
}

void CFtpDownload::RunFile() {
  std::u16string folder;
  if (!CommonStart(fileSite_, folder)) return finished_.store(true, std::memory_order_release);
  const std::u16string localPath = folder + remoteFileName_;
  Log(u"Downloading " + remoteFileName_ + u" ...");
  bool failed;
  TempFile out;
  if (!withProgress_) {
    failed = !WholeFile(fileSite_, remoteFileName_, localPath, out) || !out.Place();
    if (failed && !cancel_.load(std::memory_order_acquire)) Log(u"FTP Exception ");
  } else {
    startTick_ = NowMs();
    bytesToTransfer_ = expectedSize_;
    failed = BlockTransfer(fileSite_, remoteFileName_, localPath, expectedSize_, out) != 0;
    if (!failed && !out.Place()) {
      Log(u"FTP : Write local file fail");
      failed = true;
    }
  }
  CommonEnd(failed);
}

// The files of a list belong together: the date file tells which days the others cover. They are placed
// only when every one came whole: the old date file goes first and the new one comes last, so a stop in
// between leaves data without a date, which the next run fetches again, never data beside a wrong date.
bool CFtpDownload::PlaceTogether(std::vector<std::unique_ptr<TempFile>>& files, const std::u16string& folder) {
  std::error_code ec;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (fileNames_[i] == kDateFileName && !std::filesystem::remove(files[i]->finalPath, ec) && ec) return false;
  bool placed = true;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (fileNames_[i] != kDateFileName) placed = placed && files[i]->Place();
  for (std::size_t i = 0; i < files.size(); ++i)
    if (fileNames_[i] == kDateFileName) placed = placed && files[i]->Place();
  return vz::SyncFolder(Utf8(folder)) && placed;
}

void CFtpDownload::RunList() {
  std::u16string folder;
  if (!CommonStart(listSite_, folder)) return finished_.store(true, std::memory_order_release);
  bool failed = false;
  std::vector<std::unique_ptr<TempFile>> files;
  for (const std::u16string& name : fileNames_) {
    if (failed || cancel_.load(std::memory_order_acquire)) break;
    const std::u16string localPath = folder + name;
    Log(u"Downloading " + name + u" ...");
    TempFile& out = *files.emplace_back(std::make_unique<TempFile>());
    if (name == kDateFileName) {
      failed = !WholeFile(listSite_, name, localPath, out);
      if (failed && !cancel_.load(std::memory_order_acquire)) Log(u"FTP Exception ");
    } else {
      startTick_ = NowMs();
      bytesToTransfer_ = kEpoFileSize;
      failed = BlockTransfer(listSite_, name, localPath, kEpoFileSize, out) != 0;
    }
  }
  if (!failed && !cancel_.load(std::memory_order_acquire) && listCheck_) {
    std::vector<std::vector<std::uint8_t>> contents;
    for (const auto& file : files) contents.push_back(file->Content());
    if (const UINT refused = listCheck_(contents)) {
      Log(u"Downloaded files refused: the files on disk are kept");
      files.clear();  // the temporary files go; the placed ones stay as they were
      return CommonEnd(true, refused);
    }
  }
  if (!failed && !cancel_.load(std::memory_order_acquire) && !PlaceTogether(files, folder)) {
    Log(u"FTP : Write local file fail");
    failed = true;
  }
  CommonEnd(failed);
}

}  // namespace vellix

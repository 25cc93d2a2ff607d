/*
 * Carries out requests to a logger along two routes: RunSentenceTask handles settings, logs,
 * resets and EPO queries through a command session, while UpdateEpo downloads a file and sends it
 * through a binary session. Both begin with FindDevice, look the model up in its product line's
 * table and move the probe's port into the session. FindDevice must come first because a scan
 * stores the port number that the sessions are built with. The stages share m_progress, each
 * setting its own slice of the 0 to 100 range. Code 18 means that no session served the request.
 */
#include "app/prod/win32/running/device/GPSDeviceLink.h"

#include <curl/curl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/prod/win32/running/device/EpoFile.h"
#include "app/prod/win32/running/device/GPSModels.h"
#include "app/prod/win32/running/device/MtkBinarySession.h"
#include "app/prod/win32/running/device/PzqkCmdSession.h"
#include "app/prod/win32/running/device/PzqkProbe.h"
#include "app/prod/win32/running/device/SerialPort.h"
#include "app/prod/win32/running/formats/ServiceSettings.h"
#include "base/utUnicode.h"

namespace {
// Milliseconds, shared by all links in the process. They are atomic so that setting them on one
// thread while another starts a download is no data race.
std::atomic<long> g_connectMs{15000};
std::atomic<long> g_totalMs{60000};

// Guards the model lookup: for other product lines no table is searched and the task ends with 18.
bool HasTable(int productLine) {
  return productLine == 3 || productLine == 5 || productLine == 13 || productLine == 22 || productLine == 23;
}

// State that libcurl hands back to WriteChunk. DownloadEpoFile opens and closes the file; size
// counts the bytes written and is judged after the transfer.
struct EpoDownload {
  FILE* file = nullptr;
  size_t size = 0;
  bool tooLarge = false;
};

// libcurl takes a return value other than the bytes offered as a write error and aborts. The limit
// is tested before writing, so the file never grows past kEpoMaxSize: 268800 bytes pass, and one
// more ends the transfer.
size_t WriteChunk(char* data, size_t size, size_t count, void* user) {
  auto* d = static_cast<EpoDownload*>(user);
  const size_t n = size * count;
  if (d->size + n > size_t(kEpoMaxSize)) {
    d->tooLarge = true;
    return 0;  // ends the transfer
  }
  if (std::fwrite(data, 1, n, d->file) != n) return 0;
  d->size += n;
  return n;
}

// The normalisation of a reset: true when anything was changed.
bool Normalise(GPSDeviceInfo_S& info, const GPSModelEntry_S& model, int productLine, bool* writeSchedules) {
  bool changed = false;
  // Keeps the low 20 bits and forces bits 0 to 5 and bit 17 on. A mask of 0 becomes 0x2003F; the
  // unknown value -1 becomes 0xFFFFF and so counts as a change.
  const int mask = (info.logFormatMask & 0xFFFFF) | 0x3F | (1 << 17);
  if (mask != info.logFormatMask) changed = true;
  info.logFormatMask = mask;
  if (model.Has(kFlagDeviceName) && info.deviceName.GetLength() > 0) {
    info.deviceName = utStrA_C("");
    changed = true;
  }
  // Models with an item list get only the mask and the device name normalised; none of the
  // settings below is touched for them.
  if (model.Has(kFlagItemList)) return changed;
  // Only a known 1 is switched off. An unknown 255 stays, so a write leaves that setting alone.
  if (model.Has(kFlagFiveHz) && info.flags.fiveHzLogging == 1) {
    info.flags.fiveHzLogging = 0;
    changed = true;
  }
  if (productLine == 5 && (model.modelIndex == 9 || model.modelIndex == 10 || model.modelIndex == 11)) return changed;
  // Set without looking at the old value, so a model with this flag that gets this far reports a
  // change and is written back.
  if (model.Has(kFlagSetting004)) {
    info.flags.setting004 = productLine == 5 && (model.modelIndex == 2 || model.modelIndex == 3) ? 0 : 1;
    changed = true;
  }
  // Compares with 0 rather than "not 1", which again leaves an unknown 255 as it is.
  if (model.Has(kFlagSetting003) && info.flags.setting003 == 0) {
    info.flags.setting003 = 1;
    changed = true;
  }
  if (model.Has(kFlagSetting020) && info.flags.setting020State == 1 && info.setting020First > 0) {
    info.setting020First = 0;
    info.setting020Second = 0;
    changed = true;
  }
  // Cleared schedules are signalled through writeSchedules alone and do not set changed, so the
  // caller has to test both.
  if (model.Has(kFlagSchedules) && (info.schedules.datedCount > 0 || info.schedules.weeklyCount > 0)) {
    info.schedules.Clear();
    *writeSchedules = true;
  }
  return changed;
}
}  // namespace

void GPSDeviceLink_C::SetDownloadTimeoutsForTesting(std::chrono::milliseconds connect,
                                                    std::chrono::milliseconds total) {
  g_connectMs = long(connect.count());
  g_totalMs = long(total.count());
}

GPSDeviceLink_C::GPSDeviceLink_C(int productLine, bool scan, int portNumber, GPSProgressCallback callback,
                                 void* userData)
    : m_productLine(productLine), m_scan(scan), m_portNumber(portNumber), m_baudRate(115200) {
  m_progress.Init(callback, userData, 0, 100);
}

// The caller owns the returned probe, whose port is open. On null, *result holds a non-zero code;
// on success it is 0.
PzqkProbe_C* GPSDeviceLink_C::FindDevice(int* result) {
  m_progress.position = 1;
  m_progress.Report(105, m_portNumber);
  *result = 0;
  // A separate progress object without a callback keeps the probe's own steps out of m_progress,
  // which here counts ports.
  GPSProgress_S probeProgress;
  probeProgress.Init(nullptr, nullptr, 0, 100);
  PzqkProbe_C* found = nullptr;
  if (!m_scan) {
    if (m_portNumber < 1 || m_portNumber > 254) {
      *result = 1;
    } else {
      m_progress.position = 5;
      m_progress.Report(105, m_portNumber);
      auto probe = std::make_unique<PzqkProbe_C>(m_productLine, m_portNumber, m_baudRate);
      // With a set port, a failed open gives 1 whatever code the probe returned; a scan passes the
      // probe's code on.
      if (probe->Open(probeProgress) == 0) found = probe.release();
      else *result = 1;
    }
  } else {
    std::vector<UINT> ports;
    // Candidates are tried in the order of these driver names, and the first port that opens wins.
    for (const char16_t* text : {u"CP210x USB to UART Bridge", u"GPS USB Serial Interface Driver",
                                 u"STM Virtual COM Port", u"LOCOSYS Technology GPS Receiver"}) {
      std::vector<UINT> some;
      FindPortsByDescription(text, some);
      ports.insert(ports.end(), some.begin(), some.end());
    }
    const int n = int(ports.size());
    // With more than ten candidates the step stays 0 rather than going negative.
    int step = n > 0 ? 10 / n - 1 : 0;
    if (step < 0) step = 0;
    for (int k = 1; k <= n; ++k) {
      const int port = int(ports[k - 1]);
      // Two ports give step 4 and positions 4 and 8; three give step 2 and positions 2, 4 and 6.
      // The search therefore stays below the 10 reported at its end.
      m_progress.position = k * step;
      // A false return from the callback stops the search before this port is opened.
      if (!m_progress.Report(105, port)) break;
      if (port <= 0) continue;
      auto probe = std::make_unique<PzqkProbe_C>(m_productLine, port, m_baudRate);
      const int code = probe->Open(probeProgress);
      if (code == 0) {
        found = probe.release();
        // Stored so that the session built later, and GetPortNumber, name the port that was found.
        m_portNumber = port;
        break;
      }
      *result = code;
      // Code 14 ends the whole search; after other failures the next port is tried.
      if (code == 14) break;
    }
    // Covers a scan without candidates and one stopped before any probe failed, so null never
    // comes with result 0.
    if (found == nullptr && *result == 0) *result = 1;
  }
  // Drops the code left by an earlier port that failed in the same scan.
  if (found) *result = 0;
  m_progress.position = 10;
  m_progress.Report(105, m_portNumber);
  return found;
}

// Sends the closing report only if the position has not reached 100 yet.
void GPSDeviceLink_C::FinalReport(int finalCode) {
  if (m_progress.position != 100) {
    m_progress.position = 100;
    m_progress.Report(finalCode);
  }
}

// The task decides what data points to: GPSDeviceInfo_S for kWriteConfig and kReadInfo,
// EpoWindow_S for kReadEpo, null for the rest. A wrong pairing would not be caught, as the casts
// are unchecked.
int GPSDeviceLink_C::RunSentenceTask(Task task, int finalCode, void* data) {
  m_progress.position = 100;
  int result = 0;
  std::unique_ptr<PzqkProbe_C> probe(FindDevice(&result));
  if (!probe) return result;
  // A reset runs in several stages, so its first one gets only 10 to 20; single-step tasks get all
  // the rest.
  m_progress.SetRange(10, task == kReset ? 20 : 100);
  result = 18;
  const int modelIndex = probe->GetModelIndex();
  const GPSModelEntry_S* model =
      modelIndex == -1 || !HasTable(m_productLine) ? nullptr : FindGPSModel(m_productLine, modelIndex);
  if (model != nullptr && task == kReadInfo) static_cast<GPSDeviceInfo_S*>(data)->modelIndex = model->modelIndex;
  const bool epoTask = task == kReadEpo || task == kClearEpo;
  // EPO tasks need the model's EPO flag. Without it no session is opened and result stays 18.
  if (model != nullptr && !(epoTask && !model->Has(kFlagEpo))) {
    const bool setB = model->Has(kFlagCommandSetB);
    const bool setA = !setB && m_productLine == 3 && modelIndex == 19;
    if (setA || setB) {
      PzqkCmdSession_C session(m_productLine, m_portNumber, m_baudRate);
      // The open port moves from the probe to the session, so the logger is not opened a second
      // time. The probe object itself lives on until the end of the task.
      if (setB) session.AttachSetB(probe->DetachPort(), modelIndex);
      else session.AttachSetA(probe->DetachPort(), modelIndex);
      switch (task) {
        case kWriteConfig: {
          auto* info = static_cast<GPSDeviceInfo_S*>(data);
          result = setB ? session.WriteConfigB(info, m_progress) : session.WriteConfigA(info, m_progress);
          break;
        }
        case kReadInfo: {
          auto* info = static_cast<GPSDeviceInfo_S*>(data);
          result = setB ? session.ReadInfoB(info, m_progress) : session.ReadInfoA(info, m_progress);
          break;
        }
        case kEraseLog:
          result = setB ? session.EraseLogB(m_progress) : session.EraseLogA(m_progress);
          break;
        case kReadEpo: {
          auto* window = static_cast<EpoWindow_S*>(data);
          result = setB ? session.ReadEpoWindowB(window, m_progress) : session.ReadEpoWindowA(window, m_progress);
          break;
        }
        case kClearEpo:
          result = setB ? session.ClearEpoB(m_progress) : session.ClearEpoA(m_progress);
          break;
        case kReset:
          // With set A a reset is a single erase or format; the staged sequence below belongs to
          // set B.
          if (!setB) {
            result = model->Has(kFlagEraseByFormat) ? session.FormatLogA(m_progress) : session.EraseLogA(m_progress);
            break;
          }
          // Progress for set B is split by stage: 20 to 70 for the erase, 70 to 80 for the reset
          // and the read-back, 80 to 100 for the write.
          m_progress.SetRange(20, 70);
          if (model->Has(kFlagEraseByFormat)) session.FormatLogB(m_progress);
          else session.EraseLogB(m_progress);
          m_progress.SetRange(70, 80);
          result = session.ResetLoggerB(m_progress);
          if (result != 0) break;
          {
            GPSDeviceInfo_S info;
            // Read after the reset so that Normalise works on what the logger holds now. If the
            // read fails, nothing is written, since info could not be relied on.
            result = session.ReadInfoB(&info, m_progress);
            if (result != 0) break;
            bool writeSchedules = false;
            const bool changed = Normalise(info, *model, m_productLine, &writeSchedules);
            // The logger is written only when something differs from the normalised state.
            if (changed || writeSchedules) {
              m_progress.SetRange(80, 100);
              session.WriteConfigB(&info, m_progress);
            }
          }
          break;
      }
      // The breaks above leave only the switch, so the session is closed after failed steps too.
      session.Close();
    }
  }
  // The name comes from the table, not from the logger, and is filled in even when the session
  // failed or none was opened.
  if (model != nullptr && task == kReadInfo) static_cast<GPSDeviceInfo_S*>(data)->modelName = utStr_C(model->modelText);
  // Released before the last report, so the probe is gone by the time the callback sees the task
  // end.
  probe.reset();
  FinalReport(finalCode);
  return result;
}

// The second argument is the code of the closing report: 109 after a write, 107 after a read of
// the device info, 108 for the other tasks.
int GPSDeviceLink_C::WriteConfiguration(GPSDeviceInfo_S* settings) { return RunSentenceTask(kWriteConfig, 109, settings); }
int GPSDeviceLink_C::ReadDeviceInfo(GPSDeviceInfo_S* info) { return RunSentenceTask(kReadInfo, 107, info); }
int GPSDeviceLink_C::EraseLog() { return RunSentenceTask(kEraseLog, 108, nullptr); }
int GPSDeviceLink_C::ResetDevice() { return RunSentenceTask(kReset, 108, nullptr); }
int GPSDeviceLink_C::ReadEpoWindow(EpoWindow_S* window) { return RunSentenceTask(kReadEpo, 108, window); }
int GPSDeviceLink_C::ClearEpo() { return RunSentenceTask(kClearEpo, 108, nullptr); }

// Only a whole, plausible answer is kept: status 200, at most 35 days of records, within the time-outs
// and over verified TLS. Anything else leaves no file.
int DownloadEpoFile(const std::string& url, const std::string& path) {
  EpoDownload d;
  d.file = std::fopen(path.c_str(), "wb");
  if (d.file == nullptr) return 15;
  CURL* h = curl_easy_init();
  // Stays in place if no handle can be made, so that failure takes the same path of closing and
  // removing the file.
  CURLcode code = CURLE_FAILED_INIT;
  long status = 0;
  if (h != nullptr) {
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteChunk);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed: the answer's 3xx status then fails the test for 200 below.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its time-outs, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, g_connectMs.load());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, g_totalMs.load());
    code = curl_easy_perform(h);
    // The status has to be fetched before the cleanup frees the handle.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
  }
  // Closing flushes buffered data, so a write error such as a full disk may show up only here. It
  // is therefore part of the success test.
  const bool closed = std::fclose(d.file) == 0;
  const bool ok = code == CURLE_OK && status == 200 && !d.tooLarge && closed && EpoIsValidSize(1, long(d.size));
  if (!ok) {
    std::remove(path.c_str());
    return 15;
  }
  return 0;
}

// Returns FindDevice's code when no logger answers, 18 when the model is not served, 15 when no
// file could be obtained, and otherwise the result of UploadEpoFile.
int GPSDeviceLink_C::UpdateEpo(EpoWindow_S* window) {
  m_progress.position = 100;
  int result = 0;
  std::unique_ptr<PzqkProbe_C> probe(FindDevice(&result));
  if (!probe) return result;
  result = 18;
  const int modelIndex = probe->GetModelIndex();
  const GPSModelEntry_S* model =
      modelIndex == -1 || !HasTable(m_productLine) ? nullptr : FindGPSModel(m_productLine, modelIndex);
  // The same choice of models as for the EPO tasks in RunSentenceTask: the EPO flag plus either
  // command set.
  const bool served = model != nullptr && model->Has(kFlagEpo) &&
                      (model->Has(kFlagCommandSetB) || (m_productLine == 3 && modelIndex == 19));
  if (served) {
    // Holds for each way of ending without a file: no folder, a product line without a download, a
    // failed download or a failed open.
    result = 15;
    const std::string folder = Utf16ToUtf8(MakeUniqueTempFolderName().GetBuffer());
    if (!folder.empty()) {
      const std::string path = folder + "/MTK7d.EPO";
      bool downloaded = false;
      if (m_productLine == 3 || m_productLine == 5) {
        const std::string url = Utf16ToUtf8(GetWebBase()) + "/AGPS/MTK7d.EPO";
        downloaded = DownloadEpoFile(url, path) == 0;
      }
      FILE* file = downloaded ? std::fopen(path.c_str(), "rb") : nullptr;
      if (file != nullptr) {
        // The download makes no progress reports, so the upload starts at 40.
        m_progress.SetRange(40, 100);
        MtkBinarySession_C session(m_productLine, m_portNumber, m_baudRate);
        // The port is taken from the probe only once the file is ready; until then the probe keeps
        // it.
        session.Open(probe->DetachPort(), modelIndex);
        result = UploadEpoFile(file, m_progress, session, window);
        std::fclose(file);
        session.Close();
      }
      // The folder goes with its file on every path.
      std::remove(path.c_str());
      ::rmdir(folder.c_str());
    }
  }
  probe.reset();
  FinalReport(108);
  return result;
}

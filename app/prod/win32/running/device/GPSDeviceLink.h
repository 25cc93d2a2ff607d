#pragma once
// One request to a GPS data logger on a USB-serial port: find the logger (search the ports by driver
// name or take the set port) and identify its model with a probe, hand the probe's open port to the
// session that serves the model, run one task and release everything. Every operation blocks the
// calling thread; when a logger was found it ends with the report (100, the operation's final code).
#include <chrono>
#include <string>

#include "app/prod/win32/running/device/GPSDeviceInfo.h"
#include "app/prod/win32/running/device/GPSProgress.h"

class PzqkProbe_C;

class GPSDeviceLink_C {
 public:
  GPSDeviceLink_C(int productLine, bool scan, int portNumber, GPSProgressCallback callback, void* userData);

  PzqkProbe_C* FindDevice(int* result);
  int WriteConfiguration(GPSDeviceInfo_S* settings);
  int ReadDeviceInfo(GPSDeviceInfo_S* info);
  int EraseLog();
  int ResetDevice();
  int ReadEpoWindow(EpoWindow_S* window);
  int ClearEpo();
  int UpdateEpo(EpoWindow_S* window);

  int GetPortNumber() const { return m_portNumber; }
  const GPSProgress_S& Progress() const { return m_progress; }

  // The EPO download's limits: connect 15 s, whole transfer 60 s; tests shorten them.
  static void SetDownloadTimeoutsForTesting(std::chrono::milliseconds connect, std::chrono::milliseconds total);

 private:
  enum Task { kWriteConfig, kReadInfo, kEraseLog, kReset, kReadEpo, kClearEpo };
  int RunSentenceTask(Task task, int finalCode, void* data);
  void FinalReport(int finalCode);

  int m_productLine;
  bool m_scan;
  GPSProgress_S m_progress;
  int m_portNumber;
  int m_baudRate;
};

// Downloads the service's EPO file into `path`: 0 done, 15 anything else (no file is left then).
int DownloadEpoFile(const std::string& url, const std::string& path);

#pragma once
// The USB loader job: two images go into the USB device 0483:5750 in two stages. The first image is
// sent whole to 0x20000000 and the device restarts (it re-enumerates); the second image's directory
// names sections, each sent to its own address. Packets are 16 little-endian words, the last one the
// wrapping sum of the others. The job talks through UsbLoaderTransport: libusb-1.0 for a real device,
// a fake in tests. Both images are checked before the device is opened; every path releases the device.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "app/prod/win32/running/device/GPSProgress.h"

class CMemFile;

// Bulk transfers to one device: endpoint 1 out, endpoint 0x81 in.
class UsbLoaderTransport {
 public:
  virtual ~UsbLoaderTransport() = default;
  // Looks for the device; true when it is present.
  virtual bool FindDevice() = 0;
  // Opens and claims interface 0 (configuration 1); true when the device is ready.
  virtual bool OpenDevice() = 0;
  virtual void CloseDevice() = 0;
  // The bytes moved, also when the time-out ended the transfer early; negative when nothing moved on
  // an error (the device is gone, for example).
  virtual int BulkWrite(const uint8_t* data, int size, int timeoutMs) = 0;
  virtual int BulkRead(uint8_t* data, int size, int timeoutMs) = 0;
};

// The real transport: a private libusb-1.0 context per job.
std::unique_ptr<UsbLoaderTransport> MakeLibusbTransport();

constexpr uint16_t kUsbLoaderVendor = 0x0483, kUsbLoaderProduct = 0x5750;
constexpr uint32_t kUsbLoaderAddress = 0x20000000;
constexpr int kUsbMaxSections = 31;

struct UsbLoaderJob_S {
  CMemFile* firstImage = nullptr;
  CMemFile* secondImage = nullptr;
  GPSProgress_S* progress = nullptr;
  std::thread worker;
  UsbLoaderTransport* device = nullptr;
  UsbLoaderTransport* handle = nullptr;
  int state = 0;  // 2 running, 4 first stage done
  std::atomic<uint8_t> done{0};
  std::atomic<uint8_t> failed{0};
  std::mutex lock;  // with `ended`, wakes the waiting caller when the worker ends
  std::condition_variable ended;
  bool finished = false;

  // True when both stages completed.
  bool Run(CMemFile* first, CMemFile* second, GPSProgress_S* progressRecord, UsbLoaderTransport& transport);
  void WorkerBody();
};

UsbLoaderTransport* FindUsbLoaderDevice(UsbLoaderTransport& transport);
UsbLoaderTransport* OpenUsbLoaderDevice(UsbLoaderTransport* device);
// 1 written, 48 not written within 5000 ms.
int UsbWritePacket(UsbLoaderTransport* handle, uint32_t command, const uint32_t parameters[14]);
// 1 with 64 bytes in the buffer, 64 when the reply was not complete within 5000 ms.
int UsbReadReply(UsbLoaderTransport* handle, uint8_t buffer[64]);
// Sends the buffer as 0x209 packets of 56 bytes; 1, or 51 (first stage) / 52 (second) on a failed write.
int UsbSendData(UsbLoaderJob_S& job, const uint8_t* data, int size, bool secondStage, uint32_t* packets);
// 18 when the device restarted and answered ready, else the failing step's code.
int UsbDownloadLoader(UsbLoaderJob_S& job);
// 19 when every section went in, else the failing step's code.
int UsbDownloadSections(UsbLoaderJob_S& job);
// True when the second image's directory holds at most 31 sections, each inside the image.
bool CheckUsbSectionImage(CMemFile& image);

// 0 when both stages completed, else 1. The transport defaults to libusb.
int RunUsbLoaderJob(CMemFile& first, CMemFile& second, GPSProgress_S* progress);
int RunUsbLoaderJob(CMemFile& first, CMemFile& second, GPSProgress_S* progress, UsbLoaderTransport& transport);

// Every pause and time-out of the job divided by `divisor` (1 restores them).
void SetUsbLoaderTimingForTesting(int divisor);

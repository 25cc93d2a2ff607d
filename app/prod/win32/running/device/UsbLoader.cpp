/*
 * Sends two images to a USB device: a first-stage loader written to a fixed address, then the
 * sections of a second image, each to its own address. Run checks the second image, finds and
 * opens the device, then starts a worker thread and waits for it while updating the progress
 * record. The worker sends the first stage, restarts the device, reopens it and sends the sections
 * only if the job state has reached 4. All traffic goes through 64-byte packets made of a command
 * word, 14 parameter words and a sum. The transport is an interface, and the libusb one here is
 * the default.
 */
#include "app/prod/win32/running/device/UsbLoader.h"

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "base/utDM/MemFile.h"

namespace {

// Divides every pause and time-out in the process, so a test can shorten them together.
std::atomic<int> gUsbDivisor{1};

// The result is at least 1: 400 ms with a divisor of 1000 would give 0, which libusb takes as no
// time limit.
int Ms(int ms) { return std::max(1, ms / std::max(1, gUsbDivisor.load())); }
void UsbPause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms(ms))); }

using Clock = std::chrono::steady_clock;
bool Over(Clock::time_point start, int ms) { return Clock::now() - start > std::chrono::milliseconds(Ms(ms)); }

// Reads the little-endian 32-bit word at a word index, not a byte offset, whatever the host's byte
// order.
uint32_t Word(const uint8_t* bytes, int index) {
  const uint8_t* p = bytes + 4 * index;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Writes a command without parameters and checks its reply; `writeCode` when the write failed.
int Exchange(UsbLoaderTransport* handle, uint32_t command, int writeCode, uint32_t wantedCode, uint32_t wantedValue,
             int lateCode, int codeWrong, int valueWrong) {
  // The result is 1 on success. Each way to fail returns the caller's own number, so the step that
  // failed can be told from the code.
  const uint32_t none[14] = {};
  if (UsbWritePacket(handle, command, none) != 1) return writeCode;
  uint8_t reply[64];
  if (UsbReadReply(handle, reply) != 1) return lateCode;
  if (Word(reply, 0) != wantedCode) return codeWrong;
  if (Word(reply, 1) != wantedValue) return valueWrong;
  return 1;
}

// The address command gets no reply of its own. The 0x609 query after it does, and its second word
// must repeat the address before any data is sent.
int SetAddress(UsbLoaderTransport* handle, uint32_t address) {
  uint32_t parameters[14] = {address};
  if (UsbWritePacket(handle, 0x109, parameters) != 1) return 49;
  return Exchange(handle, 0x609, 50, 0x601, address, 65, 81, 82);
}

// The buffer starts as zeros, so bytes that a short read does not supply stay 0.
std::vector<uint8_t> ReadAt(CMemFile& image, uint64_t offset, uint32_t size) {
  std::vector<uint8_t> bytes(size, 0);
  image.Seek(int64_t(offset), CByteSource::begin);
  image.Read(bytes.data(), size);
  return bytes;
}

class LibusbTransport : public UsbLoaderTransport {
 public:
  LibusbTransport() {
    if (libusb_init(&m_context) != 0) m_context = nullptr;
  }
  // The order matters: the handle and the device reference must go before the context they belong
  // to.
  ~LibusbTransport() override {
    CloseDevice();
    if (m_device) libusb_unref_device(m_device);
    if (m_context) libusb_exit(m_context);
  }

  bool FindDevice() override {
    if (!m_context) return false;
    if (m_device) {
      libusb_unref_device(m_device);
      m_device = nullptr;
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &list);
    for (ssize_t i = 0; i < count && !m_device; ++i) {
      libusb_device_descriptor descriptor{};
      if (libusb_get_device_descriptor(list[i], &descriptor) == 0 && descriptor.idVendor == kUsbLoaderVendor &&
          descriptor.idProduct == kUsbLoaderProduct)
        m_device = libusb_ref_device(list[i]);
    }
    if (list) libusb_free_device_list(list, 1);
    return m_device != nullptr;
  }

  bool OpenDevice() override {
    CloseDevice();
    // After a restart the device comes back as a new device: look for it again.
    if (!m_device && !FindDevice()) return false;
    if (libusb_open(m_device, &m_handle) != 0) {
      m_handle = nullptr;
      // A device found earlier may be stale by now, so a failed open gets one more search and one
      // more try.
      if (!FindDevice() || libusb_open(m_device, &m_handle) != 0) {
        m_handle = nullptr;
        return false;
      }
    }
    // Linux refuses a change of configuration once an interface is claimed: configure first.
    int active = 0;
    if (libusb_get_configuration(m_handle, &active) == 0 && active != 1) libusb_set_configuration(m_handle, 1);
    libusb_claim_interface(m_handle, 0);
    return true;
  }

  void CloseDevice() override {
    if (!m_handle) return;
    libusb_release_interface(m_handle, 0);
    libusb_close(m_handle);
    m_handle = nullptr;
    // A restarted device is found afresh.
    if (m_device) {
      libusb_unref_device(m_device);
      m_device = nullptr;
    }
  }

  int BulkWrite(const uint8_t* data, int size, int timeoutMs) override {
    return Transfer(0x01, const_cast<uint8_t*>(data), size, timeoutMs);
  }
  int BulkRead(uint8_t* data, int size, int timeoutMs) override { return Transfer(0x81, data, size, timeoutMs); }

 private:
  int Transfer(unsigned char endpoint, uint8_t* data, int size, int timeoutMs) {
    if (!m_handle) return -1;
    int moved = 0;
    const int code = libusb_bulk_transfer(m_handle, endpoint, data, size, &moved, unsigned(timeoutMs));
    // A time-out is not an error: it returns the bytes moved so far, possibly 0. Only another
    // failure that moved nothing gives -1.
    if (code != 0 && code != LIBUSB_ERROR_TIMEOUT && moved == 0) return -1;
    return moved;
  }

  libusb_context* m_context = nullptr;
  libusb_device* m_device = nullptr;
  libusb_device_handle* m_handle = nullptr;
};

}  // namespace

std::unique_ptr<UsbLoaderTransport> MakeLibusbTransport() { return std::make_unique<LibusbTransport>(); }

void SetUsbLoaderTimingForTesting(int divisor) { gUsbDivisor = std::max(1, divisor); }

UsbLoaderTransport* FindUsbLoaderDevice(UsbLoaderTransport& transport) {
  return transport.FindDevice() ? &transport : nullptr;
}

// On success the handle is the same object as the device, so a job can close its handle, set it to
// null and later reopen through the device pointer.
UsbLoaderTransport* OpenUsbLoaderDevice(UsbLoaderTransport* device) {
  return device && device->OpenDevice() ? device : nullptr;
}

int UsbWritePacket(UsbLoaderTransport* handle, uint32_t command, const uint32_t parameters[14]) {
  uint8_t packet[64];
  uint32_t words[16] = {command};
  for (int i = 0; i < 14; ++i) words[i + 1] = parameters[i];
  // The last word is the sum of the first 15, modulo 2^32. Command 0x209 with parameters 1, 2 and
  // zeros gives 0x20C.
  uint32_t sum = 0;
  for (int i = 0; i < 15; ++i) sum += words[i];
  words[15] = sum;
  for (int i = 0; i < 16; ++i)
    for (int b = 0; b < 4; ++b) packet[4 * i + b] = uint8_t(words[i] >> (8 * b));
  const Clock::time_point start = Clock::now();
  // Anything but a full 64 bytes sends the whole packet again. The limit is tested after a try, so
  // at least one is always made.
  while (handle->BulkWrite(packet, 64, Ms(400)) != 64) {
    if (Over(start, 5000)) return 48;
  }
  return 1;
}

int UsbReadReply(UsbLoaderTransport* handle, uint8_t buffer[64]) {
  std::memset(buffer, 0, 64);
  const Clock::time_point start = Clock::now();
  int have = 0;
  while (have < 64) {
    // A reply may come in pieces; each read continues where the last one ended until 64 bytes are
    // in.
    const int got = handle->BulkRead(buffer + have, 64 - have, Ms(400));
    if (got > 0) have += got;
    if (have < 64 && Over(start, 5000)) return 64;
  }
  return 1;
}

int UsbSendData(UsbLoaderJob_S& job, const uint8_t* data, int size, bool secondStage, uint32_t* packets) {
  *packets = 0;
  // Rounds up to whole packets: 100 bytes give 155 / 56 = 2, the second carrying 44 bytes and 12
  // zeros. A size of 0 sends nothing and succeeds.
  const int count = (size + 55) / 56;
  for (int i = 0; i < count; ++i) {
    uint32_t parameters[14] = {};
    uint8_t chunk[56] = {};
    std::memcpy(chunk, data + 56 * i, size_t(std::min(56, size - 56 * i)));
    for (int w = 0; w < 14; ++w) parameters[w] = Word(chunk, w);
    if (UsbWritePacket(job.handle, 0x209, parameters) != 1) return secondStage ? 52 : 51;
    ++*packets;
    if (secondStage && i == 0) UsbPause(500);
  }
  return 1;
}

int UsbDownloadLoader(UsbLoaderJob_S& job) {
  CMemFile& image = *job.firstImage;
  const std::vector<uint8_t> buffer = ReadAt(image, 0, uint32_t(image.GetLength()));
  int code = SetAddress(job.handle, kUsbLoaderAddress);
  if (code != 1) return code;
  uint32_t packets = 0;
  code = UsbSendData(job, buffer.data(), int(buffer.size()), false, &packets);
  if (code != 1) return code;
  // The reply must repeat the number of packets sent, which shows that none was lost.
  code = Exchange(job.handle, 0x309, 53, 0x301, packets, 66, 83, 84);
  if (code != 1) return code;
  const uint32_t none[14] = {};
  if (UsbWritePacket(job.handle, 0x509, none) != 1) return 54;
  // The handle is dropped before the wait because the restarted device appears as a new one, and
  // reopening has to search for it again.
  job.handle->CloseDevice();
  job.handle = nullptr;
  UsbPause(1500);
  job.handle = OpenUsbLoaderDevice(job.device);
  if (!job.handle) return 33;
  code = Exchange(job.handle, 0x409, 55, 0x401, 0xFFFFFFFBu, 67, 85, 86);
  if (code != 1) return code;
  // The worker tests this state, not the return value, to decide whether to send the second stage.
  job.state = 4;
  return 18;
}

// The image starts with a 1024-byte directory: a count word, then 32-byte entries whose first
// three words are address, size and offset.
bool CheckUsbSectionImage(CMemFile& image) {
  const uint64_t length = image.GetLength();
  if (length < 1024) return false;
  const std::vector<uint8_t> directory = ReadAt(image, 0, 1024);
  const uint32_t count = Word(directory.data(), 0);
  if (count > uint32_t(kUsbMaxSections)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = directory.data() + 4 + 32 * i;
    const uint64_t size = Word(entry, 1), offset = Word(entry, 2);
    // Testing the offset first keeps the subtraction from wrapping. With a length of 2048 and an
    // offset of 2000, a size of 100 exceeds the 48 bytes left and is refused.
    if (offset > length || size > length - offset) return false;
  }
  return true;
}

int UsbDownloadSections(UsbLoaderJob_S& job) {
  CMemFile& image = *job.secondImage;
  const std::vector<uint8_t> directory = ReadAt(image, 0, 1024);
  const uint32_t count = std::min<uint32_t>(Word(directory.data(), 0), kUsbMaxSections);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = directory.data() + 4 + 32 * i;
    const uint32_t address = Word(entry, 0), size = Word(entry, 1), offset = Word(entry, 2);
    const std::vector<uint8_t> section = ReadAt(image, offset, size);
    int code = SetAddress(job.handle, address);
    if (code != 1) return code;
    uint32_t packets = 0;
    code = UsbSendData(job, section.data(), int(section.size()), true, &packets);
    if (code != 1) return code;
    code = Exchange(job.handle, 0x309, 53, 0x301, packets, 66, 83, 84);
    if (code != 1) return code;
  }
  job.handle->CloseDevice();
  job.handle = nullptr;
  return 19;
}

void UsbLoaderJob_S::WorkerBody() {
  state = 2;
  UsbDownloadLoader(*this);
  bool ok = false;
  if (state == 4) ok = UsbDownloadSections(*this) == 19;  // done only when the second stage completed
  if (handle) {
    handle->CloseDevice();
    handle = nullptr;
  }
  // The outcome is stored before finished is set, so whoever sees the job finished also finds its
  // result.
  if (ok) done.store(1, std::memory_order_release);
  else failed.store(1, std::memory_order_release);
  std::lock_guard<std::mutex> hold(lock);
  finished = true;
  ended.notify_all();
}

bool UsbLoaderJob_S::Run(CMemFile* first, CMemFile* second, GPSProgress_S* progressRecord,
                         UsbLoaderTransport& transport) {
  firstImage = first;
  secondImage = second;
  progress = progressRecord;
  // Checked before the device is touched, so a bad second image cannot leave it with only the
  // first stage loaded.
  if (!CheckUsbSectionImage(*second)) return false;
  device = FindUsbLoaderDevice(transport);
  if (!device) return false;
  handle = OpenUsbLoaderDevice(device);
  if (!handle) return false;
  done.store(0);
  failed.store(0);
  finished = false;
  worker = std::thread(&UsbLoaderJob_S::WorkerBody, this);
  int i = 0;
  {
    std::unique_lock<std::mutex> hold(lock);
    while (!finished) {
      ++i;
      // Runs on the caller's thread with the lock held, so the worker cannot report its end until
      // this call returns.
      if (progress) progress->SetRange(i, 100);
      // The predicate is tested under the lock, so an end signalled before the wait begins is not
      // missed. Each time-out moves the progress on by one step.
      ended.wait_for(hold, std::chrono::milliseconds(Ms(5000)), [this] { return finished; });
    }
  }
  worker.join();
  return done.load(std::memory_order_acquire) != 0;
}

// Returns 0 for success and 1 for any failure; the detailed step codes are not passed on.
int RunUsbLoaderJob(CMemFile& first, CMemFile& second, GPSProgress_S* progress, UsbLoaderTransport& transport) {
  UsbLoaderJob_S job;
  return job.Run(&first, &second, progress, transport) ? 0 : 1;
}

int RunUsbLoaderJob(CMemFile& first, CMemFile& second, GPSProgress_S* progress) {
  std::unique_ptr<UsbLoaderTransport> transport = MakeLibusbTransport();
  return RunUsbLoaderJob(first, second, progress, *transport);
}

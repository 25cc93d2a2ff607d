#pragma once
// The USB loader device as the job sees it through its transport: 64-byte packets of 16 little-endian
// words, each checked against its own sum; 0x109 sets the address, 0x209 stores 56 bytes there, 0x609,
// 0x309 and 0x409 answer, 0x509 restarts the device (it is gone until opened again). A pty cannot carry
// USB, so this is the one device that a fake, not a simulator on a line, stands in for.
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "app/prod/win32/running/device/UsbLoader.h"

namespace vzsim {

struct UsbLoaderFaults {
  bool absent = false;             // the device is not on the bus
  bool wrongAddressWord = false;   // 0x601 answers the address plus one
  bool noReturn = false;           // the device does not come back after the restart
  bool failSectionData = false;    // data packets after the restart are not taken
  bool splitReplies = false;       // replies come in two reads
};

class FakeUsbLoaderDevice : public UsbLoaderTransport {
 public:
  bool FindDevice() override;
  bool OpenDevice() override;
  void CloseDevice() override;
  int BulkWrite(const uint8_t* data, int size, int timeoutMs) override;
  int BulkRead(uint8_t* data, int size, int timeoutMs) override;

  void SetFaults(const UsbLoaderFaults& faults);
  // What the device holds, by start address, as the data packets filled it.
  std::map<uint32_t, std::vector<uint8_t>> Memory() const;
  // Every packet received, raw.
  std::vector<std::vector<uint8_t>> Packets() const;
  int BadSums() const;
  int Restarts() const;
  bool HandleOpen() const;

 private:
  void Answer(uint32_t code, uint32_t value);

  mutable std::mutex m_lock;
  UsbLoaderFaults m_faults;
  bool m_open = false;
  bool m_gone = false;  // restarted and not yet opened again
  int m_restarts = 0;
  uint32_t m_address = 0;
  uint32_t m_offset = 0;
  uint32_t m_dataPackets = 0;
  std::map<uint32_t, std::vector<uint8_t>> m_memory;
  std::vector<std::vector<uint8_t>> m_packets;
  std::vector<uint8_t> m_reply;
  int m_badSums = 0;
};

}  // namespace vzsim

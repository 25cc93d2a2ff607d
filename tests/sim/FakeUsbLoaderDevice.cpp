/*
 * Plays the loader device in memory, with no bus underneath. BulkWrite checks and carries out one
 * packet, and a request that has an answer leaves it in m_reply, from which BulkRead then drains
 * it. A restart packet closes the handle and marks the device gone, so transfers fail until
 * OpenDevice succeeds again. The public methods take m_lock, so a test can change faults or
 * inspect results while a transfer loop runs.
 */
#include "tests/sim/FakeUsbLoaderDevice.h"

#include <chrono>
#include <thread>

namespace vzsim {

namespace {

uint32_t Word(const uint8_t* p, int index) {
  p += 4 * index;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

bool FakeUsbLoaderDevice::FindDevice() {
  std::lock_guard hold(m_lock);
  if (m_faults.absent) return false;
  return !(m_gone && m_faults.noReturn);
}

bool FakeUsbLoaderDevice::OpenDevice() {
  std::lock_guard hold(m_lock);
  if (m_faults.absent || (m_gone && m_faults.noReturn)) return false;
  m_open = true;
  m_gone = false;
  return true;
}

void FakeUsbLoaderDevice::CloseDevice() {
  std::lock_guard hold(m_lock);
  m_open = false;
}

// Called with the lock held. The new reply replaces unread bytes of an earlier one.
void FakeUsbLoaderDevice::Answer(uint32_t code, uint32_t value) {
  m_reply.assign(64, 0);
  for (int b = 0; b < 4; ++b) {
    m_reply[size_t(b)] = uint8_t(code >> (8 * b));
    m_reply[size_t(4 + b)] = uint8_t(value >> (8 * b));
  }
}

int FakeUsbLoaderDevice::BulkWrite(const uint8_t* data, int size, int) {
  std::lock_guard hold(m_lock);
  if (!m_open || m_gone) return -1;
  if (size != 64) return -1;
  m_packets.emplace_back(data, data + size);
  uint32_t sum = 0;
  for (int i = 0; i < 15; ++i) sum += Word(data, i);
  if (sum != Word(data, 15)) {
    ++m_badSums;
    return 64;  // taken and ignored
  }
  switch (Word(data, 0)) {
    case 0x109:
      m_address = Word(data, 1);
      m_offset = 0;
      m_dataPackets = 0;
      break;
    case 0x609:
      Answer(0x601, m_address + (m_faults.wrongAddressWord ? 1 : 0));
      break;
    case 0x209: {
      // Returns before anything is stored, so Memory() keeps only what arrived before the restart.
      if (m_restarts > 0 && m_faults.failSectionData) return 0;  // never completes
      // m_address stays at the start of the area while packets append: two packets after address
      // 0x1000 give one 112-byte entry under 0x1000.
      std::vector<uint8_t>& area = m_memory[m_address];
      area.insert(area.end(), data + 4, data + 60);
      m_offset += 56;
      ++m_dataPackets;
      break;
    }
    case 0x309:
      Answer(0x301, m_dataPackets);
      break;
    case 0x509:
      ++m_restarts;
      m_gone = true;
      m_open = false;
      break;
    case 0x409:
      Answer(0x401, 0xFFFFFFFBu);
      break;
    default:
      break;
  }
  return 64;
}

int FakeUsbLoaderDevice::BulkRead(uint8_t* data, int size, int) {
  std::unique_lock hold(m_lock);
  if (!m_open || m_gone) return -1;
  if (m_reply.empty()) {
    // Unlocked before the sleep so that other threads can use the device meanwhile.
    hold.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a time-out with nothing moved
    return 0;
  }
  int n = std::min(size, int(m_reply.size()));
  // The limit holds for each read, so a 64-byte reply read with a large buffer arrives as 20, 20,
  // 20 and 4 bytes.
  if (m_faults.splitReplies && n > 20) n = 20;
  std::copy(m_reply.begin(), m_reply.begin() + n, data);
  m_reply.erase(m_reply.begin(), m_reply.begin() + n);
  return n;
}

void FakeUsbLoaderDevice::SetFaults(const UsbLoaderFaults& faults) {
  std::lock_guard hold(m_lock);
  m_faults = faults;
}
std::map<uint32_t, std::vector<uint8_t>> FakeUsbLoaderDevice::Memory() const {
  std::lock_guard hold(m_lock);
  return m_memory;
}
std::vector<std::vector<uint8_t>> FakeUsbLoaderDevice::Packets() const {
  std::lock_guard hold(m_lock);
  return m_packets;
}
int FakeUsbLoaderDevice::BadSums() const {
  std::lock_guard hold(m_lock);
  return m_badSums;
}
int FakeUsbLoaderDevice::Restarts() const {
  std::lock_guard hold(m_lock);
  return m_restarts;
}
bool FakeUsbLoaderDevice::HandleOpen() const {
  std::lock_guard hold(m_lock);
  return m_open;
}

}  // namespace vzsim

#pragma once
// What every simulated device on a pseudo-terminal shares: the terminal and its entry in the port table,
// the thread that reads what the program sends, a line paced at its baud rate, unplugging, and a record
// of the commands received. A device says how it reads bytes (TakeBytes) and writes through WriteOut.
// Derived classes call Start() at the end of their constructor and Stop() first in their destructor, so
// the reading thread never sees a half-built or half-destroyed device.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vzsim {

using Bytes = std::vector<uint8_t>;

class PtySimulator {
 public:
  PtySimulator();
  virtual ~PtySimulator();
  PtySimulator(const PtySimulator&) = delete;
  PtySimulator& operator=(const PtySimulator&) = delete;

  // Enters the simulator's terminal into the port table; returns its port number (0: the next free).
  // The serial number is the USB device's (empty: it has none).
  int RegisterPort(uint16_t vendorId, uint16_t productId, int number = 0, const std::string& driver = "",
                   const std::string& product = "", const std::string& serial = "");
  const std::string& DevicePath() const { return m_devicePath; }
  int PortNumber() const { return m_portNumber; }

  // Closes the device's side, as pulling the cable does; the device's thread closes it soon after.
  void Unplug();
  // Returns once the device's side is closed (not from the device's own thread): the caller's next step
  // meets a device already gone.
  void AwaitUnplugged() const;
  bool Unplugged() const { return m_unplugged.load(std::memory_order_acquire); }

  // Every command received, in order.
  std::vector<Bytes> Commands() const;
  // The bytes that crossed the line so far, each way: what a transfer really cost on the wire, whatever
  // the program was meant to send.
  uint64_t BytesReceived() const { return m_bytesIn.load(std::memory_order_relaxed); }
  uint64_t BytesSent() const { return m_bytesOut.load(std::memory_order_relaxed); }
  // How far the paced replies so far ended behind their own schedule, in seconds: the device's own
  // slowness (its thread woke late), never a wait for the program. See WriteOut.
  double DeviceLateSeconds() const { return double(m_lateNs.load(std::memory_order_relaxed)) / 1e9; }

 protected:
  void Start();
  void Stop();

  // Called on the reading thread with every chunk the program wrote.
  virtual void TakeBytes(const uint8_t* bytes, size_t count) = 0;
  // Called on the reading thread about every 20 ms, for devices that talk unasked.
  virtual void OnIdle() {}

  void RecordCommand(const Bytes& command);
  // Writes to the program; paced, one byte at a time at the line's baud rate.
  void WriteOut(const Bytes& bytes, bool paced);
  // A command of this many bytes took its wire time to arrive: a paced reply starts after it.
  void CountArrival(size_t byteCount);
  // Start, 8 data and stop bits at the line's baud rate.
  std::chrono::nanoseconds ByteTime() const;

 private:
  void Run();
  void CloseDeviceSide();
  bool WriteAll(const uint8_t* bytes, size_t count);
  void CountLateness(std::chrono::steady_clock::duration late);

  int m_master = -1;
  int m_slaveKeep = -1;  // keeps the terminal alive while no client has it open
  int m_stopFd = -1;
  std::string m_devicePath;
  int m_portNumber = 0;
  std::thread m_thread;
  std::atomic<bool> m_unplugged{false};
  std::atomic<bool> m_running{false};  // the reading thread runs: the device is plugged in
  std::atomic<uint64_t> m_bytesIn{0};
  std::atomic<uint64_t> m_bytesOut{0};
  std::atomic<int64_t> m_lateNs{0};
  std::chrono::steady_clock::time_point m_lineDue;  // when the paced line is free (the reading thread only)

  mutable std::mutex m_recordLock;
  std::vector<Bytes> m_commands;
};

}  // namespace vzsim

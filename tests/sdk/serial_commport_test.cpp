#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/serial_ports.h"
#include "sdk/CommPort.h"
#include "tests/support/wait_for.h"

namespace {

// A pseudo-terminal entered into the port table; the test plays the device on its master side.
struct Pty {
  int master = -1;
  int keep = -1;
  int number = 0;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    std::string path = ptsname(master);
    keep = open(path.c_str(), O_RDWR | O_NOCTTY);
    SerialPortInfo info;
    info.device = path;
    number = AddSerialPortEntry(info);
  }
  ~Pty() {
    RemoveSerialPortEntry(number);
    if (keep >= 0) close(keep);
    if (master >= 0) close(master);
  }
  void Send(std::initializer_list<BYTE> bytes) {
    std::vector<BYTE> v(bytes);
    ASSERT_EQ(write(master, v.data(), v.size()), ssize_t(v.size()));
  }
  // Waits until `count` bytes wait to be read on the port's side: the kernel hands what the device
  // wrote over in a worker of its own, which a loaded machine may run late.
  void AwaitQueued(int count) {
    EXPECT_TRUE(vztest::WaitFor([&] {
      int queued = 0;
      return ioctl(keep, FIONREAD, &queued) == 0 && queued >= count;
    }));
  }
};

DCB Settings() {
  DCB dcb;
  dcb.BaudRate = CBR_115200;
  return dcb;
}

TEST(SerialCommPort, OpenAndCloseRules) {
  Pty pty;
  CCommPort port;
  EXPECT_FALSE(port.Open(0, Settings()));
  EXPECT_FALSE(port.Open(-3, Settings()));
  EXPECT_FALSE(port.Open(999, Settings()));  // no such port
  EXPECT_TRUE(port.Open(pty.number, Settings()));
  EXPECT_FALSE(port.Open(pty.number, Settings()));  // already open
  CCommPort other;
  EXPECT_FALSE(other.Open(pty.number, Settings()));  // exclusive
  termios tio{};
  ASSERT_EQ(tcgetattr(pty.keep, &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), speed_t(B115200));
  EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_TRUE(port.Close());
  EXPECT_FALSE(port.Close());
  EXPECT_TRUE(other.Open(pty.number, Settings()));
}

TEST(SerialCommPort, WriteRulesAndStalledDevice) {
  Pty pty;
  CCommPort port;
  DWORD written = 99;
  BYTE data[4] = {1, 2, 3, 4};
  EXPECT_FALSE(port.WriteWithTimeout(data, 4, &written, 100));  // closed
  ASSERT_TRUE(port.Open(pty.number, Settings()));
  EXPECT_FALSE(port.WriteWithTimeout(data, 0, &written, 100));
  EXPECT_EQ(written, 0u);
  EXPECT_FALSE(port.WriteWithTimeout(nullptr, 4, &written, 100));
  EXPECT_TRUE(port.WriteWithTimeout(data, 4, &written, 100));
  EXPECT_EQ(written, 4u);
  BYTE got[4] = {};
  ASSERT_EQ(read(pty.master, got, 4), 4);
  EXPECT_EQ(got[3], 4);
  // Nobody reads the device side: the queue fills and the write gives up after its time-out.
  std::vector<BYTE> lots(1 << 20, 0x55);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(port.WriteWithTimeout(lots.data(), DWORD(lots.size()), &written, 200));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
  EXPECT_LT(written, lots.size());
  EXPECT_EQ(port.GetBytesWritten(), written);
}

TEST(SerialCommPort, ReadExactReportsWhatArrived) {
  Pty pty;
  CCommPort port;
  ASSERT_TRUE(port.Open(pty.number, Settings()));
  pty.Send({1, 2, 3, 4});
  pty.AwaitQueued(4);
  BYTE buffer[10] = {};
  DWORD received = 0;
  EXPECT_FALSE(port.ReadExact(buffer, 10, &received, 150));
  EXPECT_EQ(received, 4u);
  EXPECT_EQ(buffer[3], 4);
  // The first byte is there before the late ones are sent, whatever a loaded machine's pauses.
  pty.Send({7});
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pty.Send({5, 6});
  });
  // Ends as the late bytes arrive; the bound only outlasts a loaded machine's pause of their thread.
  EXPECT_TRUE(port.ReadExact(buffer, 3, &received, DWORD(vztest::kPatience.count())));
  late.join();
  EXPECT_EQ(received, 3u);
  EXPECT_EQ(buffer[0], 7);
  EXPECT_EQ(buffer[2], 6);
}

TEST(SerialCommPort, BurstEndsOnSilenceStopOrLoss) {
  Pty pty;
  CCommPort port;
  ASSERT_TRUE(port.Open(pty.number, Settings()));
  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  BYTE buffer[200];
  // Two writes 2 ms apart form one burst; a pause longer than the silence starts another. The last
  // byte waits until the reads have given back the bytes before it, so that only silence can have
  // ended them, however late a loaded machine lets the reading thread run.
  std::atomic<size_t> taken{0};
  std::thread device([&] {
    pty.Send({1, 2, 3});
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    pty.Send({4});
    vztest::WaitFor([&] { return taken.load() >= 4; });
    pty.Send({5});
  });
  std::vector<std::vector<BYTE>> bursts;
  for (size_t total = 0; total < 5;) {
    ASSERT_EQ(port.StartRead(buffer, sizeof buffer, stop[0]), CCommPort::ReadEnd::Data);
    bursts.emplace_back(buffer, buffer + port.GetBytesRead());
    total += bursts.back().size();
    taken.store(total);
  }
  EXPECT_GE(bursts.front().size(), 3u);
  EXPECT_EQ(bursts.back(), std::vector<BYTE>{5});
  device.join();
  ASSERT_EQ(write(stop[1], "x", 1), 1);
  EXPECT_EQ(port.StartRead(buffer, sizeof buffer, stop[0]), CCommPort::ReadEnd::Stopped);
  close(stop[1]);
  close(stop[0]);
  int idle[2];
  ASSERT_EQ(pipe(idle), 0);
  close(pty.master);  // the device goes away
  close(pty.keep);
  pty.master = pty.keep = -1;
  EXPECT_EQ(port.StartRead(buffer, sizeof buffer, idle[0]), CCommPort::ReadEnd::Lost);
  close(idle[0]);
  close(idle[1]);
}

TEST(SerialCommPort, CloseWakesAWaitingBurst) {
  Pty pty;
  CCommPort port;
  ASSERT_TRUE(port.Open(pty.number, Settings()));
  int idle[2];
  ASSERT_EQ(pipe(idle), 0);
  BYTE buffer[16];
  CCommPort::ReadEnd end = CCommPort::ReadEnd::Data;
  std::atomic<bool> started{false};
  std::thread reader([&] {
    started.store(true, std::memory_order_release);
    end = port.StartRead(buffer, sizeof buffer, idle[0]);
  });
  while (!started.load(std::memory_order_acquire)) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_TRUE(port.Close());
  reader.join();  // the point: the waiting read ends instead of hanging
  // Stopped when the read was already waiting; Lost when a loaded machine let Close come first.
  EXPECT_NE(end, CCommPort::ReadEnd::Data);
  close(idle[0]);
  close(idle[1]);
}

}  // namespace

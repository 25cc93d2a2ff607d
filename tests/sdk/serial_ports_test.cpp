#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>

#include "platform/serial_ports.h"
#include "platform/serial_ports_line.h"
#include "tests/support/test_env.h"
#include "tests/support/wait_for.h"

namespace {
namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text << "\n";
}

// A sysfs tree: tty entries whose device links lead into USB devices (or not).
struct FakeSysfs {
  fs::path root = vztest::MakeTempDir("sys");
  void AddTty(const std::string& name, const std::string& usbDevice, const std::string& vid,
              const std::string& pid, const std::string& driver, const std::string& product) {
    fs::path device = usbDevice.empty() ? root / "devices/platform/serial8250" / name
                                        : root / "devices/usb1" / usbDevice / (usbDevice + ":1.0") / name;
    fs::create_directories(device);
    if (!usbDevice.empty()) {
      fs::path usb = root / "devices/usb1" / usbDevice;
      Write(usb / "idVendor", vid);
      Write(usb / "idProduct", pid);
      Write(usb / "product", product);
    }
    fs::create_directories(root / "bus/drivers" / driver);
    fs::create_directory_symlink(root / "bus/drivers" / driver, device / "driver");
    fs::create_directories(root / "class/tty" / name);
    fs::create_directory_symlink(device, root / "class/tty" / name / "device");
  }
};

TEST(SerialPorts, SysfsScanListsUsbTtysOnly) {
  FakeSysfs sys;
  sys.AddTty("ttyUSB2", "1-1", "10c4", "ea60", "cp210x", "CP2102 USB to UART Bridge");
  sys.AddTty("ttyACM0", "1-2", "04fc", "0201", "cdc_acm", "Watch");
  Write(sys.root / "devices/usb1/1-2/serial", "VZ0042");  // the watch's identity
  sys.AddTty("ttyS0", "", "", "", "serial8250", "");
  sys.AddTty("ttyAMA0", "", "", "", "uart-pl011", "");
  SetSerialSysfsRoot(sys.root.string());
  std::vector<SerialPortInfo> ports = ListSerialPorts();
  SetSerialSysfsRoot("");
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].number, 3);  // ttyUSB2
  EXPECT_EQ(ports[0].device, "/dev/ttyUSB2");
  EXPECT_EQ(ports[0].vendorId, 0x10C4);
  EXPECT_EQ(ports[0].productId, 0xEA60);
  EXPECT_EQ(ports[0].driver, "cp210x");
  EXPECT_EQ(ports[0].product, "CP2102 USB to UART Bridge");
  EXPECT_EQ(ports[0].serial, "");
  EXPECT_EQ(ports[1].number, 33);  // ttyACM0
  EXPECT_EQ(ports[1].vendorId, 0x04FC);
  EXPECT_EQ(ports[1].productId, 0x0201);
  EXPECT_EQ(ports[1].serial, "VZ0042");
}

TEST(SerialPorts, AddedEntriesTakeFreeNumbers) {
  SetSerialSysfsRoot(vztest::MakeTempDir("nosys").string());
  SerialPortInfo entry;
  entry.device = "/dev/null";
  int first = AddSerialPortEntry(entry);
  int second = AddSerialPortEntry(entry);
  EXPECT_EQ(first, 100);
  EXPECT_EQ(second, 101);
  entry.number = 7;
  EXPECT_EQ(AddSerialPortEntry(entry), 7);
  EXPECT_EQ(AddSerialPortEntry(entry), 0);  // taken
  SerialPortInfo found;
  ASSERT_TRUE(FindSerialPort(7, &found));
  EXPECT_EQ(found.device, "/dev/null");
  RemoveSerialPortEntry(7);
  EXPECT_FALSE(FindSerialPort(7, &found));
  EXPECT_EQ(SerialPortName(12), u"COM12");
}

// A pseudo-terminal in the port table whose device side stays open, as a simulator keeps it: the
// terminal then outlives every close of the program's own descriptor.
struct HeldPty {
  int master = -1, keep = -1, number = 0;
  std::string path;
  HeldPty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master);
    unlockpt(master);
    path = ptsname(master);
    keep = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    SerialPortInfo info;
    info.device = path;
    number = AddSerialPortEntry(info);
  }
  ~HeldPty() {
    RemoveSerialPortEntry(number);
    close(keep);
    close(master);
  }
};

// Reads `count` bytes from a non-blocking descriptor, waiting for them as long as a loaded machine may
// hold them up; the errno of a failed read (never EAGAIN) ends it early.
std::string ReadSome(int fd, size_t count) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + vztest::kPatience;
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buffer[64];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, size_t(n));
    else if (n < 0 && errno != EAGAIN) return got + "<read failed: " + std::strerror(errno) + ">";
  }
  return got;
}

TEST(SerialPorts, OneProcessHoldsAPortOnceAndItsCloseLetsTheNextOpenIn) {
  HeldPty pty;
  DCB dcb;
  int holder = OpenSerialLine(pty.number, dcb);
  ASSERT_GE(holder, 0) << SerialOpenFailureText(LastSerialOpenFailure());
  auto reading = std::async(std::launch::async, [&] { return ReadSome(holder, 6); });

  // A second open in the same process fails at once with a reason naming the port, as root too, and
  // the holder's read goes on undisturbed.
  EXPECT_EQ(OpenSerialLine(pty.number, dcb), -1);
  SerialOpenFailure failure = LastSerialOpenFailure();
  EXPECT_EQ(failure.error, SerialOpenError::kOpenHere);
  EXPECT_EQ(SerialOpenFailureText(failure),
            "COM" + std::to_string(pty.number) + " (" + pty.path + ") is already open in this program");
  ASSERT_EQ(write(pty.master, "abcdef", 6), 6);
  EXPECT_EQ(reading.get(), "abcdef");

  // Another program is kept out while the port is held: by the exclusive mode as a user, by the lock
  // as root.
  int other = open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (other >= 0) {
    EXPECT_EQ(geteuid(), 0u) << "only root passes the exclusive mode";
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
  } else {
    EXPECT_EQ(errno, EBUSY);
  }

  // Closed through the table, the port opens again in this process although the device side stayed
  // open (a plain close would leave the exclusive mode set, and a user's next open would get EBUSY).
  CloseSerialLine(holder);
  int again = OpenSerialLine(pty.number, dcb);
  EXPECT_GE(again, 0) << SerialOpenFailureText(LastSerialOpenFailure());
  EXPECT_EQ(LastSerialOpenFailure().error, SerialOpenError::kNone);
  ASSERT_EQ(write(pty.master, "xy", 2), 2);
  EXPECT_EQ(ReadSome(again, 2), "xy");
  CloseSerialLine(again);
}

TEST(SerialPorts, AUserOutsideThePortsGroupIsToldWhichGroupMayOpenIt) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores the device's mode; this runs as an ordinary user";
  HeldPty pty;
  ASSERT_EQ(chmod(pty.path.c_str(), 0060), 0);  // the group alone may open it, as a real port's dialout
  struct stat st {};
  ASSERT_EQ(stat(pty.path.c_str(), &st), 0);
  DCB dcb;
  EXPECT_EQ(OpenSerialLine(pty.number, dcb), -1);
  SerialOpenFailure failure = LastSerialOpenFailure();
  EXPECT_EQ(failure.error, SerialOpenError::kAccessDenied);
  EXPECT_EQ(failure.errnoValue, EACCES);
  EXPECT_FALSE(failure.group.empty());
  const std::string text = SerialOpenFailureText(failure);
  EXPECT_NE(text.find("COM" + std::to_string(pty.number) + " (" + pty.path + "): permission denied"), std::string::npos)
      << text;
  EXPECT_NE(text.find("group '" + failure.group + "' may open it"), std::string::npos) << text;
}

TEST(SerialPorts, OpenRefusesUnknownPortsAndBadSettings) {
  SetSerialSysfsRoot(vztest::MakeTempDir("nosys").string());
  DCB dcb;
  EXPECT_EQ(OpenSerialLine(0, dcb), -1);
  EXPECT_EQ(OpenSerialLine(55, dcb), -1);
  COMMCONFIG config;
  EXPECT_FALSE(GetDefaultCommConfig(55, &config));
  EXPECT_EQ(config.dcb.BaudRate, CBR_9600);
}

}  // namespace

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/serial_ports.h"
#include "platform/serial_ports_line.h"
#include "tests/support/test_env.h"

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

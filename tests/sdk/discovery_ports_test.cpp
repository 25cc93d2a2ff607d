/*
 * Checks how ports that may hold a watch are found and how one is picked from a list. Each
 * discovery case starts with no ports, registers entries by vendor, product and driver, and
 * compares the names and numbers that come back. The choice is tested apart, on a plain list of
 * names.
 */
#include <gtest/gtest.h>

#include "platform/serial_ports.h"
#include "sdk/PortDiscovery.h"
#include "tests/support/test_env.h"

namespace {

using namespace vellix;
using Names = std::vector<std::u16string>;

struct Discovery : ::testing::Test {
  std::vector<int> added;
  // An empty folder as sysfs root keeps this machine's real ports out, so only entries made by Add
  // can be found.
  void SetUp() override { SetSerialSysfsRoot(vztest::MakeTempDir("nosys").string()); }
  void TearDown() override {
    for (int n : added) RemoveSerialPortEntry(n);
  }
  void Add(int number, WORD vid, WORD pid, const std::string& driver = "") {
    SerialPortInfo info;
    info.number = number;
    info.device = "/dev/null";
    info.vendorId = vid;
    info.productId = pid;
    info.driver = driver;
    // The returned number is kept because TearDown needs it to remove the entry; one left behind
    // would show up in the next test.
    added.push_back(AddSerialPortEntry(info));
  }
};

TEST_F(Discovery, CandidatesAreBridgesAndCp210xSortedAsText) {
  EXPECT_EQ(FindWatchPort(), 0);
  EXPECT_TRUE(EnumerateWatchPorts().empty());
  Add(3, 0x10C4, 0xEA60, "cp210x");
  Add(10, 0x04FC, 0x0201);
  Add(4, 0x0403, 0x6001, "ftdi_sio");  // another bridge: not a candidate
  Add(12, 0, 0, "cp210x");              // known by its driver only
  // Text order, not numeric: "COM10" and "COM12" come before "COM3" because '1' sorts before '3'.
  EXPECT_EQ(EnumerateWatchPorts(), (Names{u"COM10", u"COM12", u"COM3"}));
  // Naming port 3 puts COM3 first; COM10, which led before, is now last.
  EXPECT_EQ(EnumerateWatchPorts(3), (Names{u"COM3", u"COM12", u"COM10"}));
  EXPECT_EQ(FindUsbBridgePort(), 10);
  EXPECT_EQ(FindCp210xPort(), 3);
  EXPECT_EQ(FindWatchPort(), 10);
  SerialConnector connector;
  EXPECT_TRUE(connector.FindWatchPort());
  EXPECT_EQ(connector.ListWatchPorts().size(), 3u);
}

TEST_F(Discovery, ChoosePortAndItsErrors) {
  const Names names = {u"COM10", u"COM3", u"LPT1", u"COM 7x"};
  EXPECT_EQ(ChoosePort({}, 0), 0);
  EXPECT_EQ(ChoosePort(names, -1), -1);
  // Four names make 0 to 3 the valid indices, so 4 is the first past the end and gives -2, while a
  // negative index gives -1. An empty list gives 0 even for index 0.
  EXPECT_EQ(ChoosePort(names, 4), -2);
  EXPECT_EQ(ChoosePort(names, 0), 10);
  EXPECT_EQ(ChoosePort(names, 1), 3);
  // A name without the COM prefix yields 0, the same value as no port.
  EXPECT_EQ(ChoosePort(names, 2), 0);
  // The blank before the digits and the letter after them are both skipped: "COM 7x" gives 7.
  EXPECT_EQ(ChoosePort(names, 3), 7);
}

}  // namespace

// The serial port over the port table, on pseudo-terminals entered into the table.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/prod/win32/running/device/SerialPort.h"
#include "platform/serial_ports.h"
#include "tests/sim/LoggerSimulator.h"
#include "tests/support/wait_for.h"

namespace {

// Gives the error code a call throws, or 0 if it throws nothing. The exception arrives as a
// pointer and is released with Delete, so the code is read out first.
DWORD CodeOf(const std::function<void()>& call) {
  try {
    call();
  } catch (CSerialException* e) {
    DWORD code = e->m_dwError;
    e->Delete();
    return code;
  }
  return 0;
}

}  // namespace

// Opening a port that is not in the table is silent: callers must ask IsOpen. Close on the closed
// port is harmless, but a query on it throws.
TEST(SerialPort, UnknownPortStaysClosedWithoutThrow) {
  CSerialPort port;
  EXPECT_NO_THROW(port.Open(250, 115200));
  EXPECT_FALSE(port.IsOpen());
  port.Close();
  EXPECT_EQ(CodeOf([&] { port.GetInQueueCount(); }), DWORD(ERROR_INVALID_HANDLE));
}

TEST(SerialPort, OutOfRangeChoicesKeepTheLineSettings) {
  vzsim::LoggerSimulator sim;
  int number = sim.RegisterPort("Test Port");
  CSerialPort port;
  port.Open(number, 38400, ParityNone, 8, StopBits1, FlowXonXoff);
  ASSERT_TRUE(port.IsOpen());
  DCB dcb;
  port.GetCommState(&dcb);
  EXPECT_TRUE(dcb.fOutX && dcb.fInX);
  EXPECT_EQ(dcb.XonChar, 0x11);
  EXPECT_EQ(dcb.XoffChar, 0x13);
  EXPECT_EQ(dcb.XonLim, 100);
  EXPECT_EQ(dcb.XoffLim, 100);
  // Marks the line by hand, so that the next Open can show it starts from fresh settings and not
  // from what the port was left with.
  dcb.fDsrSensitivity = true;
  port.SetCommState(&dcb);

  // Opens the port again without a Close between. Parity, stop bits and flow control are outside
  // the known choices and are passed over, while the baud rate and the 7 data bits still take
  // effect.
  port.Open(number, 57600, SerialParity(7), 7, SerialStopBits(5), SerialFlowControl(9));
  ASSERT_TRUE(port.IsOpen());
  port.GetCommState(&dcb);
  EXPECT_EQ(dcb.BaudRate, 57600u);
  EXPECT_EQ(dcb.ByteSize, 7);
  EXPECT_EQ(dcb.Parity, NOPARITY);      // as the fresh line had it
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_FALSE(dcb.fDsrSensitivity);

  port.Open(number, 115200, ParityNone, 8, StopBits1, FlowCtsRts);
  port.GetCommState(&dcb);
  EXPECT_TRUE(dcb.fOutxCtsFlow);
  EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_HANDSHAKE);
  EXPECT_EQ(dcb.XonLim, 2048);  // only the XON/XOFF row sets the limits
}

// The rate is refused only after the port has been opened, so the exception leaves it open and the
// caller still has a port to close.
TEST(SerialPort, RefusedSettingsThrowWithThePortOpen) {
  vzsim::LoggerSimulator sim;
  int number = sim.RegisterPort("Test Port");
  CSerialPort port;
  EXPECT_EQ(CodeOf([&] { port.Open(number, 12345); }), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(CodeOf([&] { CSerialPort::SetDefaultCommConfig(number, nullptr); }), ERROR_CALL_NOT_IMPLEMENTED);
}

// Detach hands the descriptor to the caller: the destructor at the end of the inner block must not
// close it. Attach passes ownership to the second object, whose Close does. F_GETFD serves as the
// probe, as it fails with -1 on a closed descriptor.
TEST(SerialPort, DetachedDescriptorOutlivesTheObject) {
  vzsim::LoggerSimulator sim;
  int number = sim.RegisterPort("Test Port");
  int fd;
  {
    CSerialPort port;
    port.Open(number, 115200);
    ASSERT_TRUE(port.IsOpen());
    fd = port.Detach();
    EXPECT_FALSE(port.IsOpen());
  }
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
  CSerialPort again;
  again.Attach(fd);
  EXPECT_TRUE(again.IsOpen());
  again.Close();
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST(SerialPort, ReadWaitsForItsTimeoutAndCancelWakesIt) {
  vzsim::LoggerSimulator sim;
  int number = sim.RegisterPort("Test Port");
  CSerialPort port;
  port.Open(number, 115200);
  COMMTIMEOUTS t;
  t.ReadTotalTimeoutConstant = 100;
  port.SetCommTimeouts(&t);
  char buffer[8];
  // Nothing has been sent yet, so the read runs into its 100 ms limit and reports 0 bytes without
  // throwing.
  EXPECT_EQ(port.Read(buffer, 8), 0u);
  sim.SendRaw("abc");
  // Bytes cross the pseudo-terminal with some delay, so the test waits until all three are queued
  // before it reads them.
  EXPECT_TRUE(vztest::WaitFor([&] { return port.GetInQueueCount() == 3u; }));
  EXPECT_TRUE(port.WaitForReceivedChar(10));
  EXPECT_EQ(port.Read(buffer, 3), 3u);

  t.ReadTotalTimeoutConstant = 0;  // no limit: only a cancel ends the wait
  port.SetCommTimeouts(&t);
  // The 50 ms give the read below time to block first, so that the cancel meets a wait in
  // progress. A cancelled read also returns 0.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    port.CancelIo();
  });
  EXPECT_EQ(port.Read(buffer, 8), 0u);
  canceller.join();
  CSerialException e(ERROR_SEM_TIMEOUT);
  EXPECT_FALSE(e.GetErrorMessage().empty());
  // Room for four units takes three characters and the terminator: a long message is cut and still
  // counts as success, while a null buffer fails.
  char16_t tiny[4];
  EXPECT_TRUE(e.GetErrorMessage(tiny, 4, nullptr));
  EXPECT_EQ(std::char_traits<char16_t>::length(tiny), 3u);
  EXPECT_FALSE(e.GetErrorMessage(nullptr, 4, nullptr));
}

// Digits only, at least one; the flag decides whether a closing colon is accepted.
TEST(SerialPort, PortNumberText) {
  EXPECT_FALSE(IsPortNumberText(u"", TRUE));
  EXPECT_FALSE(IsPortNumberText(u"1a", TRUE));
  EXPECT_TRUE(IsPortNumberText(u"12", FALSE));
  EXPECT_TRUE(IsPortNumberText(u"3:", TRUE));
  EXPECT_FALSE(IsPortNumberText(u"3:", FALSE));
}

// The search appends to the list it is given and returns how many ports it added, not how many
// matched. Matching is by part of the description, and a null description matches every port.
TEST(SerialPort, FindPortsByDescription) {
  vzsim::LoggerSimulator a, b;
  int first = a.RegisterPort("GPS Receiver CP210x USB to UART Bridge Controller", 201);
  int second = b.RegisterPort("Other Device", 202);
  std::vector<UINT> ports;
  EXPECT_EQ(FindPortsByDescription(u"CP210x USB to UART Bridge", ports), 1);
  EXPECT_EQ(ports, std::vector<UINT>{UINT(first)});
  EXPECT_EQ(FindPortsByDescription(u"cp210x usb to uart bridge", ports), 0);  // letter case counts
  EXPECT_EQ(FindPortsByDescription(u"CP210x", ports), 0);  // already listed: neither added nor counted
  std::vector<UINT> all;
  int n = FindPortsByDescription(nullptr, all);
  // At least two, as the machine may have ports of its own besides the simulated ones.
  EXPECT_GE(n, 2);
  EXPECT_NE(std::find(all.begin(), all.end(), UINT(second)), all.end());
  std::vector<UINT> none;
  EXPECT_EQ(FindPortsByDescription(u"No Such Device", none), 0);

  // A port held by another program still counts as present.
  CSerialPort holder;
  holder.Open(first, 115200);
  std::vector<UINT> present;
  EnumPortsByOpening(present);
  EXPECT_NE(std::find(present.begin(), present.end(), UINT(first)), present.end());
  std::vector<UINT> twice;
  std::vector<std::u16string> descriptions;
  // This listing reports each port twice, hence 2 * n, which holds only while the set of ports
  // stays the same as when n was counted.
  EXPECT_EQ(EnumPortsBySetupApi(twice, descriptions), 2 * n);
  EXPECT_EQ(std::count(twice.begin(), twice.end(), UINT(first)), 2);
}

// The driver name together with the number picks a fixed description, and the device's own text is
// then ignored. Without a match that text is used: cdc_acm gets the fixed name with 0x0483 but
// "Modem" with 0x1234.
TEST(SerialPort, DescriptionsOfKnownDrivers) {
  EXPECT_EQ(SerialPortDescription("cp210x", 0x10C4, "CP2102 USB to UART Bridge Controller"),
            u"Silicon Labs CP210x USB to UART Bridge");
  EXPECT_EQ(SerialPortDescription("pl2303", 0x067B, ""), u"Prolific USB-to-Serial Comm Port");
  EXPECT_EQ(SerialPortDescription("cdc_acm", 0x0483, "x"), u"STM Virtual COM Port");
  EXPECT_EQ(SerialPortDescription("cdc_acm", 0x1234, "Modem"), u"Modem");
}

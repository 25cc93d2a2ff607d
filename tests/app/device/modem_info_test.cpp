// The modem list: registry slots under the modem class key, and the ports whose USB interface
// declares AT commands standing in where the registry holds nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/prod/win32/running/device/ModemInfo.h"
#include "platform/modem_ports.h"
#include "platform/registry.h"
#include "platform/serial_ports.h"

namespace {

// The key ends in a separator so that a slot name such as 0001 can be appended to it directly.
const std::u16string kClass = u"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96D-E325-11CE-BFC1-08002BE10318}\\";

void SetText(const std::u16string& key, const std::u16string& name, const std::u16string& value) {
  HKEY handle = nullptr;
  // An existing key is opened and not replaced, so repeated calls gather values in one slot. A
  // failed ASSERT leaves only this helper; the calling test runs on.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  // The size is in bytes and includes the terminating null: "ATZ" gives (3 + 1) * 2 = 8.
  RegSetValueExW(handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 DWORD((value.size() + 1) * 2));
  RegCloseKey(handle);
}

void SetBinary(const std::u16string& key, const std::u16string& name, const std::vector<uint8_t>& value) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(handle, name.c_str(), 0, REG_BINARY, value.data(), DWORD(value.size()));
  RegCloseKey(handle);
}

void DeleteSlots() {
  for (int i = 0; i < 10; ++i) {
    const std::u16string slot = kClass + CModemInfo().FormatModemIndex(i);
    // RegDeleteKeyW refuses a key that still has subkeys, so Settings goes before its slot. The
    // results are ignored because a slot may not exist.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, (slot + u"\\Settings").c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, slot.c_str());
  }
}

// Builds a zeroed block with the rate at bytes 4 to 7, low byte first: 57600 is 0xE100, stored as
// 00 E1 00 00. A size of 6 leaves room for the two low bytes only.
std::vector<uint8_t> Dcb(uint32_t rate, size_t size = 28) {
  std::vector<uint8_t> dcb(size, 0);
  for (size_t b = 0; b < 4 && 4 + b < size; ++b) dcb[4 + b] = uint8_t(rate >> (8 * b));
  return dcb;
}

}  // namespace

class Modems : public ::testing::Test {
 protected:
  // Slots are cleared beforehand too, since values left by an interrupted run would change the
  // counts.
  void SetUp() override { DeleteSlots(); }
  void TearDown() override {
    DeleteSlots();
    ClearDeclaredPortInterfaces();
  }
};

TEST_F(Modems, RegistrySlotsAnswerEveryQuery) {
  CModemInfo info;
  EXPECT_EQ(info.FormatModemIndex(7), u"0007");
  // The padding goes in front of the sign: "-1" has two characters, so two zeros fill the width of
  // four.
  EXPECT_EQ(info.FormatModemIndex(-1), u"00-1");
  SetText(kClass + u"0000", u"Model", u"IP Virtual Modem");
  SetText(kClass + u"0000", u"AttachedTo", u"COM9");
  SetText(kClass + u"0001", u"Model", u"Fax Modem 56K");
  SetText(kClass + u"0001", u"AttachedTo", u"COM3");
  SetText(kClass + u"0001", u"Reset", u"None");
  SetBinary(kClass + u"0001", u"DCB", Dcb(57600));
  const std::u16string settings = kClass + u"0001\\Settings";
  SetText(settings, u"CallSetupFailTimer", u"S7=<#>");
  SetText(settings, u"InactivityTimeout", u"S30=<#>");
  SetText(settings, u"SpeakerMode_Dial", u"M1");
  SetText(settings, u"SpeakerMode_OFF", u"M0");
  SetText(settings, u"ErrorControl_On", u"\\N3");
  SetText(settings, u"Blind_Off", u"X4");
  SetText(kClass + u"0002", u"Model", u"Pocket Modem");
  SetText(kClass + u"0002", u"Reset", u"ATZ");
  // This block is full length, yet 14400 is expected to read as 0 below, while slot 0001 returns
  // its 57600.
  SetBinary(kClass + u"0002", u"DCB", Dcb(14400));
  SetText(kClass + u"0002", u"AttachedTo", u"COM4");
  SetText(kClass + u"0003", u"Model", u"Short Modem");
  SetText(kClass + u"0003", u"AttachedTo", u"COM5");
  SetBinary(kClass + u"0003", u"DCB", Dcb(9600, 6));  // too short to hold a rate

  // Four slots are filled, but the virtual modem in 0000 is left out of the count and of the first
  // name.
  EXPECT_EQ(info.CountModems(), 3);
  EXPECT_EQ(info.GetFirstModemName(), u"Fax Modem 56K");
  EXPECT_EQ(info.FindModemIndex(u"ip virtual modem"), 0);  // found by its name all the same
  EXPECT_EQ(info.FindModemIndex(u"FAX MODEM 56k"), 1);
  EXPECT_EQ(info.FindModemIndex(u""), -1);
  EXPECT_TRUE(info.HasModem(u"Pocket Modem"));
  EXPECT_EQ(info.GetModemPortByName(u"Pocket Modem"), 4);
  // The stored text "None" means no reset command, so the answer is empty.
  EXPECT_EQ(info.GetResetCommand(u"Fax Modem 56K"), u"");
  EXPECT_EQ(info.GetResetCommand(u"Pocket Modem"), u"ATZ");
  EXPECT_EQ(info.GetModemBaudRate(u"Fax Modem 56K"), 57600);
  EXPECT_EQ(info.GetModemBaudRate(u"Pocket Modem"), 0);
  EXPECT_EQ(info.GetModemBaudRate(u"Short Modem"), 0);
  EXPECT_EQ(info.GetModemBaudRate(u"Absent Modem"), 0);
  EXPECT_TRUE(info.HasSpeakerModes(u"Fax Modem 56K"));
  EXPECT_EQ(info.CountSpeakerVolumes(u"Fax Modem 56K"), 0);
  // The <#> marks become 60 for S7 and 0 for S30. The second argument picks the speaker part: 1
  // takes SpeakerMode_Dial, 0 takes SpeakerMode_OFF, and 2 or -1 add nothing.
  EXPECT_EQ(info.GetInitString(u"Fax Modem 56K", 2), u"ATS7=60S30=0\\N3X4<cr>");
  EXPECT_EQ(info.GetInitString(u"Fax Modem 56K", 1), u"ATS7=60S30=0M1\\N3X4<cr>");
  EXPECT_EQ(info.GetInitString(u"Fax Modem 56K", 0), u"ATS7=60S30=0M0\\N3X4<cr>");
  EXPECT_EQ(info.GetInitString(u"Fax Modem 56K", -1), u"ATS7=60S30=0\\N3X4<cr>");
  EXPECT_EQ(info.GetFirstSubKeyName(HKEY_LOCAL_MACHINE, kClass + u"0001"), u"Settings");

  std::vector<UINT> ports;
  EXPECT_EQ(FindModemPorts(u"Modem", ports), 3);  // every slot walked, the virtual one skipped
  EXPECT_EQ(ports, (std::vector<UINT>{3, 4, 5}));
  EXPECT_EQ(FindModemPorts(u"Modem", ports), 0);   // already listed
}

TEST_F(Modems, AtCommandPortsFillEmptySlots) {
  SerialPortInfo entry;
  entry.device = "/dev/null";
  entry.product = "USB Data Modem";
  const int number = AddSerialPortEntry(entry);
  ASSERT_GT(number, 0);
  // Class 2, subclass 2, protocol 1 is a USB CDC modem interface that takes AT commands.
  DeclarePortInterface(number, 0x02, 0x02, 0x01);
  SerialPortInfo other;
  other.device = "/dev/null";
  other.product = "Not A Modem";
  const int otherNumber = AddSerialPortEntry(other);
  DeclarePortInterface(otherNumber, 0x02, 0x02, 0x00);  // CDC without AT commands
  EXPECT_FALSE(IsAtCommandInterface(0x0A, 0x00, 0x00));

  CModemInfo info;
  // With slot 0 empty, the declared port answers for it: its product text is the model and its
  // entry number the port.
  EXPECT_EQ(info.GetModemModel(0), u"USB Data Modem");
  EXPECT_EQ(info.GetModemPort(0), number);
  EXPECT_EQ(info.CountModems(), 1);
  std::vector<UINT> ports;
  EXPECT_EQ(FindModemPorts(u"Data", ports), 1);
  EXPECT_EQ(ports, std::vector<UINT>{UINT(number)});

  SetText(kClass + u"0000", u"Model", u"Registry Modem");  // the registry wins
  EXPECT_EQ(info.GetModemModel(0), u"Registry Modem");
  // Slot 0000 has no AttachedTo value, so the port still comes from the declared interface.
  EXPECT_EQ(info.GetModemPort(0), number);
  // TearDown clears the declared interfaces but not these entries, so the test removes them
  // itself.
  RemoveSerialPortEntry(number);
  RemoveSerialPortEntry(otherNumber);
}

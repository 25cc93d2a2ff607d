#pragma once
// The port table: what stands in for the "COMn" names of the original platform. Users, settings and the
// SDK see port numbers; the table maps each number to a device path. It is built from the USB serial
// devices that sysfs lists under class/tty (vendor and product ids, driver, product text, serial
// number) and from the entries that tests add (pseudo-terminals with the ids or description they need).
//
// Numbers of sysfs ports follow the kernel's names, so they stay stable while a device stays plugged:
// ttyUSBk is COM(k+1), ttyACMk is COM(k+33); other USB ttys are numbered from 65 in name order.
// Added entries take the number asked for, or the next free one from 100. Legacy on-board ports
// (ttyS*) and every tty without a USB device above it are never listed: probing them costs time-outs.
#include <string>
#include <vector>

#include "platform/win_types.h"

struct SerialPortInfo {
  int number = 0;        // n of "COMn"
  std::string device;    // the device to open, e.g. /dev/ttyUSB0 or a pseudo-terminal
  WORD vendorId = 0;     // USB ids; 0 when unknown
  WORD productId = 0;
  std::string driver;    // kernel driver of the port, e.g. "cp210x", "cdc_acm"
  std::string product;   // the USB product text
  std::string serial;    // the USB serial number text; empty when the device has none
};

// Every port, sysfs ports first scanned afresh, then the added entries; sorted by number.
std::vector<SerialPortInfo> ListSerialPorts();
// The entry with the given number; false when there is none.
bool FindSerialPort(int number, SerialPortInfo* found);

// Adds an entry (number 0: the next free number from 100). Returns its number, 0 when the number is
// taken or below 0.
int AddSerialPortEntry(const SerialPortInfo& entry);
void RemoveSerialPortEntry(int number);

// Where the sysfs scan looks (default "/sys"); tests point it at a folder of their own.
void SetSerialSysfsRoot(const std::string& root);

// "COMn" as text.
std::u16string SerialPortName(int number);

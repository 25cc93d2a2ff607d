/*
 * Narrows the serial port table to the ports whose USB interface numbers mean AT commands. A
 * declared triple is looked up first for each port, and sysfs is read only when there is none.
 */
#include "platform/modem_ports.h"

#include <fstream>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/serial_ports.h"

namespace {

std::mutex gLock;
// Port number to interface class, subclass and protocol, in that order; touched only under gLock.
std::map<int, std::tuple<int, int, int>> gDeclared;

int ReadHex(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text)) return -1;
  try {
    // The text is read as hex, so "02" gives 2 and "ff" gives 255; stoi throws on text that is no
    // number or too large, which becomes -1 like an unreadable file.
    return std::stoi(text, nullptr, 16);
  } catch (...) {
    return -1;
  }
}

// The interface of a sysfs tty: /sys/class/tty/<name>/device is the USB interface.
bool SysfsInterface(const std::string& device, int* cls, int* sub, int* protocol) {
  const size_t slash = device.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string base = "/sys/class/tty/" + device.substr(slash + 1) + "/device/";
  *cls = ReadHex(base + "bInterfaceClass");
  *sub = ReadHex(base + "bInterfaceSubClass");
  *protocol = ReadHex(base + "bInterfaceProtocol");
  // The class alone decides whether the interface is known: an unreadable subclass or protocol
  // stays -1 and is turned down later by IsAtCommandInterface.
  return *cls >= 0;
}

}  // namespace

bool IsAtCommandInterface(int interfaceClass, int subClass, int protocol) {
  return interfaceClass == 0x02 && subClass == 0x02 && protocol >= 0x01 && protocol <= 0x06;
}

std::vector<ModemPortInfo> ListModemPorts() {
  std::vector<ModemPortInfo> modems;
  for (const SerialPortInfo& port : ListSerialPorts()) {
    int cls = -1, sub = -1, protocol = -1;
    bool known = false;
    {
      // Held for the lookup only, so the sysfs reads below do not block a thread that declares
      // ports.
      std::lock_guard<std::mutex> hold(gLock);
      if (auto it = gDeclared.find(port.number); it != gDeclared.end()) {
        std::tie(cls, sub, protocol) = it->second;
        known = true;
      }
    }
    if (!known) known = SysfsInterface(port.device, &cls, &sub, &protocol);
    if (known && IsAtCommandInterface(cls, sub, protocol)) modems.push_back({port.number, port.product});
  }
  return modems;
}

void DeclarePortInterface(int number, int interfaceClass, int subClass, int protocol) {
  std::lock_guard<std::mutex> hold(gLock);
  gDeclared[number] = {interfaceClass, subClass, protocol};
}

void ClearDeclaredPortInterfaces() {
  std::lock_guard<std::mutex> hold(gLock);
  gDeclared.clear();
}

/*
 * Turns the ttys found in sysfs into numbered ports and merges them with entries held in memory.
 * One process-wide table holds the sysfs root and the added entries; the public functions that
 * read or change it take its lock, and ListLocked relies on its caller holding it. Nothing scanned
 * is cached, so each listing, look-up or accepted add request walks the folder again while the
 * lock is held. The lock is not recursive: code that holds it must call ListLocked, not
 * ListSerialPorts.
 */
#include "platform/serial_ports.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace {
namespace fs = std::filesystem;

struct PortTable {
  std::mutex lock;
  std::string sysfsRoot = "/sys";
  std::vector<SerialPortInfo> added;
};

PortTable& ThePorts() {
  static PortTable table;
  return table;
}

std::string ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// Parses bare hex digits, so "10c4" gives 0x10C4. A missing file reads as an empty line, which
// fails to parse and gives 0.
WORD ReadHexId(const fs::path& file) {
  std::string text = ReadLine(file);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return (ec == std::errc() && value <= 0xFFFF) ? static_cast<WORD>(value) : 0;
}

// The limit of 32 keeps the ranges apart: ttyUSB0 to ttyUSB31 become 1 to 32, ttyACM0 to ttyACM31
// become 33 to 64. `*number` may be written even when the result is false.
bool HasSuffixNumber(const std::string& name, const std::string& prefix, int* number) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  auto [end, ec] = std::from_chars(name.data() + prefix.size(), name.data() + name.size(), *number);
  return ec == std::errc() && end == name.data() + name.size() && *number >= 0 && *number < 32;
}

// Fills the USB side of an entry from the device folder of a tty: the driver bound to the port and
// the ids, product text and serial number of the first USB device above it. False when no USB device
// is above it.
bool DescribeUsbTty(const fs::path& root, const fs::path& ttyDir, SerialPortInfo* info) {
  std::error_code ec;
  // Resolving the link matters: the climb below needs the parents of the real device folder, not
  // those of class/tty.
  fs::path device = fs::canonical(ttyDir / "device", ec);
  if (ec) return false;
  fs::path driver = fs::read_symlink(device / "driver", ec);
  if (!ec) info->driver = driver.filename().string();
  // Also resets `ec`, so a missing driver link does not stop the climb. The root is resolved so
  // that it can compare equal to a parent of `device`.
  fs::path top = fs::canonical(root, ec);
  for (fs::path dir = device; !ec && dir.has_relative_path() && dir != top; dir = dir.parent_path()) {
    if (fs::exists(dir / "idVendor", ec) && fs::exists(dir / "idProduct", ec)) {
      info->vendorId = ReadHexId(dir / "idVendor");
      info->productId = ReadHexId(dir / "idProduct");
      info->product = ReadLine(dir / "product");
      info->serial = ReadLine(dir / "serial");
      return true;
    }
  }
  return false;
}

std::vector<SerialPortInfo> ScanSysfs(const std::string& rootText) {
  fs::path root(rootText);
  std::vector<std::pair<std::string, SerialPortInfo>> found;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(root / "class" / "tty", ec)) {
    std::string name = item.path().filename().string();
    if (name.rfind("ttyS", 0) == 0) continue;
    SerialPortInfo info;
    if (!DescribeUsbTty(root, item.path(), &info)) continue;
    info.device = "/dev/" + name;
    found.emplace_back(name, info);
  }
  // Directory order is unspecified; sorting first makes the numbers handed out from 65 repeatable
  // for the same set of names.
  std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<SerialPortInfo> ports;
  int other = 65;
  for (auto& [name, info] : found) {
    int k = 0;
    if (HasSuffixNumber(name, "ttyUSB", &k)) info.number = k + 1;
    else if (HasSuffixNumber(name, "ttyACM", &k)) info.number = k + 33;
    else info.number = other++;
    ports.push_back(info);
  }
  return ports;
}

bool NumberTaken(const std::vector<SerialPortInfo>& ports, int number) {
  return std::any_of(ports.begin(), ports.end(), [&](auto& p) { return p.number == number; });
}

std::vector<SerialPortInfo> ListLocked(PortTable& table) {
  std::vector<SerialPortInfo> ports = ScanSysfs(table.sysfsRoot);
  // A scanned port hides an added entry with its number; the entry shows again once that port is
  // gone.
  for (const auto& entry : table.added)
    if (!NumberTaken(ports, entry.number)) ports.push_back(entry);
  std::sort(ports.begin(), ports.end(), [](auto& a, auto& b) { return a.number < b.number; });
  return ports;
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts() {
  PortTable& table = ThePorts();
  std::lock_guard guard(table.lock);
  return ListLocked(table);
}

bool FindSerialPort(int number, SerialPortInfo* found) {
  // Searches a snapshot taken under the lock, which is already released here; `*found` stays
  // untouched when nothing matches.
  for (auto& port : ListSerialPorts()) {
    if (port.number != number) continue;
    *found = port;
    return true;
  }
  return false;
}

int AddSerialPortEntry(const SerialPortInfo& entry) {
  if (entry.number < 0) return 0;
  PortTable& table = ThePorts();
  std::lock_guard guard(table.lock);
  std::vector<SerialPortInfo> ports = ListLocked(table);
  SerialPortInfo added = entry;
  if (added.number == 0) {
    // With 100 and 101 taken, by scanned or added ports alike, this settles on 102.
    added.number = 100;
    while (NumberTaken(ports, added.number)) ++added.number;
  } else if (NumberTaken(ports, added.number)) {
    return 0;
  }
  table.added.push_back(added);
  return added.number;
}

void RemoveSerialPortEntry(int number) {
  PortTable& table = ThePorts();
  std::lock_guard guard(table.lock);
  // Scanned ports are not in this list, so giving the number of one removes nothing.
  std::erase_if(table.added, [&](auto& p) { return p.number == number; });
}

void SetSerialSysfsRoot(const std::string& root) {
  PortTable& table = ThePorts();
  std::lock_guard guard(table.lock);
  table.sysfsRoot = root.empty() ? "/sys" : root;
}

std::u16string SerialPortName(int number) {
  std::string digits = std::to_string(number);
  return u"COM" + std::u16string(digits.begin(), digits.end());
}

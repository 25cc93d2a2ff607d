#include "sdk/SavedSectorCopy.h"

#include <QString>
#include <filesystem>
#include <fstream>

#include "platform/durable_file.h"
#include "platform/serial_ports.h"
#include "sdk/FtpDownload.h"

namespace vellix {
namespace {

namespace fs = std::filesystem;

constexpr char kCopyPrefix[] = "sector0-";
constexpr char kCopySuffix[] = ".bin";

fs::path DataFolder() { return fs::path(QString::fromStdU16String(LibraryDataFolder()).toStdString()); }

// The serial number comes from the device: in hexadecimal it can neither leave the folder nor clash
// with the name of an unknown watch.
std::string IdentityName(const std::u16string& identity) {
  if (identity == kUnknownWatch) return "unknown";
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name;
  for (char c : QString::fromStdU16String(identity).toStdString()) {
    name += kDigits[static_cast<unsigned char>(c) >> 4];
    name += kDigits[static_cast<unsigned char>(c) & 0x0F];
  }
  return name;
}

fs::path CopyPath(const std::u16string& identity) {
  return DataFolder() / (kCopyPrefix + IdentityName(identity) + kCopySuffix);
}

bool IsCopyName(const std::string& name) {
  const std::size_t prefix = sizeof kCopyPrefix - 1, suffix = sizeof kCopySuffix - 1;
  return name.size() > prefix + suffix && name.compare(0, prefix, kCopyPrefix) == 0 &&
         name.compare(name.size() - suffix, suffix, kCopySuffix) == 0;
}

int CopyCount() {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(DataFolder(), ec))
    if (entry.is_regular_file(ec) && IsCopyName(entry.path().filename().string())) ++count;
  return count;
}

}  // namespace

std::u16string WatchIdentity(int portNumber) {
  SerialPortInfo port;
  if (!FindSerialPort(portNumber, &port) || port.serial.empty()) return kUnknownWatch;
  return QString::fromStdString(port.serial).toStdU16String();
}

bool SaveSectorCopy(const std::u16string& identity, const SectorBytes& sector) {
  return vz::DurableWriteFile(CopyPath(identity), sector.data(), sector.size(), 0600);
}

bool LoadSectorCopy(const std::u16string& identity, SectorBytes& copy) {
  if (identity == kUnknownWatch && CopyCount() != 1) return false;
  const fs::path path = CopyPath(identity);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) != copy.size() || ec) return false;
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(copy.data()), std::streamsize(copy.size()));
  return in.gcount() == std::streamsize(copy.size());
}

bool RemoveSectorCopy(const std::u16string& identity) {
  std::error_code ec;
  const fs::path path = CopyPath(identity);
  fs::remove(path, ec);
  vz::SyncFolder(path.parent_path());
  return !ec;
}

}  // namespace vellix

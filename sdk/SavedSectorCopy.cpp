#include "sdk/SavedSectorCopy.h"

#include <QCryptographicHash>
#include <QString>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/durable_file.h"
#include "platform/serial_ports.h"
#include "sdk/FtpDownload.h"
#include "sdk/SdkUtilities.h"

namespace vellix {
namespace {

namespace fs = std::filesystem;

constexpr char kCopyPrefix[] = "sector0-";
constexpr char kCopySuffix[] = ".bin";
constexpr char kDamagedPrefix[] = "damaged-";
constexpr char kStalePrefix[] = "stale-";
constexpr char kNoSerialName[] = "noserial";
constexpr char kOldNoSerialName[] = "unknown";  // the earlier name, which a serial "unknown" also had
// A serial up to this many bytes is named in hexadecimal; a longer one by its hash, so that every
// name fits the file system.
constexpr std::size_t kLongestNamedSerial = 100;
constexpr int kMostCopiesOfOneIdentity = 100;
constexpr std::size_t kSumSize = 32;
constexpr std::size_t kMapAt = 224, kListAt = 256, kListEnd = 1280;

fs::path DataFolder() { return fs::path(QString::fromStdU16String(LibraryDataFolder()).toStdString()); }

std::string Hex(const QByteArray& bytes) { return bytes.toHex().toStdString(); }

QByteArray Checksum(const SectorBytes& sector) {
  return QCryptographicHash::hash(QByteArrayView(sector.data(), qsizetype(sector.size())),
                                  QCryptographicHash::Sha256);
}

// The serial number comes from the device: in hexadecimal (or as a hash) it can neither leave the
// folder nor clash with the name of a watch without one.
std::string IdentityName(const std::u16string& identity) {
  if (identity.empty()) return kNoSerialName;
  const QByteArray serial = QString::fromStdU16String(identity).toUtf8();
  if (std::size_t(serial.size()) > kLongestNamedSerial)
    return "h" + Hex(QCryptographicHash::hash(serial, QCryptographicHash::Sha256));
  return Hex(serial);
}

std::string CopyName(const std::string& identityName, int number) {
  return kCopyPrefix + identityName + (number == 0 ? "" : "-" + std::to_string(number)) + kCopySuffix;
}

// "sector0-<name>.bin" or "sector0-<name>-<number>.bin" for this identity's name.
bool IsCopyNameOf(const std::string& file, const std::string& identityName) {
  const std::string head = kCopyPrefix + identityName, tail = kCopySuffix;
  if (file.size() < head.size() + tail.size() || file.compare(0, head.size(), head) != 0 ||
      file.compare(file.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const std::string rest = file.substr(head.size(), file.size() - head.size() - tail.size());
  if (rest.empty()) return true;
  return rest.size() > 1 && rest[0] == '-' &&
         std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The map and the list as an update prepares sector 0: sector 0 used, the reserved top sectors by
// feature byte, no session.
bool IsPreparedForm(const SectorBytes& s) {
  static constexpr std::uint8_t kTops[2][4] = {{0x3F, 0x00, 0x00, 0x00}, {0xFF, 0xFF, 0x0F, 0x00}};
  const auto erased = [](std::uint8_t b) { return b == 0xFF; };
  return s[kMapAt] == 0xFE && std::all_of(s.begin() + kMapAt + 1, s.begin() + 252, erased) &&
         (std::equal(kTops[0], kTops[0] + 4, s.begin() + 252) || std::equal(kTops[1], kTops[1] + 4, s.begin() + 252)) &&
         std::all_of(s.begin() + kListAt, s.begin() + kListEnd, erased);
}

// Why the bytes of a copy file are no whole copy; empty when they are one.
std::u16string FaultOf(const std::vector<char>& file, SectorBytes& sector) {
  const bool withSum = file.size() == sector.size() + kSumSize;
  if (file.size() != sector.size() && !withSum) return u"wrong size";
  std::memcpy(sector.data(), file.data(), sector.size());
  if (withSum && Checksum(sector) != QByteArray(file.data() + sector.size(), qsizetype(kSumSize)))
    return u"checksum wrong";
  if (!IsPreparedForm(sector)) return u"not in the form an update saves";
  if (!IsSealed(sector.data())) return u"seal wrong";
  return {};
}

SectorCopy ReadCopy(const fs::path& path) {
  SectorCopy copy;
  copy.path = path;
  std::error_code ec;
  copy.written = fs::last_write_time(path, ec);
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  copy.fault = in.bad() ? u"unreadable" : FaultOf(file, copy.bytes);
  return copy;
}

}  // namespace

std::u16string WatchIdentity(int portNumber) {
  SerialPortInfo port;
  if (!FindSerialPort(portNumber, &port)) return {};
  return QString::fromStdString(port.serial).toStdU16String();
}

std::vector<SectorCopy> FindSectorCopies(const std::u16string& identity) {
  const std::string name = IdentityName(identity);
  std::vector<SectorCopy> copies;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(DataFolder(), ec)) {
    const std::string file = entry.path().filename().string();
    const bool ours = IsCopyNameOf(file, name) || (identity.empty() && file == CopyName(kOldNoSerialName, 0));
    if (ours && entry.is_regular_file(ec)) copies.push_back(ReadCopy(entry.path()));
  }
  return copies;
}

fs::path SaveSectorCopy(const std::u16string& identity, const SectorBytes& sector) {
  SectorBytes sealed = sector;
  SealSettingsBlock(sealed.data(), kFullSealVersion);
  const QByteArray sum = Checksum(sealed);
  const std::string name = IdentityName(identity);
  for (int number = 0; number < kMostCopiesOfOneIdentity; ++number) {
    const fs::path path = DataFolder() / CopyName(name, number);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (fs::is_regular_file(status)) continue;  // a copy this run does not apply: kept
    if (fs::exists(status)) return {};          // something else has the name: nothing is written
    vz::DurableFile file(path, 0600);
    if (file.Write(sealed.data(), sealed.size()) && file.Write(sum.constData(), std::size_t(sum.size())) &&
        file.CommitNew())
      return path;
    return {};
  }
  return {};
}

namespace {

// Renames a copy under a mark that no copy's name begins with, so that it is never taken again.
bool SetCopyAside(const fs::path& path, const char* mark) {
  const std::string base = mark + path.stem().string();
  for (int number = 0; number < kMostCopiesOfOneIdentity; ++number) {
    const fs::path aside =
        path.parent_path() / (base + (number == 0 ? "" : "-" + std::to_string(number)) + path.extension().string());
    std::error_code ec;
    if (fs::exists(fs::symlink_status(aside, ec))) continue;
    fs::rename(path, aside, ec);
    vz::SyncFolder(path.parent_path());
    return !ec;
  }
  return false;
}

}  // namespace

bool SetDamagedCopyAside(const fs::path& path) { return SetCopyAside(path, kDamagedPrefix); }

bool SetStaleCopyAside(const fs::path& path) { return SetCopyAside(path, kStalePrefix); }

bool RemoveSectorCopy(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  vz::SyncFolder(path.parent_path());
  return !ec;
}

}  // namespace vellix

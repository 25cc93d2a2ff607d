/*
 * Computes, checks and stamps the signature of a firmware package, and validates a package held in
 * memory. The signature is a running 32-bit value over all bytes except its own four-byte field,
 * so it can be stored inside the data it covers. File and memory variants share one feeding
 * routine and give the same value for the same bytes. The field is stored low byte first, and
 * readers and writer must agree on that.
 */
#include "sdk/FirmwarePackage.h"

#include <QString>
#include <cstdio>
#include <cstring>

#include "platform/qt_text.h"
#include "sdk/FirmwareLines.h"

namespace vellix {
namespace {

constexpr std::size_t kSignatureBlock = 32768;
constexpr std::size_t kPackageSizeV10 = kPackageHeaderSize + kImageSizeV10;  // 131328
constexpr std::size_t kPackageSizeV11 = kPackageHeaderSize + kImageSizeV11;  // 151808

// For each byte, rotates the value left by 8 bits and XORs the byte in: 0x12345678 fed with 0x01
// becomes 0x34567813. The position is that of the block within the whole input, so a field split
// across two blocks is still left out.
void Feed(std::uint32_t& value, const std::uint8_t* bytes, std::size_t count, std::size_t position,
          std::int32_t fieldOffset) {
  for (std::size_t i = 0; i < count; ++i) {
    const long long p = (long long)(position + i);
    // Skipped bytes do not rotate the value either. The signed 64-bit comparison keeps a negative
    // offset from turning into a huge one.
    if (p >= fieldOffset && p < (long long)fieldOffset + 4) continue;
    value = (value << 8) | (value >> 24);
    value ^= bytes[i];
  }
}

bool SameAsciiIgnoringCase(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::uint32_t ComputeSignature(const std::uint8_t* bytes, std::size_t size, std::int32_t fieldOffset) {
  std::uint32_t value = kSignatureSeed;
  // Null input yields the bare seed.
  if (bytes) Feed(value, bytes, size, 0, fieldOffset);
  return value;
}

void ComputeFileSignature(const std::u16string& path, std::int32_t fieldOffset, std::uint32_t* value) {
  if (!value) return;
  *value = 0;
  FILE* file = std::fopen(Utf8(path).c_str(), "rb");
  if (!file) return;
  std::vector<std::uint8_t> block(kSignatureBlock);
  std::uint32_t signature = kSignatureSeed;
  std::size_t position = 0;
  // The value carries over from block to block, so the block size has no effect on the result.
  for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), file)) > 0; position += got)
    Feed(signature, block.data(), got, position, fieldOffset);
  std::fclose(file);
  *value = signature;
}

int VerifyFileSignature(const std::u16string& path, std::int32_t fieldOffset) {
  if (fieldOffset < 0) return -1;
  FILE* file = std::fopen(Utf8(path).c_str(), "rb");
  if (!file) return -1;
  std::uint8_t field[4];
  const bool read = std::fseek(file, fieldOffset, SEEK_SET) == 0 && std::fread(field, 1, 4, file) == 4;
  std::fclose(file);
  if (!read) return -1;  // a file too short for its field carries no signature
  const std::uint32_t stored = std::uint32_t(field[0]) | std::uint32_t(field[1]) << 8 |
                               std::uint32_t(field[2]) << 16 | std::uint32_t(field[3]) << 24;
  std::uint32_t computed = 0;
  ComputeFileSignature(path, fieldOffset, &computed);
  return stored == computed ? 0 : -1;
}

// The field's old content does not enter the computation, so stamping a file twice writes the same
// four bytes.
int StampFileSignature(const std::u16string& path, std::int32_t fieldOffset) {
  if (fieldOffset < 0) return -1;
  std::uint32_t value = 0;
  ComputeFileSignature(path, fieldOffset, &value);
  // Opens for update without truncating, and fails if the file does not exist.
  FILE* file = std::fopen(Utf8(path).c_str(), "r+b");
  if (!file) return -1;
  const std::uint8_t field[4] = {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                                 std::uint8_t(value >> 24)};
  bool ok = std::fseek(file, fieldOffset, SEEK_SET) == 0 && std::fwrite(field, 1, 4, file) == 4;
  // Closing can report a buffered write that failed. It stands first in the expression so that the
  // file is closed even after an earlier error.
  ok = std::fclose(file) == 0 && ok;
  return ok ? 0 : -1;
}

// Goes on after a failed check, so the version, layout and stored signature are filled in for the
// caller even when ok is false.
PackageCheck CheckPackageBytes(const std::vector<std::uint8_t>& bytes) {
  PackageCheck check;
  bool ok = bytes.size() == kPackageSizeV10 || bytes.size() == kPackageSizeV11;
  // Leaves before any header byte is read; the subtraction further down also relies on this to
  // avoid wrapping.
  if (bytes.size() < kPackageHeaderSize) return check;
  const char* header = reinterpret_cast<const char*>(bytes.data());
  // A header without a terminating zero gives the full header size and matches no known text.
  const std::size_t length = strnlen(header, kPackageHeaderSize);
  const std::string text = length < kPackageHeaderSize ? std::string(header, length) : std::string();
  static constexpr struct {
    const char* text;
    float version;
  } kHeaders[] = {{"<<Watch Firmware Header v1.0", 1.0f},
                  {"<<Watch Firmware Header v1.1", 1.1f},
                  {"<<Watch Firmware Header v1.2", 1.2f},
                  {"<<Watch Firmware Header v1.3", 1.3f}};
  bool known = false;
  for (const auto& h : kHeaders)
    if (length < kPackageHeaderSize && SameAsciiIgnoringCase(text, h.text)) {
      check.headerVersion = h.version;
      check.layoutFlag = h.version == 1.0f ? 0 : 1;
      known = true;
    }
  if (!known) {
    check.headerVersion = 0.0f;
    check.layoutFlag = -1;
    ok = false;
  }
  check.storedSignature = std::uint32_t(bytes[kSignatureOffset]) | std::uint32_t(bytes[kSignatureOffset + 1]) << 8 |
                          std::uint32_t(bytes[kSignatureOffset + 2]) << 16 |
                          std::uint32_t(bytes[kSignatureOffset + 3]) << 24;
  // An unknown layout counts as the larger size; ok is already false then.
  check.imageSize = check.layoutFlag == 0 ? kImageSizeV10 : kImageSizeV11;
  // The header must not ask for more image than the file holds.
  if (check.imageSize > bytes.size() - kPackageHeaderSize) ok = false;
  if (ComputeSignature(bytes.data(), bytes.size(), std::int32_t(kSignatureOffset)) != check.storedSignature) ok = false;
  check.ok = ok;
  return check;
}

}  // namespace vellix

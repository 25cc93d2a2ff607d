#pragma once
// The firmware package: a 256-byte header (its text names the layout, bytes 108 to 111 hold the
// signature) followed by the image. The signature covers every byte of the file but its own field.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vellix {

constexpr std::size_t kPackageHeaderSize = 256;
constexpr std::size_t kImageSizeV10 = 131072;
constexpr std::size_t kImageSizeV11 = 151552;
constexpr std::size_t kSignatureOffset = 108;

// The signature of `size` bytes, leaving out the four at `fieldOffset`.
std::uint32_t ComputeSignature(const std::uint8_t* bytes, std::size_t size, std::int32_t fieldOffset);
// The signature of the file without its 4-byte field; `value` is 0 when the file cannot be opened.
void ComputeFileSignature(const std::u16string& path, std::int32_t fieldOffset, std::uint32_t* value);
// 0 when the field at the offset holds the file's signature; -1 otherwise, also when the file cannot
// be opened or is too short to hold the field.
int VerifyFileSignature(const std::u16string& path, std::int32_t fieldOffset);
// Writes the file's signature into its field; 0, or -1 when the file cannot be written.
int StampFileSignature(const std::u16string& path, std::int32_t fieldOffset);

struct PackageCheck {
  bool ok = false;
  float headerVersion = 0.0f;
  std::int32_t layoutFlag = -1;
  std::uint32_t storedSignature = 0;
  std::size_t imageSize = 0;
};
// Checks a whole package held in memory: its size, its header text, that the header's image fits
// in the file, and its signature.
PackageCheck CheckPackageBytes(const std::vector<std::uint8_t>& bytes);

}  // namespace vellix

#pragma once
// MD5 message digest (RFC 1321) over bytes fed in pieces or over a whole stream; the service client
// builds the check values of its requests with it.
#include <cstdint>
#include <cstdio>
#include <istream>
#include <memory>
#include <ostream>

class CMD5 {
public:
  CMD5();
  // Digest of a whole stream: start, take in the stream, finalize. The C stream is closed.
  explicit CMD5(FILE* stream);
  explicit CMD5(std::istream& stream);  // file streams too

  // Takes bytes in; does nothing once finalized.
  void Update(const unsigned char* bytes, uint32_t length);
  // Reads the C stream to its end in pieces of 1024 bytes, then closes it with fclose.
  void Update(FILE* stream);
  // Reads the stream while it is good; the stream stays open.
  void Update(std::istream& stream);

  // Pads, appends the bit count and stores the digest; a second call does nothing.
  void Finalize();

  // The 16 digest bytes; before Finalize an empty C string (a single 0 byte).
  std::unique_ptr<unsigned char[]> RawDigest() const;
  // The 32 lower-case hexadecimal digits and a terminating 0; before Finalize an empty C string.
  std::unique_ptr<char[]> HexDigest() const;

private:
  void Transform(const unsigned char block[64]);

  uint32_t state_[4];
  uint32_t count_[2];  // bits taken in, low word first
  unsigned char buffer_[64];
  unsigned char digest_[16];
  unsigned char finalized_;
};

std::ostream& operator<<(std::ostream& out, const CMD5& md5);

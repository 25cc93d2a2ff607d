#pragma once
// What the update tests share: the simulated watch and the fake FTP server with a remote folder, and
// a firmware site built from the package format (header, signature), apart from the library's code.
#include <QString>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sdk/FirmwareLines.h"
#include "tests/sdk/ftp_fake.h"
#include "tests/sdk/sim_operation.h"

namespace vztest {

inline vzsim::Bytes Pattern(std::size_t size, unsigned seed) {
  vzsim::Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t((i * 13 + seed * 5 + (i >> 9)) & 0xFF);
  return bytes;
}

inline void Put(const std::filesystem::path& path, const vzsim::Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void PutText(const std::filesystem::path& path, const std::string& text) {
  Put(path, vzsim::Bytes(text.begin(), text.end()));
}

// A 1.1 package (boot part, main part, language part) with its signature.
inline vzsim::Bytes FirmwarePackage() {
  vzsim::Bytes package = Pattern(151808, 7);
  std::memset(package.data(), 0, 256);
  const char header[] = "<<Watch Firmware Header v1.1";
  std::memcpy(package.data(), header, sizeof header - 1);
  std::uint32_t sig = vellix::kSignatureSeed;
  for (std::size_t p = 0; p < package.size(); ++p)
    if (p < 108 || p > 111) sig = (sig << 8 | sig >> 24) ^ package[p];
  for (int i = 0; i < 4; ++i) package[108 + i] = std::uint8_t(sig >> (8 * i));
  return package;
}

// The folder "fw" of the site: the line's index naming version 1.21.0, the package and its settings file.
inline void PutFirmwareSite(const std::filesystem::path& remote, const std::string& line, const vzsim::Bytes& package) {
  Put(remote / "fw" / "1.21.0_X.fw2", package);
  PutText(remote / "fw" / ("09059_" + line + ".txt"), "[Method1]\r\n0=1.21.0_X.fw2,151808\r\n");
  PutText(remote / "fw" / "1.21.0_X.ini",
          "[Vellix 09059]\r\nTimeFormat=5\r\nUnitFormat=0\r\nLanguage=7\r\nTimezone=50\r\n");
}

struct UpdateTest : SimOperation {
  std::filesystem::path remote;
  std::unique_ptr<FtpServer> server;
  std::u16string host;
  void SetUp() override {
    SimOperation::SetUp();
    if (!std::filesystem::exists("/usr/bin/python3") || !std::filesystem::exists(ServerScript()))
      GTEST_SKIP() << "no FTP fake";
    remote = std::filesystem::temp_directory_path() / ("vz_upd_" + std::to_string(getpid()));
    std::filesystem::create_directories(remote);
  }
  void StartServer(std::vector<std::string> options = {}) {
    server = std::make_unique<FtpServer>(remote, std::move(options));
    ASSERT_GT(server->port, 0);
    host = u"127.0.0.1:" + QString::number(server->port).toStdU16String();
  }
  void TearDown() override {
    server.reset();
    std::filesystem::remove_all(remote);
    std::filesystem::remove_all(std::filesystem::path(getenv("HOME")) / "Documents" / "Vellix");
  }
};

}  // namespace vztest

/*
 * Creates the trace file of a device session in the user's data folder and appends raw bytes to
 * it, with an optional prefix.
 */
#include "app/prod/win32/running/device/DeviceTrace.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

int OpenDeviceTrace(const char* brandWord) {
  std::string folder;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) folder = data;
  else if (const char* home = std::getenv("HOME"); home && *home) folder = std::string(home) + "/.local/share";
  else return -1;
  folder += "/Vevoziz";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::string path = folder + "/" + brandWord + "_XXXXXX_COM_LOG.txt";
  // The six X are replaced in place, and mkstemps needs the suffix length to find them; a folder
  // that could not be made shows up here as -1.
  return mkstemps(path.data(), int(std::strlen("_COM_LOG.txt")));
}

void WriteDeviceTrace(int fd, const char* prefix, const uint8_t* bytes, int count) {
  if (fd < 0) return;
  if (prefix && ::write(fd, prefix, std::strlen(prefix)) < 0) return;
  if (count > 0 && ::write(fd, bytes, size_t(count)) < 0) return;
}

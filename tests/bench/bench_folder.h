// Private folders for the files a benchmark writes, and a private home for the benchmarks whose code
// under test writes settings and documents: made fresh under the temporary folder and removed with
// everything in them when they end, so no run reads what another left and nothing reaches the user's
// own files.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace vzbench {

class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
    // Without its folder a benchmark would write where the process happens to run.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no private folder for " + prefix);
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// One folder for the whole run, removed at exit: inputs a benchmark builds once and shares between its
// sizes live here, each family under a name of its own.
inline std::filesystem::path RunFolder(const std::string& family) {
  static TempFolder folder("vz_bench");
  const std::filesystem::path path = folder.path() / family;
  std::filesystem::create_directories(path);
  return path;
}

// HOME, the XDG folders and TMPDIR point into a fresh folder while it lives, the documents folder
// both ways of finding it lead to included (a loopback service is reached without a proxy); the
// variables are given back their values when it ends.
class PrivateHome {
 public:
  explicit PrivateHome(const std::string& prefix) : folder_(prefix) {
    Set("HOME", folder_.path());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) Set(name, folder_.path() / name);
    Set("XDG_DOCUMENTS_DIR", Documents());
    Set("TMPDIR", folder_.path() / "tmp");
    Set("no_proxy", "127.0.0.1,localhost");
  }
  ~PrivateHome() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

  const std::filesystem::path& path() const { return folder_.path(); }
  std::filesystem::path Documents() const { return folder_.path() / "Documents"; }

 private:
  void Set(const char* name, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    Set(name, folder.string());
  }
  void Set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
  }
  void Set(const char* name, const char* value) { Set(name, std::string(value)); }

  TempFolder folder_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vzbench

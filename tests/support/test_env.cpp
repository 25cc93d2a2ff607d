/*
 * Builds one temporary directory tree per process on first use, points the environment variables
 * at it and deletes it at normal exit. Folders requested later are created inside that tree, so
 * asking for one also triggers the setup.
 */
#include "tests/support/test_env.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace vztest {
namespace fs = std::filesystem;

namespace {

fs::path MakeHome() {
  std::string pattern = (fs::temp_directory_path() / "vztest-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so pattern then holds the real path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  fs::path home(pattern);
  const char* vars[][2] = {{"XDG_CONFIG_HOME", ".config"}, {"XDG_DATA_HOME", ".local/share"},
                           {"XDG_CACHE_HOME", ".cache"},   {"XDG_RUNTIME_DIR", "run"},
                           {"XDG_DOCUMENTS_DIR", "Documents"}};
  setenv("HOME", home.c_str(), 1);
  for (auto& v : vars) {
    fs::create_directories(home / v[1]);
    setenv(v[0], (home / v[1]).c_str(), 1);
  }
  // The XDG rules require mode 0700 here, while create_directories follows the umask.
  fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
  return home;
}

struct HomeGuard {
  fs::path home = MakeHome();
  ~HomeGuard() {
    std::error_code ec;
    // Any value keeps the folder, even an empty one; ec stops remove_all throwing out of the
    // destructor.
    if (!std::getenv("VZ_KEEP_TEST_HOME")) fs::remove_all(home, ec);
  }
};

HomeGuard& Guard() {
  static HomeGuard guard;
  return guard;
}

}  // namespace

const fs::path& TestHome() { return Guard().home; }

fs::path MakeTempDir(const std::string& hint) {
  std::string pattern = (TestHome() / (hint + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return fs::path(pattern);
}

fs::path SharedTestData() {
  fs::path dir = fs::path(VZ_SHARED_DIR) / "testdata";
  std::error_code ec;
  // A plain file of that name also counts as absent.
  return fs::is_directory(dir, ec) ? dir : fs::path();
}

std::string ReadFileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const fs::path& file, const std::string& bytes) {
  // Old content is replaced; the parent folder must already exist.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vztest

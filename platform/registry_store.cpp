#include "platform/registry_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <system_error>

#include "platform/durable_file.h"
#include "platform/unique_fd.h"

namespace vzreg {
namespace fs = std::filesystem;

namespace {

// ---- places ---------------------------------------------------------------------------------

fs::path ConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (!home || !home[0]) {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : "/";
  }
  return fs::path(home) / ".config";
}

fs::path WithSuffix(const fs::path& file, const std::string& suffix) { return fs::path(file.string() + suffix); }

// ---- warnings -------------------------------------------------------------------------------

std::mutex g_warningMutex;
RegWarningHandler g_warningHandler;

void Warn(const std::string& message) {
  RegWarningHandler handler;
  {
    std::lock_guard lock(g_warningMutex);
    handler = g_warningHandler;
  }
  if (handler)
    handler(message);
  else
    std::fprintf(stderr, "registry: %s\n", message.c_str());
}

// ---- files ----------------------------------------------------------------------------------

// What tells one version of a store file from the next: every save renames a new file into place.
struct FileId {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};
  bool operator==(const FileId& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

FileId StatFile(const fs::path& file) {
  FileId id;
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return id;
  id = {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  return id;
}

// The lock every process takes before it changes a root's file (and before it moves a damaged one).
class FileLock {
 public:
  explicit FileLock(const fs::path& store) : fd_(OpenLockFile(store)) {
    if (fd_.get() < 0) return;
    int rc;
    while ((rc = ::flock(fd_.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    locked_ = rc == 0;
  }
  bool Locked() const { return locked_; }

 private:
  static int OpenLockFile(const fs::path& store) {
    std::error_code ec;
    fs::create_directories(store.parent_path(), ec);
    return ::open(WithSuffix(store, ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  }
  UniqueFd fd_;
  bool locked_ = false;
};

enum class ReadResult { Ok, Missing, Failed };

ReadResult ReadFile(const fs::path& file, std::string& bytes) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  bytes.clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadResult::Failed;
    if (n == 0) return ReadResult::Ok;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// Writes a temporary file beside the store and renames it into place (durable replace), so that
// after a crash the old or the new file is there whole; a temporary that a killed writer left is
// removed by the next save.
bool SaveAtomically(const fs::path& file, const std::string& bytes) {
  return vz::DurableWriteFile(file, bytes.data(), bytes.size(), 0600);
}

std::string TimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
  return text;
}

// Moves a damaged file out of the way under a name that is not taken; the lock is held. False when
// it stays where it is.
bool MoveAside(const fs::path& file, const std::string& why) {
  const std::string base = file.string() + ".damaged-" + TimeStamp();
  for (int n = 0; n < 1000; ++n) {
    fs::path target = n ? fs::path(base + "-" + std::to_string(n)) : fs::path(base);
    if (::access(target.c_str(), F_OK) == 0) continue;
    if (::rename(file.c_str(), target.c_str()) == 0) {
      Warn("the file " + file.string() + " is damaged (" + why + "); moved aside to " + target.string() +
           "; going on with the defaults");
      return true;
    }
    break;
  }
  Warn("the file " + file.string() + " is damaged (" + why + ") and could not be moved aside; " +
       "going on with the defaults");
  return false;
}

// ---- the cache of the trees -----------------------------------------------------------------

struct Cache {
  fs::path file;
  bool valid = false;
  FileId id;
  Key tree;
  // The tree stands in for a damaged file that is still in place: reads go on with it, but nothing
  // may be saved over that file until it has been moved aside.
  bool damaged = false;
};

std::mutex g_mutex;  // guards g_cache; held for the whole of every operation
Cache g_cache[2];

// Brings the cached tree up to the file on disk. A damaged file is moved aside under the lock (taken
// here unless the caller holds it) and the root goes on empty.
LSTATUS Refresh(Cache& cache, Root root, bool locked) {
  fs::path file = StoreFile(root);
  if (file != cache.file) {
    cache.file = file;
    cache.valid = false;
  }
  FileId id = StatFile(file);
  if (cache.valid && id == cache.id && !(locked && cache.damaged)) return ERROR_SUCCESS;
  cache.valid = false;
  cache.damaged = false;
  std::string bytes, why;
  switch (ReadFile(file, bytes)) {
    case ReadResult::Missing:
      cache.tree = Key{};
      cache.id = StatFile(file);
      cache.valid = !cache.id.exists;
      return cache.valid ? ERROR_SUCCESS : Refresh(cache, root, locked);
    case ReadResult::Failed:
      Warn("the file " + file.string() + " cannot be read");
      return ERROR_REGISTRY_IO_FAILED;
    case ReadResult::Ok:
      break;
  }
  if (auto tree = Parse(bytes, &why)) {
    cache.tree = std::move(*tree);
    cache.id = id;
    cache.valid = true;
    return ERROR_SUCCESS;
  }
  if (!locked) {
    FileLock lock(file);
    if (lock.Locked()) return Refresh(cache, root, true);  // it may have been replaced meanwhile
    Warn("the file " + file.string() + " is damaged (" + why + "); going on with the defaults");
    cache.damaged = true;
  } else {
    cache.damaged = !MoveAside(file, why);
  }
  cache.tree = Key{};
  cache.id = StatFile(file);
  cache.valid = true;
  return ERROR_SUCCESS;
}

}  // namespace

fs::path StoreFile(Root root) {
  return ConfigFolder() / "Vevoziz" / "registry" /
         (root == Root::CurrentUser ? "HKEY_CURRENT_USER.vzreg" : "HKEY_LOCAL_MACHINE.vzreg");
}

LSTATUS ReadTree(Root root, const std::function<LSTATUS(const Key&)>& read) {
  std::lock_guard guard(g_mutex);
  Cache& cache = g_cache[static_cast<int>(root)];
  LSTATUS rc = Refresh(cache, root, false);
  return rc == ERROR_SUCCESS ? read(cache.tree) : rc;
}

LSTATUS ChangeTree(Root root, const std::function<LSTATUS(Key&, bool& changed)>& change) {
  std::lock_guard guard(g_mutex);
  Cache& cache = g_cache[static_cast<int>(root)];
  const fs::path file = StoreFile(root);
  FileLock lock(file);
  if (!lock.Locked()) return ERROR_REGISTRY_IO_FAILED;
  LSTATUS rc = Refresh(cache, root, true);
  if (rc != ERROR_SUCCESS) return rc;
  if (cache.damaged) return ERROR_REGISTRY_IO_FAILED;  // saving would destroy what the file still holds
  bool changed = false;
  rc = change(cache.tree, changed);
  if (rc != ERROR_SUCCESS && changed) cache.valid = false;  // drop a half-made change
  if (rc != ERROR_SUCCESS || !changed) return rc;
  if (!SaveAtomically(file, Serialize(cache.tree))) {
    cache.valid = false;  // the change stays out: the next access reads the file again
    return ERROR_REGISTRY_IO_FAILED;
  }
  cache.id = StatFile(file);
  return ERROR_SUCCESS;
}

}  // namespace vzreg

void RegSetWarningHandler(RegWarningHandler handler) {
  std::lock_guard lock(vzreg::g_warningMutex);
  vzreg::g_warningHandler = std::move(handler);
}

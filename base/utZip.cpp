/*
 * Unpacks a zip archive into a fresh temporary folder and builds archives from files and folder
 * trees. Unpacking goes through the archive twice: first to collect names and declared sizes,
 * which are checked as a whole, then to write the entries in the same order. A refused name or
 * size deletes the folder again. Packing starts with ZipCreate, sends files and folders alike
 * through AddEntry and ends with ZipClose, which writes the central directory.
 */
#include "base/utZip.h"

#include <minizip/unzip.h>
#include <sys/stat.h>
#include <zlib.h>

#include <ctime>
#include <fstream>
#include <system_error>

#include "base/FileInfo.h"
#include "base/utEntryName.h"
#include "base/utShellOps.h"
#include "base/utUnicode.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kCopyChunk = 65536;
constexpr uLong kUtf8NameFlag = 1u << 11;

// Names are read as UTF-8, which ASCII names and those flagged as UTF-8 (bit 11) are.
std::u16string EntryName(const std::string& raw) { return Utf8ToUtf16(raw); }

struct EntryRecord {
  std::u16string name;
  std::uint64_t size;  // as the central directory declares it
};

// The order of the records matters, because UnpackAll pairs them with the archive's entries by
// position. A read failure ends the list early, and UnpackAll then goes no further than the list.
std::vector<EntryRecord> ReadEntries(unzFile zip) {
  std::vector<EntryRecord> entries;
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    unz_file_info64 info;
    char name[1024];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    name[sizeof name - 1] = '\0';  // a longer name is cut here, and refused as too long
    entries.push_back({NormaliseEntryName(EntryName(name)), info.uncompressed_size});
  }
  return entries;
}

// Damage costs only the entry concerned, and UnpackAll goes on with the next; an entry that
// outgrows its declared size ends the whole unpacking.
enum class Unpacked { kOk, kDamaged, kPastDeclaredSize };

// Takes the unpacked bytes of one entry: counts them against the declared size, sums their CRC and
// writes them out.
class EntryWriter {
 public:
  EntryWriter(std::ofstream& out, const unz_file_info64& info) : out_(out), info_(info) {}

  // False, with nothing written, once the bytes go past the declared size.
  bool Take(const char* bytes, std::size_t n) {
    written_ += n;
    // The count is raised before the test, so after one refusal Complete is false as well.
    if (written_ > info_.uncompressed_size) return false;
    crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(n));
    out_.write(bytes, static_cast<std::streamsize>(n));
    return true;
  }
  bool Complete() const { return written_ == info_.uncompressed_size && crc_ == info_.crc && out_.good(); }

 private:
  // The stream and the entry's info are only referred to and must outlive the writer.
  std::ofstream& out_;
  const unz_file_info64& info_;
  std::uint64_t written_ = 0;
  uLong crc_ = crc32(0, nullptr, 0);
};

class RawInflater {
 public:
  // Negative window bits select raw deflate data without a zlib header, the form in which zip
  // keeps it.
  RawInflater() { ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
  ~RawInflater() {
    if (ready_) inflateEnd(&stream_);
  }
  // Not copyable, because inflateEnd must run once for each stream set up.
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;
  bool Ready() const { return ready_; }
  z_stream& Stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

// The entry's raw bytes are read and inflated here rather than by minizip, which stops at the declared
// size on its own and so hides data that goes on past it.
Unpacked InflateEntry(unzFile zip, EntryWriter& writer) {
  RawInflater inflater;
  if (!inflater.Ready()) return Unpacked::kDamaged;
  z_stream& stream = inflater.Stream();
  std::vector<char> input(kCopyChunk), output(kCopyChunk);
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    const int got = unzReadCurrentFile(zip, input.data(), static_cast<unsigned>(input.size()));
    if (got < 0) return Unpacked::kDamaged;
    if (got == 0) break;  // the data ended before the stream's end mark: whole only if size and CRC hold
    stream.next_in = reinterpret_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(got);
    // One chunk of input can inflate to many chunks of output. A full output buffer means that
    // more may be waiting, so inflate runs again on the same input; if nothing was left, it
    // answers Z_BUF_ERROR, which is no failure here.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(output.data());
      stream.avail_out = static_cast<uInt>(output.size());
      rc = inflate(&stream, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return Unpacked::kDamaged;
      // Checked for each output chunk, so an entry that expands far past its declared size is
      // stopped at the first chunk that passes it, before that chunk is written.
      if (!writer.Take(output.data(), output.size() - stream.avail_out)) return Unpacked::kPastDeclaredSize;
    } while (rc == Z_OK && stream.avail_out == 0);
  }
  return writer.Complete() ? Unpacked::kOk : Unpacked::kDamaged;
}

Unpacked CopyStoredEntry(unzFile zip, EntryWriter& writer) {
  std::vector<char> input(kCopyChunk);
  int got;
  while ((got = unzReadCurrentFile(zip, input.data(), static_cast<unsigned>(input.size()))) > 0) {
    if (!writer.Take(input.data(), static_cast<std::size_t>(got))) return Unpacked::kPastDeclaredSize;
  }
  // A negative count is a read error, unlike the 0 at the end of the data.
  return got == 0 && writer.Complete() ? Unpacked::kOk : Unpacked::kDamaged;
}

// Writes the current entry to `target`; a damaged entry leaves no partial file behind. Encrypted
// entries and methods other than stored and deflated count as damaged.
Unpacked UnpackCurrent(unzFile zip, const fs::path& target) {
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return Unpacked::kDamaged;
  // Bit 0 of the flags marks an encrypted entry.
  if ((info.flag & 1) || (info.compression_method != 0 && info.compression_method != Z_DEFLATED))
    return Unpacked::kDamaged;
  std::error_code ec;
  // An archive may hold a file without an entry for its folder, so the parents are made here.
  fs::create_directories(target.parent_path(), ec);
  int method = 0, level = 0;
  // The final 1 opens the entry raw: minizip then hands out the stored bytes as they are and does
  // not check the CRC, which is left to EntryWriter.
  if (ec || unzOpenCurrentFile2(zip, &method, &level, 1) != UNZ_OK) return Unpacked::kDamaged;
  Unpacked result;
  {
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    EntryWriter writer(out, info);
    result = method == Z_DEFLATED ? InflateEntry(zip, writer) : CopyStoredEntry(zip, writer);
    // Closing flushes the last bytes, so a write failure such as a full disk may show only now.
    out.close();
    if (result == Unpacked::kOk && !out.good()) result = Unpacked::kDamaged;
  }
  if (unzCloseCurrentFile(zip) != UNZ_OK && result == Unpacked::kOk) result = Unpacked::kDamaged;
  if (result != Unpacked::kOk) fs::remove(target, ec);
  return result;
}

// False, with the entry's name in `tooLarge`, when an entry inflates past its declared size.
bool UnpackAll(unzFile zip, const fs::path& folder, const std::vector<EntryRecord>& entries,
               std::u16string& tooLarge) {
  size_t i = 0;
  // The index and the archive's cursor must advance together, since the checked name comes from
  // the list and the data from the archive.
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK && i < entries.size(); rc = unzGoToNextFile(zip), ++i) {
    const std::u16string& name = entries[i].name;
    fs::path target = folder / ToFsPath(name);
    std::error_code ec;
    // A name that ends in a slash stands for a folder and has no data to unpack.
    if (name.back() == u'/') {
      fs::create_directories(target, ec);
    } else if (UnpackCurrent(zip, target) == Unpacked::kPastDeclaredSize) {
      tooLarge = name;
      return false;
    }
  }
  return true;
}

zip_fileinfo InfoFor(const fs::path& file) {
  zip_fileinfo info{};
  struct stat st;
  // A file that cannot be examined gets an all-zero date rather than failing the entry.
  if (::stat(file.c_str(), &st) != 0) return info;
  std::tm local{};
  localtime_r(&st.st_mtime, &local);
  // Zip dates are local time; minizip takes the month from 0, as std::tm has it, but the full
  // year.
  info.tmz_date = {static_cast<uInt>(local.tm_sec), static_cast<uInt>(local.tm_min),
                   static_cast<uInt>(local.tm_hour), static_cast<uInt>(local.tm_mday),
                   static_cast<uInt>(local.tm_mon), static_cast<uInt>(local.tm_year + 1900)};
  return info;
}

bool IsAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// A null file makes an entry without data, used for folders; the caller supplies the slash at the
// end of the name.
bool AddEntry(zipFile zip, const std::u16string& name, const CFileInfo* file) {
  std::string utf8 = Utf16ToUtf8(name);
  fs::path source = file ? ToFsPath(file->GetFilePath()) : fs::path();
  zip_fileinfo info = file ? InfoFor(source) : zip_fileinfo{};
  // The 32-bit size fields reserve 0xFFFFFFFF as the sign of a zip64 entry, so files from that
  // size on need the larger form.
  int zip64 = file && file->GetSize() >= 0xFFFFFFFFull ? 1 : 0;
  if (zipOpenNewFileInZip4_64(zip, utf8.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                              0, 0, IsAscii(utf8) ? 0 : kUtf8NameFlag, zip64) != ZIP_OK) {
    return false;
  }
  bool ok = true;
  if (file) {
    std::ifstream in(source, std::ios::binary);
    std::vector<char> buffer(kCopyChunk);
    ok = in.is_open();
    // The last read usually comes up short and sets the stream's fail state, so its bytes are
    // written before the loop tests the stream again.
    while (ok && in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      std::streamsize got = in.gcount();
      if (got > 0) ok = zipWriteInFileInZip(zip, buffer.data(), static_cast<unsigned>(got)) == ZIP_OK;
    }
    // Tells the end of the file from a read error, which would leave a shortened entry.
    ok = ok && in.eof();
  }
  // The entry is closed even when copying failed, since the archive cannot take another one while
  // it is open.
  return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

bool IsImageFolder(const CFileInfo& entry) {
  return MatchWildcard(entry.GetFileTitle(), u"image");  // no wildcards: a comparison without case
}

}  // namespace

std::u16string UnzipToTempFolder(const std::u16string& zipPath, std::vector<std::u16string>* refused,
                                 std::uint64_t limit) {
  std::u16string folder = MakeFreshTempFolder();
  if (folder.empty()) return folder;
  unzFile zip = unzOpen64(ToFsPath(zipPath).c_str());
  // An archive that cannot be opened gives the new, empty folder, whereas a refused one gives an
  // empty name.
  if (!zip) return folder;
  std::vector<EntryRecord> entries = ReadEntries(zip);
  bool safe = true;
  // Goes through all entries so that every refused name is reported, not just the first.
  for (const EntryRecord& entry : entries) {
    if (IsSafeEntryName(entry.name)) continue;
    safe = false;
    if (refused) refused->push_back(entry.name);
  }
  // Declared sizes are checked before anything is written; unpacking holds each entry to its own.
  std::uint64_t total = 0;
  for (const EntryRecord& entry : entries) {
    if (!safe) break;
    // Written as a subtraction because total + size could wrap; total never exceeds the limit
    // here. With a limit of 100 and 60 used, 40 passes and 41 is refused.
    if (entry.size > limit - total) {
      safe = false;
      if (refused) refused->push_back(entry.name);
    }
    total += entry.size;
  }
  std::u16string tooLarge;
  if (safe && !UnpackAll(zip, ToFsPath(folder), entries, tooLarge)) {
    safe = false;
    if (refused) refused->push_back(tooLarge);
  }
  unzClose(zip);
  if (safe) return folder;
  // Removes whatever was unpacked before the refusal.
  DeleteTree(folder, true);
  return {};
}

bool ZipAddFolderTree(zipFile zip, const std::u16string& folderText, const std::u16string& prefix, int depth) {
  CFileInfoArray entries;
  entries.AddDir(folderText, u"*", false, CFileInfoArray::kPathAscending, true, nullptr, nullptr);
  bool ok = true;
  for (int i = 0; i < entries.GetSize(); ++i) {
    const CFileInfo& entry = entries[i];
    std::u16string name = prefix.empty() ? entry.GetFileName() : prefix + u"/" + entry.GetFileName();
    if (!entry.IsDirectory()) {
      // The call stands before `ok` so that the remaining entries are still added after a failure.
      ok = AddEntry(zip, name, &entry) && ok;
      continue;
    }
    // Linked folders are left out, which also keeps a link to a parent folder from recursing
    // without end. The image folder is skipped only at depth 1.
    if ((depth == 1 && IsImageFolder(entry)) || entry.IsLink()) continue;
    // The folder gets its own entry so that an empty one is kept too.
    ok = AddEntry(zip, name + u"/", nullptr) && ok;
    ok = ZipAddFolderTree(zip, entry.GetFilePath() + u"/", name, depth + 1) && ok;
  }
  return ok;
}

zipFile ZipCreate(const std::u16string& path) {
  // Starts a new archive, replacing a file already at that path; the result is null when it cannot
  // be opened.
  return zipOpen64(ToFsPath(path).c_str(), APPEND_STATUS_CREATE);
}

bool ZipAddFile(zipFile zip, const std::u16string& name, const std::u16string& sourcePath) {
  if (zip == nullptr || name.empty()) return false;
  // Taken as a plain name: a "*" or "?" in it is no pattern.
  std::error_code ec;
  const fs::path source = ToFsPath(sourcePath);
  const fs::directory_entry found(source, ec);
  // A folder or a missing file is refused before an entry is begun.
  if (ec || !found.is_regular_file(ec)) return false;
  CFileInfo file;
  file.Create(found, FromFsPath(source.parent_path()) + u"/", 0);
  return AddEntry(zip, name, &file);
}

bool ZipAddFolderEntry(zipFile zip, const std::u16string& name) {
  if (zip == nullptr || name.empty()) return false;
  // The slash at the end is what marks the entry as a folder, for UnpackAll as well.
  return AddEntry(zip, name.back() == u'/' ? name : name + u"/", nullptr);
}

// A null handle gives false, so the result of a failed ZipCreate can be passed on here.
bool ZipClose(zipFile zip) { return zip != nullptr && zipClose(zip, nullptr) == ZIP_OK; }

/*
 * Turns a filled request object into one blocking libcurl transfer and supplies the digest and
 * text conversions that requests are built from. The runner calls the request's virtual Prepare,
 * which makes a fresh handle and, for a POST, a multipart form out of two linked lists. The
 * transfer then appends the body to the request's own string, and the runner reduces the outcome
 * to 0 or 1. Time limits are process-wide and read during Setup, so a change reaches the next
 * request and not one already running.
 */
#include "app/prod/win32/running/service/HttpMethod.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>

#include "base/cmd5/cmd5.h"
#include "base/utUnicode.h"

namespace {

// The starting values repeat the defaults of HttpTimeouts and have to change with them. Each limit
// is atomic by itself, but the three are not switched as one unit.
std::atomic<long> gConnectMs{15000};
std::atomic<long> gTotalMs{300000};
std::atomic<long> gLowSpeedSeconds{60};

// The library's global set-up is not thread-safe and the upload worker may build the first request.
void InitLibraryOnce() {
  // Threads that arrive during the first call wait until it has finished, so no handle is made
  // before the library is ready.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

size_t WriteAnswer(char* data, size_t size, size_t count, void* target) {
  if (target == nullptr) return 0;  // aborts the transfer
  // The body arrives in pieces, so each is added to what is already there. The returned count must
  // equal the bytes offered, because libcurl treats any other number as a write error.
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

}  // namespace

void SetHttpTimeouts(const HttpTimeouts& timeouts) {
  gConnectMs.store(long(timeouts.connect.count()), std::memory_order_release);
  gTotalMs.store(long(timeouts.total.count()), std::memory_order_release);
  gLowSpeedSeconds.store(long(timeouts.lowSpeedTime.count()), std::memory_order_release);
}

HttpTimeouts GetHttpTimeouts() {
  HttpTimeouts t;
  t.connect = std::chrono::milliseconds(gConnectMs.load(std::memory_order_acquire));
  t.total = std::chrono::milliseconds(gTotalMs.load(std::memory_order_acquire));
  t.lowSpeedTime = std::chrono::seconds(gLowSpeedSeconds.load(std::memory_order_acquire));
  return t;
}

CHttpMethod::CHttpMethod(const std::u16string& url, int isHttps) : isHttps(isHttps), url(url) {
  InitLibraryOnce();
}

CHttpMethod::~CHttpMethod() { Cleanup(); }

CURL* CHttpMethod::Setup() {
  Cleanup();
  CURL* h = curl_easy_init();
  if (h == nullptr) return nullptr;
  const HttpTimeouts limits = GetHttpTimeouts();
  // libcurl copies string options, so this temporary may vanish at once. The address given for the
  // answer is not copied, so the request object must outlive the transfer.
  curl_easy_setopt(h, CURLOPT_URL, ToUtf8(url.c_str()).c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteAnswer);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect would re-send the token and the files to whatever host the answer names.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connect.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(limits.total.count()));
  // Works together with the next limit: under the default values a server that accepts and then
  // stays silent is dropped after about 60 seconds, not after the full 300.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(limits.lowSpeedTime.count()));
  handle = h;
  return h;
}

void CHttpMethod::Cleanup() {
  if (handle != nullptr) curl_easy_cleanup(handle);
  handle = nullptr;
}

std::u16string CHttpMethod::GetAnswerText() const {
  if (answer.empty()) return {};
  return Utf8ToWide(answer);
}

CGetMethod::CGetMethod(const std::u16string& url, int isHttps) : CHttpMethod(url, isHttps) {}

CURL* CGetMethod::Prepare() {
  prepareError_ = 0;
  return Setup();
}

CPostMethod::CPostMethod(const std::u16string& url, int isHttps) : CHttpMethod(url, isHttps) {}

CPostMethod::~CPostMethod() {
  // The form is released while its handle still exists. The base destructor calls Cleanup again
  // and finds a null handle, which it skips.
  FreeList(fieldList);
  FreeList(fileList);
  FreeForm();
  Cleanup();
}

void CPostMethod::Append(HttpFormNode_S*& list, const std::u16string& name, const std::u16string& value) {
  // Walking over the links rather than the nodes makes the empty list an ordinary case and keeps
  // the parts in the order they were added.
  HttpFormNode_S** tail = &list;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = new HttpFormNode_S{name, value, nullptr};
}

void CPostMethod::FreeList(HttpFormNode_S*& list) {
  while (list != nullptr) {
    HttpFormNode_S* next = list->next;
    delete list;
    list = next;
  }
}

void CPostMethod::FreeForm() {
  if (form != nullptr) curl_mime_free(form);
  form = nullptr;
}

void CPostMethod::AddField(const std::u16string& name, const std::u16string& value) {
  Append(fieldList, name, value);
}

void CPostMethod::AddFile(const std::u16string& name, const std::u16string& path) {
  Append(fileList, name, path);
}

CURL* CPostMethod::Prepare() {
  prepareError_ = 0;
  // The form refers to the handle it was made for, so it goes before the handle does.
  FreeForm();
  if (Setup() == nullptr) return nullptr;
  form = curl_mime_init(handle);
  for (const HttpFormNode_S* node = fieldList; node != nullptr; node = node->next) {
    curl_mimepart* part = curl_mime_addpart(form);
    const std::string value = WideToUtf8(node->value);
    curl_mime_name(part, ToUtf8(node->name.c_str()).c_str());
    // The explicit length keeps a NUL inside a value, and the library copies both name and data,
    // so the local strings may go.
    curl_mime_data(part, value.data(), value.size());
  }
  for (const HttpFormNode_S* node = fileList; node != nullptr; node = node->next) {
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, ToUtf8(node->name.c_str()).c_str());
    // The library takes the base name as the part's file name and reads the file during the transfer;
    // a file it cannot read now stops the request before anything is sent.
    const CURLcode code = curl_mime_filedata(part, ToUtf8(node->value.c_str()).c_str());
    // Keeps the first failure only; Execute reports it as curlError.
    if (code != CURLE_OK && prepareError_ == 0) prepareError_ = code;
  }
  // The handle only refers to the form, which therefore has to stay alive until the transfer ends.
  curl_easy_setopt(handle, CURLOPT_MIMEPOST, form);
  return handle;
}

int CHttpRunner::Execute(CHttpMethod& request) {
  CURL* h = request.Prepare();
  if (h == nullptr) return 1;
  if (request.prepareError_ != 0) {
    request.curlError = request.prepareError_;
    return 1;
  }
  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    request.curlError = code;
    return 1;
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // A 404 or an unfollowed 302 is a completed transfer to libcurl, so the status needs its own
  // test; by then the body is already in the answer.
  if (status < 200 || status > 299) {
    request.curlError = CURLE_HTTP_RETURNED_ERROR;
    return 1;
  }
  return 0;
}

std::string Md5Hex(std::string_view bytes) {
  CMD5 md5;
  md5.Update(reinterpret_cast<const unsigned char*>(bytes.data()), uint32_t(bytes.size()));
  md5.Finalize();
  return std::string(md5.HexDigest().get());
}

std::u16string Utf8ToWide(std::string_view bytes) {
  std::u16string text = Utf8ToUtf16(bytes);
  const size_t nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.resize(nul);
  return text;
}

std::string WideToUtf8(std::u16string_view text) { return Utf16ToUtf8(text); }

std::string ToUtf8(const char16_t* text) { return text == nullptr ? std::string() : WideToUtf8(text); }

std::string UrlEncode(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    // A plain char may be negative, which would spoil the table index below. For "/" (0x2F) the
    // two halves are 2 and 15, giving "%2f".
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) {
      out += char(b);
    } else if (b == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

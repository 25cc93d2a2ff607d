#pragma once
// The one synchronous HTTP layer of the service client: a request object is filled, performed once by
// CHttpRunner::Execute and read back as wide text. A POST is always a multipart form whose text fields
// go before its file parts on the wire, whatever order they were added in.
// A transfer counts as done only when the server answered a 2xx status; the body of any other answer
// is kept all the same, so callers still see an error page.
#include <chrono>
#include <string>
#include <string_view>

typedef void CURL;
struct curl_mime;

struct HttpFormNode_S {
  std::u16string name;
  std::u16string value;  // a field's text, or the full path of a file part
  HttpFormNode_S* next = nullptr;
};

class CHttpMethod {
 public:
  CHttpMethod(const std::u16string& url, int isHttps);
  virtual ~CHttpMethod();
  CHttpMethod(const CHttpMethod&) = delete;
  CHttpMethod& operator=(const CHttpMethod&) = delete;

  // Sets up a fresh handle for the transfer; null when none can be made.
  virtual CURL* Prepare() = 0;
  // Releases a handle of an earlier setup and makes a new one for `url`; null when none can be made.
  CURL* Setup();
  void Cleanup();
  // The body as wide text: invalid UTF-8 becomes U+FFFD, and the text ends at a NUL.
  std::u16string GetAnswerText() const;

  int curlError = 0;
  int isHttps;
  std::u16string url;
  CURL* handle = nullptr;
  std::string answer;

 protected:
  friend class CHttpRunner;
  // A library code found while preparing (a file part that cannot be read); the transfer then never starts.
  int prepareError_ = 0;
};

class CGetMethod : public CHttpMethod {
 public:
  CGetMethod(const std::u16string& url, int isHttps);
  CURL* Prepare() override;
};

class CPostMethod : public CHttpMethod {
 public:
  CPostMethod(const std::u16string& url, int isHttps);
  ~CPostMethod() override;

  void AddField(const std::u16string& name, const std::u16string& value);
  // The file is read only when the request is performed.
  void AddFile(const std::u16string& name, const std::u16string& path);
  CURL* Prepare() override;

  HttpFormNode_S* fieldList = nullptr;
  HttpFormNode_S* fileList = nullptr;
  curl_mime* form = nullptr;

 private:
  static void Append(HttpFormNode_S*& list, const std::u16string& name, const std::u16string& value);
  static void FreeList(HttpFormNode_S*& list);
  void FreeForm();
};

class CHttpRunner {
 public:
  // 0 when the transfer completed with a 2xx status; otherwise 1 with the library's code in curlError
  // (22 for any other status; the answer keeps what arrived).
  int Execute(CHttpMethod& request);
};

// Limits of every transfer. A service that accepts and never answers must not freeze the program.
struct HttpTimeouts {
  std::chrono::milliseconds connect{15000};
  std::chrono::milliseconds total{300000};
  std::chrono::seconds lowSpeedTime{60};  // a transfer below 1 byte/s for this long is aborted
};
// Lowers (or restores) the limits for every later request of the process; tests use it.
void SetHttpTimeouts(const HttpTimeouts& timeouts);
HttpTimeouts GetHttpTimeouts();

// MD5 digest of all bytes, as 32 lower-case hexadecimal digits.
std::string Md5Hex(std::string_view bytes);
// Lenient UTF-8 decoding (invalid sequences become U+FFFD) that ends at the first NUL.
std::u16string Utf8ToWide(std::string_view bytes);
std::string WideToUtf8(std::u16string_view text);
// WideToUtf8 of a C text; null gives the empty string.
std::string ToUtf8(const char16_t* text);
// Letters and digits stay, a blank becomes "+", every other byte "%xx" in lower-case hexadecimal.
std::string UrlEncode(std::string_view bytes);

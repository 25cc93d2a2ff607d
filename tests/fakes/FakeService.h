#pragma once
// vzfake::FakeService: the web service as the program's client must find it, on 127.0.0.1 (port 0)
// in the test's own process. Its HTTP and multipart parser is not libcurl's, and it checks its tokens
// with its own MD5 (OpenSSL's) over its own salt and password bytes, so a mistake of the client's
// digest or form code cannot cancel out.
//
// Every request is recorded. A request that breaks the rules (method, path, field names and order,
// files after fields, file names, auth, token, uid) gets status 400 and its reason is recorded in
// `problem`, so a test can check that nothing was refused. Per path the service can also misbehave:
// wait, answer 500, answer given bytes, drop the connection after N bytes, or never answer.
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vzfake {

struct RecordedPart {
  std::string name;
  std::string value;     // the text of a field, the bytes of a file
  std::string filename;  // empty for a text field
  std::string contentType;
  bool IsFile() const { return !filename.empty(); }
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> query;
  std::string contentType;
  std::vector<RecordedPart> parts;  // in wire order
  std::string problem;              // empty when the request kept every rule

  std::vector<std::string> FieldNames() const;
  std::vector<std::string> FileNames() const;  // the part names of the files
  const RecordedPart* Part(const std::string& name) const;
};

struct Account {
  std::string email;
  std::string passwordAnsi;  // the password's bytes in the client's ANSI code page (1252)
  int uid = 0;
  std::string name;
  std::string signature;  // handed out by a successful login
  bool facebook = false;
  std::string fbUid;
  std::string fbAccToken;
  bool fbExpired = false;  // a Facebook login then answers error type "36"
  std::string lastUploadUtc = "2024-05-01 10:20:30";
  std::map<int, std::string> deviceConfig;  // by device type
};

struct Fault {
  enum Kind { None, Delay, Status500, Body, DropAfter, NeverAnswer };
  Kind kind = None;
  std::chrono::milliseconds delay{0};  // Delay: before the normal answer
  std::string body;                    // Body: the answer's bytes
  int status = 200;                    // Body: the answer's status
  std::string location;                // Body: a Location header when not empty
  std::size_t dropAfter = 0;           // DropAfter: body bytes sent before the connection closes
  int onlyCall = 0;                    // 0: every call of the path; n: only its n-th call (from 1)
};

class FakeService {
 public:
  static constexpr const char* kClientName = "TestClient";
  static constexpr const char* kSalt = "s@lt-0f-14char";
  static constexpr const char* kGraphToken = "graph-token-1";

  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  int Port() const;
  std::string BaseUrl() const;  // http://127.0.0.1:<port>

  void AddAccount(const Account& account);
  Account GetAccount(const std::string& email) const;
  void SetFault(const std::string& path, const Fault& fault);
  void ClearFaults();
  // Answers any path with the given status, body and Location (a Fault::Body's fields), after `delay`
  // when it is set, as a site of the test's own would: the pages of a second origin, its redirects and
  // its late answers.
  void SetPage(const std::string& path, const Fault& answer);
  // The bytes served as the watch's firmware package.
  void SetFirmwarePackage(const std::string& bytes);

  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> RequestsTo(const std::string& path) const;
  std::vector<std::string> Problems() const;  // the reasons of every refused request
  void ClearRequests();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A TLS server on 127.0.0.1 with a freshly made self-signed certificate: a client that verifies
// certificates must refuse it before sending a request. Counts the requests that reached it.
class SelfSignedTlsServer {
 public:
  SelfSignedTlsServer();
  ~SelfSignedTlsServer();
  SelfSignedTlsServer(const SelfSignedTlsServer&) = delete;
  SelfSignedTlsServer& operator=(const SelfSignedTlsServer&) = delete;
  std::string BaseUrl() const;  // https://127.0.0.1:<port>
  int RequestCount() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// MD5 of the bytes as 32 lower-case hexadecimal digits, by OpenSSL.
std::string OpenSslMd5Hex(const std::string& bytes);

}  // namespace vzfake

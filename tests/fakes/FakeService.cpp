#include "tests/fakes/FakeService.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vzfake {

// The length goes in with the pointer, so zero bytes inside the text are digested too. MD5 yields
// 16 bytes, hence 32 lower-case hex digits, and tokens are compared with this exact spelling.
std::string OpenSslMd5Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xA7 becomes 'a' (10) and then '7'.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// Keeps the order of arrival and any repeated name, because CheckForm compares the whole list.
std::vector<std::string> RecordedRequest::FieldNames() const {
  std::vector<std::string> names;
  for (const RecordedPart& part : parts) {
    if (!part.IsFile()) names.push_back(part.name);
  }
  return names;
}

std::vector<std::string> RecordedRequest::FileNames() const {
  std::vector<std::string> names;
  for (const RecordedPart& part : parts) {
    if (part.IsFile()) names.push_back(part.name);
  }
  return names;
}

// Fields and files are searched alike and the first match wins. The pointer leads into `parts`, so
// it holds only until that vector changes.
const RecordedPart* RecordedRequest::Part(const std::string& name) const {
  for (const RecordedPart& part : parts) {
    if (part.name == name) return &part;
  }
  return nullptr;
}

namespace {

// Escapes quotes and backslashes, so a stored config {"a":1} travels as the JSON string
// "{\"a\":1}". Other bytes are copied as they are.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Such an answer goes out with status 200 and no recorded problem: the request was well formed and
// the service merely refused it.
std::string ErrorAnswer(const char* type) {
  return std::string("{\"error_type\":\"") + type + "\",\"error_string\":\"failed\"}";
}

// The client sends a password typed at sign-up as UTF-8 but digests its ANSI (1252) bytes; the
// characters of the tests lie in Latin-1, where the two agree.
std::string Latin1FromUtf8(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += char(c);
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      // The lead byte gives five bits and the next byte six: C3 A9 becomes (0x03 << 6) | 0x29 =
      // 0xE9. The index moves on here, so the second byte is not read again as a character.
      const unsigned code = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
      // Two bytes can encode values up to 0x7FF, but a Latin-1 byte ends at 0xFF; anything above
      // turns into a question mark.
      out += code <= 0xFF ? char(code) : '?';
    } else {
      // A longer sequence becomes a single question mark, since the loop below swallows its
      // continuation bytes: E2 82 AC gives one '?', not three.
      out += '?';
      while (i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

const std::string kPage =
    "<!DOCTYPE html><html><head><title>Vantor</title></head><body><p>Signed in.</p></body></html>";

}  // namespace

// State shared by the test thread and the server's handler threads. The members from `stopping`
// down are read and written under `mutex`; `port` is set before the listener thread starts.
struct FakeService::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  std::condition_variable wake;
  // Set once, by the destructor. Each wait on `wake` tests it, so a handler that starts waiting
  // after the notification still returns at once.
  bool stopping = false;
  std::vector<Account> accounts;
  std::map<std::string, Fault> faults;
  // Looked up before `faults`, so a path present in both is answered as a page, without being
  // checked or counted.
  std::map<std::string, Fault> pages;
  std::string firmwarePackage;
  // Calls per path, counted from 1, so that a fault's onlyCall can pick out the nth one.
  std::map<std::string, int> calls;
  std::vector<RecordedRequest> requests;
  // Sign-ups take their uids from here upwards. FindByUid returns the first match, so accounts
  // added by a test need other numbers.
  int nextUid = 500;
  int nextRecordId = 1001;

  // The caller must hold the mutex. The result points into `accounts`, and a later push_back may
  // move the elements and leave it dangling.
  Account* FindByEmail(const std::string& email) {
    for (Account& a : accounts) {
      if (a.email == email) return &a;
    }
    return nullptr;
  }
  // Compares as text, so no parsing can fail: "0500" or "abc" simply finds nobody.
  Account* FindByUid(const std::string& uid) {
    for (Account& a : accounts) {
      if (std::to_string(a.uid) == uid) return &a;
    }
    return nullptr;
  }

  // A missing part and an empty one both come back as an empty string; callers that care about the
  // difference run CheckForm first.
  static std::string Field(const RecordedRequest& r, const std::string& name) {
    const RecordedPart* part = r.Part(name);
    return part != nullptr ? part->value : std::string();
  }

  // The fields must be exactly `names`, in this order (or, with `optional`, some of them in this order,
  // each non-empty); then come the file parts `files` in order (a name in brackets may be left out).
  static std::string CheckForm(const RecordedRequest& r, const std::vector<std::string>& names, bool optional,
                               const std::vector<std::string>& files) {
    // An empty result means the form is right; otherwise the text names the first rule broken and
    // ends up in the request's `problem`.
    if (r.method != "POST") return "method " + r.method;
    // rfind with position 0 is a prefix test; the boundary after it differs from request to
    // request and is left open.
    if (r.contentType.rfind("multipart/form-data; boundary=", 0) != 0) return "content type " + r.contentType;
    bool seenFile = false;
    for (const RecordedPart& part : r.parts) {
      if (part.IsFile()) seenFile = true;
      else if (seenFile) return "field " + part.name + " after a file";
    }
    const std::vector<std::string> got = r.FieldNames();
    if (!optional) {
      if (got != names) return "fields out of order";
    } else {
      // `at` only moves forward through the allowed names. With message, link, picture allowed, a
      // form of message and picture steps over link and passes; picture before message runs off
      // the end and is reported as unexpected, and so is a repeated name.
      size_t at = 0;
      for (const std::string& name : got) {
        while (at < names.size() && names[at] != name) ++at;
        if (at == names.size()) return "unexpected field " + name;
        if (Field(r, name).empty()) return "empty optional field " + name;
        ++at;
      }
    }
    // A bracketed name joins the expected list only if it was sent. For "[bin]" and "file",
    // sending file alone or bin then file passes, while file then bin still fails the comparison
    // on order.
    std::vector<std::string> wanted;
    const std::vector<std::string> gotFiles = r.FileNames();
    for (const std::string& file : files) {
      if (file.front() != '[') wanted.push_back(file);
      else if (std::find(gotFiles.begin(), gotFiles.end(), file.substr(1, file.size() - 2)) != gotFiles.end())
        wanted.push_back(file.substr(1, file.size() - 2));
    }
    if (gotFiles != wanted) return "file parts";
    return {};
  }

  // Decimal text without leading zeros, as the client writes its numbers.
  static bool IsDecimal(const std::string& text) {
    // "0" and "886" pass; an empty text, "05" and "-1" do not.
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  }

  // The expected value depends on the client name alone, so it is the same for all accounts.
  static std::string CheckAuth(const std::string& auth) {
    return auth == OpenSslMd5Hex(kClientName) ? std::string() : "auth";
  }

  // Digests the ANSI bytes of the password, not the UTF-8 text of the sign-up form; the two differ
  // as soon as a letter lies outside ASCII.
  static std::string LoginToken(const Account& a) { return OpenSslMd5Hex(kSalt + OpenSslMd5Hex(a.passwordAnsi)); }
  // The signature sits between salt and password digest, so a client can build this token only
  // after a login or sign-up answer has given it the signature.
  static std::string SessionToken(const Account& a) {
    return OpenSslMd5Hex(kSalt + a.signature + OpenSslMd5Hex(a.passwordAnsi));
  }

  // An API request made within a session: auth, then the session token of the account `uid` names.
  std::string CheckSession(const std::string& auth, const std::string& token, const std::string& uid,
                           Account** account) {
    if (!CheckAuth(auth).empty()) return "auth";
    *account = FindByUid(uid);
    // Must come before the token comparison, which dereferences the account. When the result is
    // empty, `*account` is therefore never null.
    if (*account == nullptr) return "uid " + uid;
    if (token != SessionToken(**account)) return "session token";
    return {};
  }

  // Checks the request and builds the answer of the service; a broken rule comes back as the problem.
  std::string Answer(RecordedRequest& r, std::string& body, std::string& type) {
    // Held for the whole answer, because `account` points into the shared vector. The mutex is not
    // recursive, so Serve has to call this without holding it.
    std::lock_guard<std::mutex> lock(mutex);
    type = "application/json";
    const std::string& p = r.path;
    std::string problem;
    Account* account = nullptr;
    // Common gate of the session calls: form, then number format, then session. The first problem
    // is kept, and a true result guarantees that `account` is set.
    auto api = [&](const std::vector<std::string>& names, const std::vector<std::string>& files) {
      problem = CheckForm(r, names, false, files);
      for (const char* number : {"uid", "device_id", "device_type"}) {
        // Fields that this form does not have are skipped, for example device_type in getUserInfo.
        const RecordedPart* part = r.Part(number);
        if (problem.empty() && part != nullptr && !IsDecimal(part->value)) problem = std::string(number) + " not decimal";
      }
      if (problem.empty()) problem = CheckSession(Field(r, "auth"), Field(r, "token"), Field(r, "uid"), &account);
      return problem.empty();
    };
    if (p == "/api/v1/login.php" || p == "/api/v1/FBlogin.php") {
      const bool fb = p == "/api/v1/FBlogin.php";
      std::vector<std::string> names = {"auth", "token", "email"};
      if (fb) names.insert(names.end(), {"FBUid", "FBAccToken", "FBATExpiry"});
      problem = CheckForm(r, names, false, {});
      if (problem.empty()) problem = CheckAuth(Field(r, "auth"));
      // A malformed request ends here as a problem and gets a 400; wrong credentials below are
      // ordinary answers of the service with an error_type.
      if (!problem.empty()) return problem;
      account = FindByEmail(Field(r, "email"));
      // An account works only on the login path of its own kind: a Facebook account sent to
      // login.php gets the same answer as an unknown email.
      if (account == nullptr || account->facebook != fb) body = ErrorAnswer("6");
      else if (Field(r, "token") != LoginToken(*account)) body = ErrorAnswer("8");
      else if (fb && (Field(r, "FBUid") != account->fbUid || Field(r, "FBAccToken") != account->fbAccToken ||
                      account->fbExpired))
        body = ErrorAnswer("36");
      else
        body = "{\"error_type\":\"0\",\"error_string\":\"\",\"signature\":" + JsonString(account->signature) +
               ",\"uid\":" + std::to_string(account->uid) + "}";
    } else if (p == "/api/v1/signup.php") {
      problem = CheckForm(r, {"auth", "token", "email", "pwd", "name", "birth_year", "birth_month", "birth_day",
                              "gender_id"},
                          false, {});
      if (problem.empty()) problem = CheckAuth(Field(r, "auth"));
      if (!problem.empty()) return problem;
      Account fresh;
      fresh.email = Field(r, "email");
      fresh.passwordAnsi = Latin1FromUtf8(Field(r, "pwd"));
      fresh.name = Field(r, "name");
      // The number is taken before the token check, so a refused sign-up also uses one up and uids
      // may have gaps.
      fresh.uid = nextUid++;
      fresh.signature = "sig-" + std::to_string(fresh.uid);
      // Shows that the client digested the ANSI form of the password it sent as UTF-8. It uses the
      // login token, since the client has no signature yet.
      if (Field(r, "token") != LoginToken(fresh)) return "login token";
      if (FindByEmail(fresh.email) != nullptr) {
        body = ErrorAnswer("6");
      } else {
        accounts.push_back(fresh);
        // The uid is quoted here but a bare number in the login answer, so a client has to read
        // both forms.
        body = "{\"error_type\":\"0\",\"signature\":" + JsonString(fresh.signature) + ",\"uid\":\"" +
               std::to_string(fresh.uid) + "\"}";
      }
    } else if (p == "/api/v1/getUserInfo.php") {
      if (!api({"auth", "token", "uid"}, {})) return problem;
      body = "{\"error_type\":\"0\",\"uid\":" + std::to_string(account->uid) + ",\"name\":" +
             JsonString(account->name) + ",\"gender_id\":1,\"country_id\":\"886\",\"city_id\":\"2\",\"img_url\":\"\"}";
    } else if (p == "/api/v1/getLastUploadTime.php") {
      if (!api({"auth", "token", "uid", "device_id"}, {})) return problem;
      // The time is whatever the account holds; the upload calls below do not change it.
      body = "{\"error_type\":\"0\",\"datetime_utc\":" + JsonString(account->lastUploadUtc) + "}";
    } else if (p == "/api/v1/createTrainingRecordByGPX.php" || p == "/api/v1/createTrainingRecordByTCX.php") {
      const bool gpx = p == "/api/v1/createTrainingRecordByGPX.php";
      // Only the GPX call may carry a bin part, and it must come before the file.
      if (!api({"auth", "token", "uid", "device_id"}, gpx ? std::vector<std::string>{"[bin]", "file"}
                                                          : std::vector<std::string>{"file"}))
        return problem;
      for (const RecordedPart& part : r.parts) {
        if (part.name == "bin" && part.filename != "upload.bin") return "bin file name " + part.filename;
        if (part.name == "file" && part.filename != (gpx ? "upload.gpx" : "upload.tcx"))
          return "file name " + part.filename;
      }
      // Rejected uploads have returned by now, so ids run without gaps: the first accepted upload
      // gets 1001, the next 1002.
      body = "{\"error_type\":\"0\",\"record_id\":{\"r\":\"" + std::to_string(nextRecordId++) + "\"}}";
    } else if (p == "/api/v1/getDeviceConfig.php") {
      if (!api({"auth", "token", "uid", "device_type"}, {})) return problem;
      // device_type has passed IsDecimal, so atoi sees digits only and picks the same entry that
      // uploadDeviceConfig writes.
      body = "{\"error_type\":\"0\",\"device_config_json\":" +
             JsonString(account->deviceConfig[std::atoi(Field(r, "device_type").c_str())]) + "}";
    } else if (p == "/api/v1/uploadDeviceConfig.php") {
      if (!api({"auth", "token", "uid", "device_type", "config"}, {})) return problem;
      account->deviceConfig[std::atoi(Field(r, "device_type").c_str())] = Field(r, "config");
      body = "{\"error_type\":\"0\"}";
    } else if (p == "/download/firmware/Vantor/firmware.zip") {
      if (r.method != "GET") return "method " + r.method;
      body = firmwarePackage;
      type = "application/zip";
    } else if (p == "/pc_app/pc_create_feedback_api.php") {
      // This form and the others checked with `optional` true carry no auth or session token.
      // Fields may be left out here, but both files must be present.
      problem = CheckForm(r, {"user_id", "phone", "description", "CurrName", "PrevName"}, true,
                          {"Currfile", "Prefile"});
      // Set even when the form is wrong; Serve drops the body in favour of a 400 if there is a
      // problem.
      body = "{\"error_type\":\"0\"}";
    } else if (p == "/pc_app/pc_query_race_date_api.php") {
      problem = CheckForm(r, {"user_id", "country_id"}, true, {});
      body = "{\"dates\":[\"2024-05-01\"]}";
    } else if (p == "/pc_app/pc_query_race_api.php") {
      problem = CheckForm(r, {"user_id", "country_id", "year", "month"}, true, {});
      body = "{\"races\":[]}";
    } else if (p == "/pc_app/pc_create_race_photo_api.php") {
      problem = CheckForm(r, {"user_id", "race_id", "orig_name", "date_time"}, true, {"photo"});
      body = "{\"error_type\":\"0\"}";
    } else if (p == "/facebookApp/api/updateProject.php") {
      problem = CheckForm(r, {"fbPostId", "gmapFileLink", "projectName", "description", "pictureLink"}, true, {});
      body = "{\"result\":\"ok\"}";
    } else if (p == "/api/v1/goProfile.php" || p == "/api/v1/goShowUploadRecords.php") {
      if (r.method != "GET") return "method " + r.method;
      // A missing parameter reads as empty, which CheckSession then reports, instead of letting
      // at() throw.
      auto q = [&](const char* key) { return r.query.count(key) ? r.query.at(key) : std::string(); };
      problem = CheckSession(q("auth"), q("token"), q("uid"), &account);
      // Only the presence of rec_ids is required; its value may be empty.
      if (problem.empty() && p == "/api/v1/goShowUploadRecords.php" && !r.query.count("rec_ids"))
        problem = "rec_ids";
      body = kPage;
      type = "text/html";
    } else if (p == "/api/fb_v1/pc_fb_login.php") {
      body = kPage;
      type = "text/html";
    } else {
      // Any path not listed above is taken as a Graph call, so a mistyped one without the access
      // token is reported as "access token", not as an unknown path.
      problem = AnswerGraph(r, body);
    }
    return problem;
  }

  // The Graph API: /me, /me/albums, /me/feed, /<album>/photos and /<object>, each with the access token.
  std::string AnswerGraph(const RecordedRequest& r, std::string& body) {
    const auto token = r.query.find("access_token");
    if (token == r.query.end() || token->second != kGraphToken) return "access token";
    const std::string& p = r.path;
    // Splits at the second slash: "/me/albums" gives id "me" and rest "/albums", while "/42" has
    // no second slash and gives id "42" with an empty rest.
    const size_t second = p.find('/', 1);
    const std::string id = p.substr(1, second == std::string::npos ? std::string::npos : second - 1);
    const std::string rest = second == std::string::npos ? std::string() : p.substr(second);
    std::string problem;
    // Only a GET reads an object; a POST to the same path falls through to the unknown path
    // problem.
    if (rest.empty() && r.method == "GET") {
      body = id == "me" ? "{\"id\":\"42\",\"name\":\"Graph User\"}" : "{\"id\":" + JsonString(id) + "}";
    } else if (id == "me" && rest == "/albums") {
      problem = CheckForm(r, {"name", "message"}, true, {});
      body = "{\"id\":\"album-1\"}";
    } else if (rest == "/photos") {
      problem = CheckForm(r, {"message"}, true, {"file"});
      body = "{\"id\":\"photo-1\"}";
    } else if (id == "me" && rest == "/feed") {
      problem = CheckForm(r, {"message", "link", "picture", "name", "description"}, true, {});
      body = "{\"id\":\"post-1\"}";
    } else {
      problem = "unknown path " + p;
    }
    return problem;
  }

  // A page of the test's own site: answered after its delay (a slow site), or never once the service stops.
  void AnswerPage(const Fault& answer, httplib::Response& res) {
    if (answer.delay.count() > 0) {
      std::unique_lock<std::mutex> lock(mutex);
      // True means the service is stopping, and the response is then left unfilled. The wait
      // releases the mutex, so other requests go on meanwhile.
      if (wake.wait_for(lock, answer.delay, [this] { return stopping; })) return;
    }
    res.status = answer.status;
    if (!answer.location.empty()) res.set_header("Location", answer.location);
    res.set_content(answer.body, "text/html");
  }

  void Serve(RecordedRequest r, httplib::Response& res) {
    Fault fault;
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (const auto page = pages.find(r.path); page != pages.end()) {
        // Copied because the lock is dropped before the answer is sent, and a test may replace the
        // page in the meantime.
        const Fault answer = page->second;
        // Recorded before the delay, so a test can see the request while the page is still
        // pending.
        requests.push_back(std::move(r));
        lock.unlock();
        AnswerPage(answer, res);
        return;
      }
      const int call = ++calls[r.path];
      const auto found = faults.find(r.path);
      // 0 applies to every call. With onlyCall 2 the first call is normal, the second gets the
      // fault and the third is normal again.
      if (found != faults.end() && (found->second.onlyCall == 0 || found->second.onlyCall == call))
        fault = found->second;
    }
    std::string body, type;
    res.status = 200;
    // Runs before the fault is applied, so its effects stay: a valid sign-up answered with
    // Status500 has still created the account.
    r.problem = Answer(r, body, type);
    // Copied because `r` is moved into the record just below.
    const std::string problem = r.problem;
    {
      std::lock_guard<std::mutex> lock(mutex);
      requests.push_back(std::move(r));
    }
    // A broken rule wins over a fault, so a planned failure cannot hide a wrong request.
    if (!problem.empty()) {
      res.status = 400;
      res.set_content("Bad request: " + problem, "text/plain");
      return;
    }
    switch (fault.kind) {
      case Fault::Delay: {
        std::unique_lock<std::mutex> lock(mutex);
        // After the delay, or early when the service stops, the normal body is sent below the
        // switch.
        wake.wait_for(lock, fault.delay, [this] { return stopping; });
        break;
      }
      case Fault::Status500:
        res.status = 500;
        res.set_content("<html><body>Internal Server Error</body></html>", "text/html");
        return;
      case Fault::Body:
        res.status = fault.status;
        if (!fault.location.empty()) res.set_header("Location", fault.location);
        res.set_content(fault.body, "text/html");
        return;
      case Fault::DropAfter: {
        // Shared ownership, because the provider is called after this function has returned and
        // its locals are gone.
        auto full = std::make_shared<std::string>(fault.body.empty() ? body : fault.body);
        const size_t sent = std::min(fault.dropAfter, full->size());
        // Announces the full length but delivers less. With 100 bytes and dropAfter 40, the first
        // call writes 40, and the next comes with offset 40 and returns false, leaving the client
        // 60 bytes short.
        res.set_content_provider(full->size(), type,
                                 [full, sent](size_t offset, size_t, httplib::DataSink& sink) {
                                   if (offset >= sent) return false;  // closes the connection
                                   sink.write(full->data() + offset, sent - offset);
                                   return true;
                                 });
        return;
      }
      case Fault::NeverAnswer: {
        std::unique_lock<std::mutex> lock(mutex);
        // Holds the handler thread until the destructor sets `stopping`; without that wake-up the
        // join there would not end.
        wake.wait(lock, [this] { return stopping; });
        return;
      }
      case Fault::None:
        break;
    }
    res.set_content(body, type);
  }

  static RecordedRequest Record(const httplib::Request& req) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    // If a key is repeated in the query, the last value stays.
    for (const auto& [key, value] : req.params) r.query[key] = value;
    r.contentType = req.get_header_value("Content-Type");
    return r;
  }
};

// The handlers keep a reference to the heap-allocated Impl, which outlives them because the
// destructor joins the listener thread first.
FakeService::FakeService() : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.server.Get(R"(/.*)", [&impl](const httplib::Request& req, httplib::Response& res) {
    impl.Serve(Impl::Record(req), res);
  });
  // Reads the body through the ContentReader, so parts are stored in the order they arrive, which
  // is what CheckForm tests.
  impl.server.Post(R"(/.*)", [&impl](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
    RecordedRequest r = Impl::Record(req);
    if (req.is_multipart_form_data()) {
      // A form without parts is only its closing boundary, which this parser refuses (and marks 400);
      // the service takes it as an empty form.
      reader(
          [&r](const httplib::MultipartFormData& header) {
            r.parts.push_back({header.name, {}, header.filename, header.content_type});
            return true;
          },
          [&r](const char* data, size_t length) {
            // One part may arrive in several pieces, hence the append. The header callback has
            // already added the part, so back() exists.
            r.parts.back().value.append(data, length);
            return true;
          });
    } else {
      // A body that is not multipart is read to its end but not kept; the recorded content type is
      // enough for CheckForm to refuse it.
      std::string body;
      reader([&body](const char* data, size_t length) {
        body.append(data, length);
        return true;
      });
    }
    impl.Serve(std::move(r), res);
  });
  // Binding happens before the thread starts, so the system-chosen port is known when the
  // constructor returns.
  impl.port = impl.server.bind_to_any_port("127.0.0.1");
  impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
  // A stop before the listener runs is lost and the join would wait for ever.
  while (impl.port > 0 && !impl.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeService::~FakeService() {
  {
    // Set under the mutex, so a handler cannot test the flag, miss the notification and then go to
    // sleep.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  // Comes after the wake-up, since handlers still waiting would keep the listener thread from
  // finishing.
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int FakeService::Port() const { return impl_->port; }

std::string FakeService::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void FakeService::AddAccount(const Account& account) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Account a = account;
  // The same pattern as for sign-ups, so an account with uid 7 and no signature gets "sig-7".
  if (a.signature.empty()) a.signature = "sig-" + std::to_string(a.uid);
  impl_->accounts.push_back(a);
}

// Returns a copy, so later requests do not alter it; an unknown email gives a default Account.
Account FakeService::GetAccount(const std::string& email) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const Account* a = impl_->FindByEmail(email);
  return a != nullptr ? *a : Account{};
}

// One fault per path, the newest replacing the old. The call count is not reset, so onlyCall also
// counts calls made before this one.
void FakeService::SetFault(const std::string& path, const Fault& fault) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->faults[path] = fault;
}

void FakeService::SetPage(const std::string& path, const Fault& answer) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->pages[path] = answer;
}

void FakeService::SetFirmwarePackage(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->firmwarePackage = bytes;
}

// Pages and call counts stay as they are.
void FakeService::ClearFaults() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->faults.clear();
}

std::vector<RecordedRequest> FakeService::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

std::vector<RecordedRequest> FakeService::RequestsTo(const std::string& path) const {
  std::vector<RecordedRequest> out;
  // Requests() returns a copy that lives as long as the loop, so moving out of it leaves the
  // stored record intact.
  for (RecordedRequest& r : Requests()) {
    if (r.path == path) out.push_back(std::move(r));
  }
  return out;
}

// Page requests are never checked and so never show up here; an empty list means that the other
// requests kept the rules.
std::vector<std::string> FakeService::Problems() const {
  std::vector<std::string> out;
  for (const RecordedRequest& r : Requests()) {
    if (!r.problem.empty()) out.push_back(r.path + ": " + r.problem);
  }
  return out;
}

void FakeService::ClearRequests() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->requests.clear();
  // Starts the counting for onlyCall afresh, so the next request to a path is its first call
  // again.
  impl_->calls.clear();
}

struct SelfSignedTlsServer::Impl {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;
  // Atomic because handler threads raise it while the test reads it, with no mutex in this struct.
  std::atomic<int> requests{0};
};

SelfSignedTlsServer::SelfSignedTlsServer() : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.key = EVP_EC_gen("P-256");
  impl.cert = X509_new();
  // The field counts from zero, so 2 stands for X.509 version 3.
  X509_set_version(impl.cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(impl.cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(impl.cert), 0);
  // Valid from now for 3600 seconds, one hour.
  X509_gmtime_adj(X509_getm_notAfter(impl.cert), 3600);
  X509_set_pubkey(impl.cert, impl.key);
  X509_NAME* name = X509_get_subject_name(impl.cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                             -1, 0);
  // Issuer equal to subject, together with signing by its own key, makes the certificate
  // self-signed, so a client that checks the chain finds no known authority.
  X509_set_issuer_name(impl.cert, name);
  // Must come last, because the signature covers the fields set above; changing one afterwards
  // would make it invalid.
  X509_sign(impl.cert, impl.key, EVP_sha256());
  impl.server = std::make_unique<httplib::SSLServer>(impl.cert, impl.key);
  impl.server->Get(R"(/.*)", [&impl](const httplib::Request&, httplib::Response& res) {
    // Reached only after the TLS handshake, so a client that refuses the certificate leaves the
    // count at 0.
    ++impl.requests;
    res.set_content("{}", "application/json");
  });
  impl.server->Post(R"(/.*)", [&impl](const httplib::Request&, httplib::Response& res) {
    ++impl.requests;
    res.set_content("{}", "application/json");
  });
  impl.port = impl.server->bind_to_any_port("127.0.0.1");
  impl.thread = std::thread([&impl] { impl.server->listen_after_bind(); });
  while (impl.port > 0 && !impl.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

SelfSignedTlsServer::~SelfSignedTlsServer() {
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  // The listener has ended and the server goes before the certificate and key it was built from
  // are freed.
  impl_->server.reset();
  X509_free(impl_->cert);
  EVP_PKEY_free(impl_->key);
}

std::string SelfSignedTlsServer::BaseUrl() const { return "https://127.0.0.1:" + std::to_string(impl_->port); }

int SelfSignedTlsServer::RequestCount() const { return impl_->requests.load(); }

}  // namespace vzfake

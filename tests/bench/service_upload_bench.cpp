// Uploading workouts to the fake web service on 127.0.0.1: the upload conversation for 50 files of a
// workout's size against the same 50 POSTs made with bare libcurl (the conversation's own work, a login,
// the private copies, must stay small beside the transfers), and one file of 4 MB against one of 16 MB
// (the time must grow with the bytes, not faster).
// Left out beside a user's run: a network beyond loopback and a real service's own time (the fake
// answers at once), and the window that reports the upload. Every upload must reach the service and be
// answered OK (an error type of 0), on both sides.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/prod/win32/running/formats/ServiceSettings.h"
#include "app/prod/win32/running/service/ServiceRequests.h"
#include "app/prod/win32/running/service/WebService.h"
#include "base/utUnicode.h"
#include "tests/fakes/FakeService.h"
#include "tests/bench/bench_check.h"
#include "tests/bench/bench_folder.h"

namespace {

namespace fs = std::filesystem;
constexpr size_t kWorkoutBytes = 300 * 1024;

// A private home for the settings and a folder of workout files; the fake service with one account.
struct UploadBench {
  UploadBench() {
    SetWebBase(Utf8ToUtf16(fake.BaseUrl()));
    SetClientName(Utf8ToUtf16(vzfake::FakeService::kClientName));
    SetSalt(Utf8ToUtf16(vzfake::FakeService::kSalt));
    vzfake::Account account;
    account.email = "bench@example.org";
    account.passwordAnsi = "bench";
    account.uid = 7;
    fake.AddAccount(account);
  }

  std::vector<std::u16string> Workouts(int count, size_t bytes) {
    std::vector<std::u16string> paths;
    fs::create_directories(root / "GPX");
    for (int i = 0; i < count; ++i) {
      const fs::path file = root / "GPX" / (std::to_string(bytes) + "_" + std::to_string(i) + ".gpx");
      if (!fs::exists(file)) {
        std::string text = "<gpx>";
        while (text.size() + 6 < bytes) text += "<trkpt lat=\"25.0\" lon=\"121.5\"><time/></trkpt>\n";
        text.resize(bytes - 6, ' ');
        text += "</gpx>";
        FILE* out = fopen(file.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), out);
        fclose(out);
      }
      paths.push_back(Utf8ToUtf16(file.string()));
    }
    return paths;
  }

  // The uploads answered OK.
  int Upload(const std::u16string& list) {
    std::u16string signature, ids, raw;
    return CWebService().UploadGpxFiles(0, 7, u"bench@example.org", u"bench", list, 22, signature, ids, raw, u"", u"",
                                        u"");
  }

  // The uploads the service took since the last call (untimed: the service's record of them is copied).
  int Received(benchmark::State& state) {
    state.PauseTiming();
    const int received = int(fake.RequestsTo(kUploadPath).size());
    fake.ClearRequests();
    state.ResumeTiming();
    return received;
  }

  static constexpr const char* kUploadPath = "/api/v1/createTrainingRecordByGPX.php";

  vzbench::PrivateHome home{"vz_upload_bench"};
  const fs::path& root = home.path();
  vzfake::FakeService fake;
};

UploadBench& UploadState() {
  static UploadBench bench;
  return bench;
}

void BM_UploadGpxFiles50(benchmark::State& state) {
  const std::u16string list = JoinUploadPaths(UploadState().Workouts(50, kWorkoutBytes));
  for (auto _ : state) {
    const int answeredOk = UploadState().Upload(list);
    if (!vzbench::Check(state, answeredOk == 50 && UploadState().Received(state) == 50,
                        "an upload was not answered OK"))
      break;
  }
}
BENCHMARK(BM_UploadGpxFiles50)->Unit(benchmark::kMillisecond);

void BM_BareCurlPosts50(benchmark::State& state) {
  const std::vector<std::u16string> files = UploadState().Workouts(50, kWorkoutBytes);
  const std::string url = UploadState().fake.BaseUrl() + UploadBench::kUploadPath;
  const std::string auth = vzfake::OpenSslMd5Hex(vzfake::FakeService::kClientName);
  const std::string token = vzfake::OpenSslMd5Hex(std::string(vzfake::FakeService::kSalt) + "sig-7" +
                                                  vzfake::OpenSslMd5Hex("bench"));
  const std::vector<std::pair<const char*, std::string>> fields = {
      {"auth", auth}, {"token", token}, {"uid", "7"}, {"device_id", "22"}};
  for (auto _ : state) {
    int answeredOk = 0;
    for (const std::u16string& file : files) {
      CURL* handle = curl_easy_init();
      curl_mime* form = curl_mime_init(handle);
      for (const auto& [name, value] : fields) {
        curl_mimepart* part = curl_mime_addpart(form);
        curl_mime_name(part, name);
        curl_mime_data(part, value.data(), value.size());
      }
      curl_mimepart* part = curl_mime_addpart(form);
      curl_mime_name(part, "file");
      curl_mime_filedata(part, Utf16ToUtf8(file).c_str());
      curl_mime_filename(part, "upload.gpx");
      std::string answer;
      curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
      curl_easy_setopt(handle, CURLOPT_MIMEPOST, form);
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION,
                       +[](char* data, size_t size, size_t count, void* target) {
                         static_cast<std::string*>(target)->append(data, size * count);
                         return size * count;
                       });
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
      long status = 0;
      if (curl_easy_perform(handle) == CURLE_OK &&
          curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
        answeredOk += status == 200 && answer.find("\"error_type\":\"0\"") != std::string::npos;
      curl_mime_free(form);
      curl_easy_cleanup(handle);
    }
    const int received = UploadState().Received(state);
    if (!vzbench::Check(state, answeredOk == 50 && received == 50, "a POST was not answered OK")) break;
  }
}
BENCHMARK(BM_BareCurlPosts50)->Unit(benchmark::kMillisecond);

void BM_UploadOneFile(benchmark::State& state) {
  const std::u16string list = JoinUploadPaths(UploadState().Workouts(1, size_t(state.range(0))));
  for (auto _ : state) {
    const int answeredOk = UploadState().Upload(list);
    if (!vzbench::Check(state, answeredOk == 1 && UploadState().Received(state) == 1, "the upload was not answered OK"))
      break;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_UploadOneFile)->Arg(4 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

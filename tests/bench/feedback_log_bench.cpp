// Preparing a log for the bug report: a 64 MiB log must cost about what a 1 MiB one costs (at most
// 1.5 times), since only the tail that is sent is read and masked.
// Left out beside a user's run: the report's dialog and its upload.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/prod/win32/running/service/FeedbackReport.h"
#include "tests/bench/bench_folder.h"

namespace {

namespace fs = std::filesystem;

// A UTF-16LE log of about `bytes` bytes with a byte-order mark, lines holding a secret now and then.
fs::path MakeLog(const fs::path& dir, std::size_t bytes) {
  const fs::path file = dir / "debuglog.log";
  std::ofstream out(file, std::ios::binary);
  out.write("\xff\xfe", 2);
  const std::u16string line = u"{\"error_type\":\"0\",\"signature\":\"abcdef123456\",\"name\":\"Ann\"} an ordinary line\n";
  std::string encoded;
  for (char16_t c : line) {
    encoded.push_back(char(c & 0xff));
    encoded.push_back(char(c >> 8));
  }
  for (std::size_t written = 2; written < bytes; written += encoded.size()) out.write(encoded.data(), std::streamsize(encoded.size()));
  return file;
}

void BM_PrepareFeedbackLog(benchmark::State& state) {
  const vzbench::TempFolder folder("vz_feedback_bench");
  const fs::path log = MakeLog(folder.path(), std::size_t(state.range(0)) << 20);
  const fs::path copy = folder.path() / "copy.log";
  for (auto _ : state) benchmark::DoNotOptimize(PrepareFeedbackLog(log.u16string(), copy.u16string(), {u"secret-pass"}));
}
BENCHMARK(BM_PrepareFeedbackLog)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

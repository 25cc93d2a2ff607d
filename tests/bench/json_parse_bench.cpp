// Reading a service-like answer of about 1 MB, and of a quarter and four times that size: the time
// per byte must stay flat as the text grows.
// Left out beside a user's run: the request and its transfer; the answer is read from memory.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "base/utFormat.h"
#include "base/utJsonReader.h"

namespace {

std::u16string ServiceAnswer(size_t bytes) {
  std::u16string text = u"{\"status\":0,\"message\":\"ok\",\"records\":[";
  for (int i = 0; text.size() * 2 < bytes; ++i) {
    if (i) text += u',';
    utFormatTo(text,
               u"{\"id\":%d,\"start\":\"2024-05-%02dT06:%02d:00Z\",\"distance\":%d.%03d,\"duration\":%d,"
               u"\"sport\":\"Running\",\"name\":\"Morning run \\u00e9 %d\",\"laps\":[%d,%d,%d],"
               u"\"lat\":25.0%05d,\"lon\":121.5%05d,\"public\":true,\"note\":null}",
               i, 1 + i % 28, i % 60, 5 + i % 20, i % 1000, 1800 + i, i, 300 + i % 7, 310, 305, i, i);
  }
  text += u"]}";
  return text;
}

void BM_ParseServiceAnswer(benchmark::State& state) {
  std::u16string text = ServiceAnswer(size_t(state.range(0)));
  for (auto _ : state) {
    utJsonReader_C reader;
    std::unique_ptr<utJsonValue_C> value(reader.ParseText(text.data(), int(text.size())));
    benchmark::DoNotOptimize(value.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}

}  // namespace

BENCHMARK(BM_ParseServiceAnswer)->Arg(256 << 10)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

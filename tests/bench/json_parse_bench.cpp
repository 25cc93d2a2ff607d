// Reading a service-like answer of about 1 MB, and of a quarter and four times that size: the time
// per byte must stay flat as the text grows.
// Left out beside a user's run: the request and its transfer; the answer is read from memory.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>

#include "base/utFormat.h"
#include "base/utJsonReader.h"
#include "base/utJsonValue.h"
#include "tests/bench/bench_check.h"

namespace {

// The answer and the number of its records.
std::pair<std::u16string, size_t> ServiceAnswer(size_t bytes) {
  std::u16string text = u"{\"status\":0,\"message\":\"ok\",\"records\":[";
  int i = 0;
  for (; text.size() * 2 < bytes; ++i) {
    if (i) text += u',';
    utFormatTo(text,
               u"{\"id\":%d,\"start\":\"2024-05-%02dT06:%02d:00Z\",\"distance\":%d.%03d,\"duration\":%d,"
               u"\"sport\":\"Running\",\"name\":\"Morning run \\u00e9 %d\",\"laps\":[%d,%d,%d],"
               u"\"lat\":25.0%05d,\"lon\":121.5%05d,\"public\":true,\"note\":null}",
               i, 1 + i % 28, i % 60, 5 + i % 20, i % 1000, 1800 + i, i, 300 + i % 7, 310, 305, i, i);
  }
  text += u"]}";
  return {text, size_t(i)};
}

// The reading gave the whole answer: its records all there, the last one whole.
bool ReadWhole(const utJsonValue_C* answer, size_t records) {
  utJsonObject_T* members = answer ? answer->GetObject() : nullptr;
  if (!members) return false;
  auto found = members->find(u"records");
  utJsonArray_T* list = found != members->end() && found->second ? found->second->GetArray() : nullptr;
  if (!list || list->size() != records || !list->back()->GetObject()) return false;
  auto id = list->back()->GetObject()->find(u"id");
  return id != list->back()->GetObject()->end() && id->second->GetInt64(-1) == int64_t(records - 1);
}

void BM_ParseServiceAnswer(benchmark::State& state) {
  const auto [text, records] = ServiceAnswer(size_t(state.range(0)));
  for (auto _ : state) {
    utJsonReader_C reader;
    std::unique_ptr<utJsonValue_C> value(reader.ParseText(text.data(), int(text.size())));
    if (!vzbench::Check(state, ReadWhole(value.get(), records), "the answer's records were not all read")) break;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}

}  // namespace

BENCHMARK(BM_ParseServiceAnswer)->Arg(256 << 10)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

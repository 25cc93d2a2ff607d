// Loading a registry store file whose one key holds 40 000 and 80 000 values: the load of twice the
// values must take about twice the time (it is read at every change of the file by another process).
// Left out beside a user's run: the notice of the change and what the readers of the values do.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/registry.h"
#include "platform/registry_tree.h"

namespace {

std::string StoreWithValues(int count) {
  vzreg::Key root;
  vzreg::Key& key = root.AddSubKey(u"Software").AddSubKey(u"Vevoziz");
  for (int i = 0; i < count; ++i) {
    const std::string name = "Point" + std::to_string(i);
    key.SetValue(std::u16string(name.begin(), name.end()), REG_DWORD, {BYTE(i), 0, 0, 0});
  }
  return vzreg::Serialize(root);
}

void BM_RegistryLoad(benchmark::State& state) {
  const std::string bytes = StoreWithValues(int(state.range(0)));
  for (auto _ : state) {
    auto tree = vzreg::Parse(bytes, nullptr);
    benchmark::DoNotOptimize(tree);
  }
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_RegistryLoad)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

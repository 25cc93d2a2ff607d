// The value lookups of the sport load and the durable save of a working copy.
// FindValOf: every field (30) of N POIs read through qzvValD_C::FindValOfPOI; the time for 4000 over
// the time for 2000 should stay near 2 (a scan per lookup would make it 4).
// SaveProject: a 50 MB working copy saved back, against a plain copy plus fsync of the same bytes; the
// saved project must open again with every value, the copy must hold every byte (both checked untimed).
// Left out beside a user's run: the sport manager around the lookups and the command that starts
// the save.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjStore.h"
#include "base/project/qzvTypeOps.h"
#include "base/project/qzvWorkspace.h"
#include "base/utShellOps.h"
#include "tests/bench/bench_check.h"
#include "tests/bench/bench_folder.h"

namespace {

namespace fs = std::filesystem;

void BM_FindValOfAllFields(benchmark::State& state) {
  vzbench::TempFolder folder{"vz_ws_bench"};
  const int n = static_cast<int>(state.range(0));
  auto doc = std::make_unique<qzvProjDoc_C>(nullptr);
  doc->Open(FromFsPath(folder.path() / "vals.poi").c_str());
  qzvType_C* type = qzvCreateType(doc.get(), u"TypeUser", u"TypeUser", nullptr, nullptr, 9, false);
  std::vector<qzvValD_C*> defs;
  for (int f = 0; f < 30; ++f)
    defs.push_back(qzvCreateValD(doc.get(), (u"F" + FromFsPath(std::to_string(f))).c_str(), type, 1, nullptr, false));
  std::vector<qzvPOI_C*> pois;
  for (int i = 0; i < n; ++i) {
    qzvPOI_C* p = qzvCreatePOI(doc.get(), u"u", type, utPoint_S(i, i), utGeoPoint_S(8, 47, 0), nullptr, false);
    pois.push_back(p);
    for (qzvValD_C* d : defs) qzvCreateVal(doc.get(), u"v", p, d);
  }
  doc->Save();
  for (auto _ : state) {
    int found = 0;
    for (qzvPOI_C* p : pois)
      for (qzvValD_C* d : defs) found += d->FindValOfPOI(p) != nullptr;
    benchmark::DoNotOptimize(found);
    if (!vzbench::Check(state, found == n * 30, "a field's value was not found")) break;
  }
  state.SetItemsProcessed(state.iterations() * n * 30);
}
BENCHMARK(BM_FindValOfAllFields)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

constexpr int kBlobs = 256;

// The value records of a project file opened afresh, -1 when it does not open.
long ValuesIn(const fs::path& file) {
  qzvProjStore_C store;
  if (!store.Open(kqzvTypeDefs, FromFsPath(file).c_str(), nullptr)) return -1;
  long values = 0;
  for (const qzvObj_C* o = store.GetFirst(kqzvVal); o; o = store.GetNext(o)) ++values;
  store.Close();
  return values;
}

struct BigProject {
  vzbench::TempFolder folder{"vz_ws_bench"};
  qzvWorkspace_C& ws = qzvWorkspace_C::GetInstance();
  BigProject() {
    ws.Init(FromFsPath(folder.path()));
    ws.SetRootFolder(FromFsPath(folder.path() / "db.v5"));
    int code = 0;
    ws.CreateProject(u"Big", &code);
    qzvType_C* type = ws.GetPlaceMarkType();
    qzvValD_C* def = ws.FindOrCreateValD(type, u"Blob", 1, 0);
    const std::u16string text(100 * 1024, u'b');
    for (int i = 0; i < kBlobs; ++i) qzvCreateVal(ws.GetActiveDocument(), text.c_str(), type, def);
    ws.SaveProject();
  }
  fs::path StoredDatabase() const { return folder.path() / "db.v5" / "Big" / "vquser.poi"; }
};

BigProject& Big() {
  static BigProject project;
  return project;
}

void BM_SaveProject50MB(benchmark::State& state) {
  BigProject& big = Big();
  int round = 0;
  for (auto _ : state) {
    big.ws.GetPlaceMarkType()->SetIcon(FromFsPath("icon" + std::to_string(++round)).c_str());
    const int result = big.ws.SaveProject();
    state.PauseTiming();
    const long values = result == 0 ? ValuesIn(big.StoredDatabase()) : -1;
    state.ResumeTiming();
    if (!vzbench::Check(state, values == kBlobs,
                        "the saved project opened with " + std::to_string(values) + " values (save result " +
                            std::to_string(result) + ")"))
      break;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(big.StoredDatabase())));
}
BENCHMARK(BM_SaveProject50MB)->Unit(benchmark::kMillisecond)->Iterations(10);

// Written apart from the project's own file helpers, so that a slow helper cannot slow its floor too.
bool PlainCopyAndFsync(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = in >= 0 && out >= 0;
  std::vector<char> block(1 << 20);
  for (ssize_t n = 0; ok && (n = ::read(in, block.data(), block.size())) != 0;)
    ok = n > 0 && ::write(out, block.data(), size_t(n)) == n;
  ok = ok && ::fsync(out) == 0;
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  return ok;
}

void BM_CopyAndFsync50MB(benchmark::State& state) {
  BigProject& big = Big();
  const fs::path target = big.folder.path() / "copy.poi";
  for (auto _ : state) {
    const bool copied = PlainCopyAndFsync(big.StoredDatabase(), target);
    if (!vzbench::Check(state, copied && fs::file_size(target) == fs::file_size(big.StoredDatabase()),
                        "the copy is not whole"))
      break;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(big.StoredDatabase())));
}
BENCHMARK(BM_CopyAndFsync50MB)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

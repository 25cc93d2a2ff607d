// The Read Log road from the command to the page address: the main dialog, the SDK library bound by
// name, a simulated watch whose flash is filled by 50 workouts (all newer than the last upload) on a
// line paced at 115200 baud, and the fake service on loopback. The time is set against the wire time
// of the frames exchanged (each byte 10 bits): the program should add little to the watch's own time.
// Left out beside a user's run: the main dialog is offscreen and its message boxes are recorded rather
// than waited on, the page is not opened in a browser (its address ends the road), and the service
// is on loopback.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <cstdlib>
#include <filesystem>

#include "app/prod/win32/running/formats/ServiceSettings.h"
#include "app/prod/win32/running/shell/DlgStatusBar.h"
#include "app/prod/win32/running/shell/VEvozaraVod.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/utUnicode.h"
#include "platform/prompts.h"
#include "tests/bench/bench_check.h"
#include "tests/fakes/FakeService.h"
#include "tests/sim/WatchFixtures.h"
#include "tests/sim/WatchSimulator.h"
#include "tests/bench/bench_app.h"
#include "tests/bench/bench_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWorkouts = 50;
constexpr int kPointsPerWorkout = 650;  // 16 250 bytes: four point sectors, five with the record
// The pauses the SDK owes the watch on this road, which are the watch's time and not the program's: each
// of its two downloads (the summary, then the selected workouts) ends with a 100 ms timer and a 500 ms
// pause before its final message.
constexpr double kDevicePauseSeconds = 2 * (0.1 + 0.5);

// A private home, the fake service with one account and the sport database with its user.
struct RoadBench {
  RoadBench() {
    vzbench::OffscreenApp();
    const std::u16string base = Utf8ToUtf16(fake.BaseUrl());
    SetWebBase(base);
    SetGraphBase(base);
    SetShareBase(base);
    SetClientName(Utf8ToUtf16(vzfake::FakeService::kClientName));
    SetSalt(Utf8ToUtf16(vzfake::FakeService::kSalt));
    vzfake::Account account;
    account.email = "bench@example.org";
    account.passwordAnsi = "bench";
    account.uid = 7;
    account.name = "Bench";
    account.signature = "sig-bench";
    fake.AddAccount(account);
    const fs::path workspace = Utf16ToUtf8(std::u16string(theApp.GetWorkspaceFolder().GetBuffer()));
    fs::create_directories(workspace);
    fs::create_directories(root / "program");
    CSportProjMgr* manager = CSportProjMgr::GetInstance();
    manager->SetWorkspace(Utf8ToUtf16((root / "program").string()));
    ready = manager->Open(Utf8ToUtf16(workspace.string()).c_str()) == 0;
    if (CSportUser* user = ready ? manager->CreateUser(u"bench@example.org", false) : nullptr) {
      user->SetDeviceName(u"7");
      user->SetPassword(u"bench");
    } else {
      ready = false;
    }
  }
  vzbench::PrivateHome home{"vz_road_bench"};
  const fs::path& root = home.path();
  vzfake::FakeService fake;
  bool ready = false;
};

RoadBench& Bench() {
  static RoadBench bench;
  return bench;
}

// 50 workouts from 2024-05-02 on, one a day at 12:30, 650 points each: 250 of the 254 session sectors.
void FillFlash(vzsim::WatchSimulator& watch) {
  vzsim::WatchFixture fixture;
  for (int i = 0; i < kWorkouts; ++i) {
    vzsim::SessionSpec spec;
    const int day = 2 + i;
    spec.start = {24, std::uint8_t(day <= 31 ? 5 : 6), std::uint8_t(day <= 31 ? day : day - 31), 12, 30, 0};
    spec.valueSeed = std::uint8_t(1 + i);
    vzsim::FixturePoint first;
    first.time = spec.start;
    first.time.minute = 31;
    first.longitude = 85000000;
    first.latitude = 471000000;
    first.altitude = 500;
    first.heartRate = 130;
    spec.stream = vzsim::FullPoints(first, kPointsPerWorkout).Data();
    spec.pointCount = kPointsPerWorkout;
    fixture.AddSession(spec);
  }
  fixture.Install(watch);
}

// The wire time of the frames exchanged: every command, and the replies to the reads (identifier and
// the bytes asked for), plus the device pauses. The few short replies to other commands are left out,
// which only makes the ratio stricter.
double WireSeconds(const vzsim::WatchSimulator& watch) {
  double bytes = 0;
  for (const vzsim::Bytes& c : watch.Commands()) {
    bytes += kFrameBytes + double(c.size());
    if (c.size() == 5 && c[0] == 0x12) bytes += kFrameBytes + 1 + c[4];
  }
  return bytes * kBitsPerByte / kBaud + kDevicePauseSeconds;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return sec(usage.ru_utime) + sec(usage.ru_stime);
}

// One road per iteration. Paced, the time is set against the wire time; unpaced, the line costs
// nothing and only the device pauses are the watch's, so the rest of the wall time against the CPU time
// of the whole process (every thread, the watch and the service included) shows what the road spends
// waiting for nothing.
void RunRoad(benchmark::State& state, bool paced) {
  RoadBench& bench = Bench();
  if (!bench.ready) return state.SkipWithError("the sport database could not be opened");
  double seconds = 0, wire = 0, late = 0, cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    vzsim::WatchSimulator watch;
    FillFlash(watch);
    watch.SetFaults({.pace = paced});
    watch.RegisterPort();
    RecordedPrompts prompts;
    fs::remove_all(Utf16ToUtf8(std::u16string(theApp.GetWorkspaceFolder().GetBuffer())) + "/GPX");
    CDlgStatusBar dialog;
    dialog.CheckUserLoginStatus();
    dialog.LoadVellixSdk();
    // Without the library the road would wait for replies that never come.
    if (!prompts.asked.empty()) return state.SkipWithError("the SDK library could not be bound");
    state.ResumeTiming();

    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = CpuSeconds();
    dialog.OnReadLog();
    while (dialog.IsRoadRunning())
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    seconds = clock.nsecsElapsed() / 1e9;
    cpu = CpuSeconds() - cpuBefore;
    state.SetIterationTime(seconds);
    wire = WireSeconds(watch);
    late = watch.DeviceLateSeconds();
    bool opened = false;
    std::string shown;
    for (const auto& q : prompts.asked) {
      opened = opened || q.kind == RecordedPrompts::Question::kUrl;
      if (q.kind == RecordedPrompts::Question::kMessageBox) shown += " \"" + Utf16ToUtf8(q.text) + "\"";
    }
    if (!opened) return state.SkipWithError(("the road ended without the page; shown:" + shown).c_str());
  }
  state.counters["workouts"] = kWorkouts;
  state.counters["cpu_s"] = cpu;
  if (paced) {
    // Without a command on the line there is no wire time to set the road against.
    if (wire <= 0) return state.SkipWithError("the road recorded no command");
    vzbench::ReportWireRatio(state, "time_per_wire", seconds, wire, late);
  } else {
    state.counters["wall_per_cpu"] = cpu > 0 ? (seconds - kDevicePauseSeconds) / cpu : 0;
  }
}

// VZ_NOPACE runs the road unpaced for profiling; it then has no wire time, so it reports no ratio to it.
void BM_ReadLogRoad(benchmark::State& state) {
  const bool paced = std::getenv("VZ_NOPACE") == nullptr;
  if (!paced) state.SetLabel("unpaced: VZ_NOPACE is set");
  RunRoad(state, paced);
}
void BM_ReadLogRoadUnpaced(benchmark::State& state) { RunRoad(state, false); }

BENCHMARK(BM_ReadLogRoad)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ReadLogRoadUnpaced)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

// A 50 MB update from a release server on 127.0.0.1, sent in 8 KiB chunks: update_install's
// whole road (manifest, download with an "update-progress" event per chunk received, minisign
// verification, the simulated installer), and the verification alone.
#include <benchmark/benchmark.h>

#include <atomic>

#include "../tests/support/temp_dir.h"
#include "../tests/support/updates.h"
#include "core/store.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/updates.h"
#include "shell/updater.h"
#include "updates/update.h"

namespace {

using namespace vantrel;

constexpr std::size_t kPackageBytes = 50'000'000;

// The shell as update_install sees it: events counted, the restart noted.
struct CountingApp : shell::App {
    shell::AppConfig cfg = shell::generate_context();
    std::atomic<std::uint64_t> events{0};
    std::atomic<int> last{-1};
    bool emit(std::string_view, std::string payload) override {
        ++events;
        last = std::stoi(payload);
        return true;
    }
    shell::Window* window(std::string_view) override { return nullptr; }
    const shell::AppConfig& config() const override { return cfg; }
    std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
    void restart() override {}
};

struct Release {
    testing::TempDir tmp;
    testing::MinisignKey key{tmp / "key"};
    testing::ReleaseServer server;
    std::filesystem::path file = tmp / "release" / "vantrel-0.2.8.exe";
    std::string signature;

    Release() {
        testing::write_file(file, simwin::simulated_update_package("0.2.8", kPackageBytes));
        signature = key.sign(file);
        server.package = testing::slurp(file);
        server.chunk = 8 * 1024;
        server.manifest = testing::manifest_json("0.2.8", server.url("/package.exe"), signature);
    }
};

void BM_UpdateInstall50MB(benchmark::State& state) {
    Release release;
    simwin::SimMachine machine(release.tmp / "sim");
    simwin::set_update_source(machine, release.server.url("/latest.json"),
                              release.key.config_value());
    CountingApp app;
    AppState app_state(std::make_shared<LiveState>(), open_database(data_dir(machine)).value(),
                       "competitive", false);
    Engine engine{machine, app, app_state, {}, {}, {}};
    for (auto _ : state) {
        app.events = 0;
        engine.update_running = false;
        const Status s = update_install(engine);
        if (!s) state.SkipWithError(s.error().c_str());
    }
    state.counters["events"] = static_cast<double>(app.events.load());
    state.counters["last_percent"] = app.last.load();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}
BENCHMARK(BM_UpdateInstall50MB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_VerifyPackage50MB(benchmark::State& state) {
    Release release;
    const auto sig = shell::parse_signature(release.signature);
    const auto key = shell::parse_public_key(release.key.config_value());
    for (auto _ : state) {
        const Status s = shell::verify_file(release.file, *sig, *key);
        if (!s) state.SkipWithError(s.error().c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}
BENCHMARK(BM_VerifyPackage50MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// A 50 MB update from a release server on 127.0.0.1, sent in 8 KiB chunks: update_install's
// whole road (manifest, download with an "update-progress" event per chunk received through the
// shell's event hub to a reader standing for a page, minisign verification, the simulated
// installer), and the verification alone.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "../tests/support/temp_dir.h"
#include "../tests/support/updates.h"
#include "core/store.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/updates.h"
#include "shell/shell.h"
#include "shell/updater.h"
#include "updates/update.h"

namespace {

using namespace vantrel;

constexpr std::size_t kPackageBytes = 50'000'000;

struct Release {
    testing::TempDir tmp;
    testing::MinisignKey key{tmp / "key"};
    testing::ReleaseServer server;
    std::filesystem::path file = tmp / "release" / "vantrel-0.2.8.exe";
    std::string signature;

    Release() {
        testing::write_file(file, simwin::simulated_update_package("0.2.8", kPackageBytes));
        signature = key.sign(file, false, "vantrel 0.2.8");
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
    shell::Shell app(machine, shell::generate_context());
    AppState app_state(std::make_shared<LiveState>(), open_database(data_dir(machine)).value(),
                       "competitive", false);
    Engine engine{machine, app, app_state, {}, {}, {}};
    std::atomic<bool> running{false};

    // A page's event stream: it takes every event as it comes.
    auto page = app.events().subscribe();
    std::atomic<std::uint64_t> events{0};
    std::atomic<int> last{-1};
    std::thread reader([&] {
        while (!page->closed()) {
            if (auto e = page->pop(std::chrono::milliseconds(50))) {
                ++events;
                last = std::stoi((*e)->payload);
            }
        }
    });
    for (auto _ : state) {
        running = false;
        const Status s = update_install(engine, running);
        if (!s) state.SkipWithError(s.error().c_str());
    }
    // The reader takes what is still queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    page->close();
    reader.join();
    const auto runs = static_cast<double>(state.iterations());
    // Sent = taken by the page + dropped from its full queue (the oldest go first).
    state.counters["events_sent"] = static_cast<double>(events.load() + page->dropped()) / runs;
    state.counters["events_dropped"] = static_cast<double>(page->dropped()) / runs;
    state.counters["last_percent"] = last.load();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}
BENCHMARK(BM_UpdateInstall50MB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_VerifyPackage50MB(benchmark::State& state) {
    Release release;
    const auto sig = shell::parse_signature(release.signature);
    const auto key = shell::parse_public_key(release.key.config_value());
    platform::HostPlatform os;
    for (auto _ : state) {
        std::string error;
        auto pin = os.pin_file(release.file, error);
        if (!pin) state.SkipWithError(error.c_str());
        const Status s = shell::verify(shell::pinned_file_reader(*pin), *sig, *key);
        if (!s) state.SkipWithError(s.error().c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}
BENCHMARK(BM_VerifyPackage50MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

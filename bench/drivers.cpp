// The drivers module's hot paths: hashing a large installer (1 GiB in the 1 MiB blocks the
// signature check reads) and reading a large driver inventory (5,000 entries).
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "core/sha256.h"
#include "drivers/inventory.h"

namespace {

constexpr std::size_t kBlock = 1 << 20;
constexpr std::size_t kGiB = std::size_t{1} << 30;

std::string block() {
    std::string b(kBlock, '\0');
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 131 + 7);
    return b;
}

// What the check uses.
void BM_Sha256_1GiB_In1MiBBlocks(benchmark::State& state) {
    const std::string b = block();
    for (auto _ : state) {
        vantrel::Sha256 d;
        for (std::size_t done = 0; done < kGiB; done += kBlock) d.update(b);
        benchmark::DoNotOptimize(d.hex_final());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kGiB));
}
BENCHMARK(BM_Sha256_1GiB_In1MiBBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

// The portable digest, for comparison.
void BM_Sha256Libsodium_1GiB_In1MiBBlocks(benchmark::State& state) {
    const std::string b = block();
    for (auto _ : state) {
        crypto_hash_sha256_state s;
        crypto_hash_sha256_init(&s);
        for (std::size_t done = 0; done < kGiB; done += kBlock)
            crypto_hash_sha256_update(&s, reinterpret_cast<const unsigned char*>(b.data()),
                                      b.size());
        unsigned char out[crypto_hash_sha256_BYTES];
        crypto_hash_sha256_final(&s, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kGiB));
}
BENCHMARK(BM_Sha256Libsodium_1GiB_In1MiBBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

// 5,000 drivers as PowerShell prints them: read strictly, classified, sorted, repeats dropped.
void BM_DriversList_5000(benchmark::State& state) {
    nlohmann::json rows = nlohmann::json::array();
    const char* classes[] = {"DISPLAY",   "SYSTEM", "HDC",       "MEDIA", "NET",
                             "BLUETOOTH", "USB",    "PROCESSOR", "NVME"};
    for (int i = 0; i < 5000; ++i) {
        rows.push_back(
            {{"signer", "Microsoft Windows Hardware Compatibility Publisher"},
             {"device", "Device " + std::to_string((i * 7919) % 4000)},
             {"class", classes[i % 9]},
             {"manufacturer", i % 3 ? "NVIDIA" : "Realtek Semiconductor Corp."},
             {"version", "32.0.15." + std::to_string(6000 + i % 50)},
             {"date", "2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10)},
             {"signed", i % 17 != 0}});
    }
    const std::string output = rows.dump();
    const auto today = std::chrono::sys_days(std::chrono::year(2025) / 3 / 1);
    for (auto _ : state) {
        auto list = vantrel::read_driver_list(output, today);
        benchmark::DoNotOptimize(vantrel::write_driver_list(*list));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 5000));
}
BENCHMARK(BM_DriversList_5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

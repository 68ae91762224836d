// The whole-system analysis behind the guided optimisation: the inventory, the tweak catalogue,
// graded findings about the processor, the disks, the start-up programs and the live sample,
// the processes worth closing, the latest sample and the processor advice, in one reply that
// never fails.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "cpu/advice.h"
#include "monitor/startup.h"
#include "platform/platform.h"
#include "state/hardware_info.h"
#include "state/live_state.h"
#include "state/process_group.h"
#include "state/snapshot.h"
#include "tweaks/catalog.h"

namespace vantrel {

struct SystemFinding {
    static constexpr std::string_view json_name = "SystemFinding";
    std::string severity;  // "high", "medium" or "info"
    std::string title;
    std::string detail;
    bool operator==(const SystemFinding&) const = default;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, SystemFinding>
void for_each_field(R& r, V&& v) {
    v("severity", r.severity);
    v("title", r.title);
    v("detail", r.detail);
}

struct SystemAnalysis {
    std::optional<HardwareInfo> hardware;  // none when the inventory failed
    std::vector<Tweak> tweaks;
    std::vector<SystemFinding> findings;
    std::vector<ProcessGroup> hogs;    // at most 10, most memory first
    std::optional<Snapshot> snapshot;  // none before the sampler's first tick
    CpuAdvice cpu;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, SystemAnalysis>
void for_each_field(R& r, V&& v) {
    v("hardware", r.hardware);
    v("tweaks", r.tweaks);
    v("findings", r.findings);
    v("hogs", r.hogs);
    v("snapshot", r.snapshot);
    v("cpu", r.cpu);
}

// One finding per failed check of the advice, in check order; an unknown check gives none.
std::vector<SystemFinding> cpu_advice_findings(const CpuAdvice& advice);

// One finding per volume of at least 1,000,000,000 bytes with less than 20 % free (below 10 %:
// "high"), in the volumes' order. The shares are compared exactly, in whole bytes.
std::vector<SystemFinding> disk_findings(const std::vector<platform::VolumeInfo>& volumes);

// The finding for 13 or more enabled start-up entries.
std::optional<SystemFinding> startup_finding(const std::vector<StartupItem>& entries);

// The temperature finding (no CPU temperature), then one finding per health reason other than
// the sampler's "Sin alertas" text.
std::vector<SystemFinding> snapshot_findings(const Snapshot& snapshot);

// The rows that can be closed and use more than 5 % CPU or more than 800 MB, in list order.
std::vector<ProcessGroup> select_hogs(const std::vector<ProcessGroup>& groups);

// The analysis, step by step: the snapshot, the processor advice, the findings, the hogs, the
// inventory and the catalogue. Locks of the live state are held only to copy.
SystemAnalysis analyze_system(platform::Platform& os, HardwareCache& hardware, LiveState& live);

// The reply's JSON text: hardware, tweaks, findings, hogs, snapshot, cpu.
std::string write_system_analysis_json(const SystemAnalysis& analysis);

}  // namespace vantrel

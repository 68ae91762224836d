/*
 * Asks PowerShell which of the catalogued optional services are installed, turns the printed JSON
 * into records and can write such records out again. A failed run or unreadable output becomes an
 * empty list, which callers cannot tell from a machine with none of these services.
 */
#include "monitor/services.h"

#include "core/programs.h"
#include "core/record_json.h"
#include "core/text.h"

namespace vantrel {

std::string services_query_script() {
    std::string names;
    for (const auto& s : optional_services) {
        if (!names.empty()) names.push_back(',');
        // Names are quoted without escaping, so a catalogue name must not contain a single quote.
        names += "'" + std::string(s.name) + "'";
    }
    const std::string query = "Get-CimInstance Win32_Service | Where-Object { $_.Name -in " +
                              names +
                              " } | ForEach-Object { @{ name=$_.Name; display=$_.DisplayName; "
                              "start_mode=$_.StartMode; state=$_.State } }";
    // The @( ) wrapper makes one service, or none, still print as an array, and -InputObject stops
    // the pipeline from unrolling it.
    return "ConvertTo-Json -Compress -Depth 5 -InputObject @(" + query + ")";
}

std::vector<ServiceItem> parse_services_json(std::string_view text) {
    const std::string_view trimmed = text::trim(text);
    if (trimmed.empty()) return {};
    record_json::Rules rules;
    rules.arrays = record_json::ArrayForm::AllFields;
    auto items = record_json::from_json<std::vector<ServiceItem>>(trimmed, rules);
    if (!items) return {};
    return std::move(*items);
}

std::vector<ServiceItem> list_services(platform::Platform& os) {
    auto out = run_powershell(os, services_query_script());
    if (!out) return {};
    return parse_services_json(*out);
}

void write_services_json(const std::vector<ServiceItem>& items, std::string& out) {
    record_json::append_json(out, items);
}

}  // namespace vantrel

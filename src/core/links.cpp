#include "core/links.h"

#include <array>

#include "core/programs.h"
#include "core/text.h"

namespace vantrel {

namespace {

struct Vendor {
    std::string_view name;
    std::string_view domain;
};

// In the order of matching.
constexpr std::array<Vendor, 13> kVendors{{
    {"NVIDIA", "nvidia.com"},
    {"AMD", "amd.com"},
    {"Intel", "intel.com"},
    {"Microsoft", "microsoft.com"},
    {"ASUS", "asus.com"},
    {"MSI", "msi.com"},
    {"Gigabyte", "gigabyte.com"},
    {"ASRock", "asrock.com"},
    {"Dell", "dell.com"},
    {"HP", "hp.com"},
    {"Lenovo", "lenovo.com"},
    {"Acer", "acer.com"},
    {"Realtek", "realtek.com"},
}};

constexpr std::string_view kBadUrl = "URL no valida";

bool ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_settings_page(std::string_view url) {
    if (url.size() < 12 || !url.starts_with("ms-settings:")) return false;
    for (const char c : url) {
        if (!ascii_alnum(c) && c != '-' && c != ':') return false;
    }
    return true;
}

}  // namespace

Result<std::string> vendor_for_url(std::string_view url) {
    if (url.size() < 8 || !url.starts_with("https://")) {
        return fail("Solo se permiten URLs https://");
    }
    const std::string_view rest = url.substr(8);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos ||
        authority.find('\\') != std::string_view::npos) {
        return fail(std::string(kBadUrl));
    }
    const std::string_view raw_host = authority.substr(0, authority.find(':'));
    // Only a plain host name: curl reads braces and brackets as a pattern of several hosts,
    // and any other character has no place in a vendor's address.
    for (const char c : raw_host) {
        if (!ascii_alnum(c) && c != '.' && c != '-') return fail(std::string(kBadUrl));
    }
    const std::string host = text::to_lower(raw_host);
    for (const auto& v : kVendors) {
        if (host == v.domain || (host.size() > v.domain.size() && host.ends_with(v.domain) &&
                                 host[host.size() - v.domain.size() - 1] == '.')) {
            return std::string(v.name);
        }
    }
    return fail("'" + host + "' no esta en la lista de dominios oficiales de fabricantes");
}

Status open_url(platform::Platform& os, std::string_view url) {
    if (!is_settings_page(url)) {
        if (auto vendor = vendor_for_url(url); !vendor) return std::move(vendor).take_error();
        // The address reaches the browser's command line: nothing there may end or split it.
        for (const char c : url) {
            const auto b = static_cast<unsigned char>(c);
            if (c == '"' || b <= 0x20 || b == 0x7f) return fail(std::string(kBadUrl));
        }
    }
    auto r = run_powershell(os, open_url_command(url));
    if (!r) return std::move(r).take_error();
    return {};
}

std::string open_url_command(std::string_view url) {
    return "Start-Process " + ps_quote(url);
}

std::string device_manager_command() {
    return "Start-Process devmgmt.msc";
}

Status open_device_manager(platform::Platform& os) {
    auto r = run_powershell(os, device_manager_command());
    if (!r) return std::move(r).take_error();
    return {};
}

}  // namespace vantrel

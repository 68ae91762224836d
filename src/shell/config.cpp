#include "shell/config.h"

#include <algorithm>

// The project's version, which the build defines (CMakeLists.txt, project()).
#if !defined(VANTREL_VERSION_MAJOR) || !defined(VANTREL_VERSION_MINOR) || \
    !defined(VANTREL_VERSION_PATCH)
#error "the build defines the version: VANTREL_VERSION_MAJOR, _MINOR and _PATCH"
#endif
#if !defined(VANTREL_UPDATE_ENDPOINT) || !defined(VANTREL_UPDATE_PUBKEY)
#error "the build defines the updater's settings: VANTREL_UPDATE_ENDPOINT and _PUBKEY"
#endif

namespace vantrel::shell {

std::string Version::text() const {
    std::string s =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) s += "-" + pre;
    if (!build.empty()) s += "+" + build;
    return s;
}

WindowSize fit_window(const WindowConfig& config, int area_width, int area_height) {
    const auto fit = [](int wanted, int area, int frame) {
        if (area <= 0) return wanted;
        return std::max(1, std::min(wanted, area - frame));
    };
    WindowSize size;
    size.width = fit(config.width, area_width, kWindowFrameWidth);
    size.height = fit(config.height, area_height, kWindowFrameHeight);
    size.min_width = std::min(config.min_width, size.width);
    size.min_height = std::min(config.min_height, size.height);
    return size;
}

AppConfig generate_context() {
    AppConfig c;
    c.product_name = "Vantrel";
    c.version =
        Version{VANTREL_VERSION_MAJOR, VANTREL_VERSION_MINOR, VANTREL_VERSION_PATCH, "", ""};
    c.identifier = "com.vantrel.app";
    c.package_name = "vantrel";
    c.authors = "Orsadin";
    c.description = "Vantrel - Advanced PC Optimizer \u00b7 By Orsadin";
    c.window.label = "main";
    c.window.url = "index.html";
    c.window.title = "Vantrel \u00b7 By Orsadin";
    c.csp =
        "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
        "connect-src 'self' ipc:; frame-ancestors 'none'";
    // The release manifest and the public key that signs update packages (the base64 of a
    // minisign public key file): build settings.
    c.updater.endpoint = VANTREL_UPDATE_ENDPOINT;
    c.updater.pubkey = VANTREL_UPDATE_PUBKEY;
    c.updater.install_mode = "passive";
    return c;
}

std::string content_policy(const AppConfig& config, std::string_view transport_origin) {
    std::string p = config.csp;
    if (transport_origin.empty()) return p;
    // The transport's origin joins the sources the page may connect to.
    const auto directive = p.find("connect-src");
    if (directive == std::string::npos) {
        p += "; connect-src 'self' ";
        p += transport_origin;
        return p;
    }
    const auto end = std::min(p.find(';', directive), p.size());
    p.insert(end, " " + std::string(transport_origin));
    return p;
}

}  // namespace vantrel::shell

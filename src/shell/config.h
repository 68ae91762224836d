// The application's build-time configuration: identity, window, content policy, embedded
// interface files and updater settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::shell {

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre;    // pre-release part, without its "-"
    std::string build;  // build part, without its "+"
    // major.minor.patch[-pre][+build]
    std::string text() const;
};

struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";
    std::string title;
    int width = 1360, height = 860;
    // Small enough for a 1024 x 640 screen with a taskbar and the window's frame.
    int min_width = 960, min_height = 540;
};

// What the window's frame (title bar, borders) takes beyond its content, at most, on the
// desktops the window opens on.
inline constexpr int kWindowFrameWidth = 16, kWindowFrameHeight = 48;

struct WindowSize {
    int width = 0, height = 0, min_width = 0, min_height = 0;
};

// The window's opening size and minimum on a screen whose work area (the screen less its
// panels and taskbar) is area_width x area_height: the configured sizes, made smaller where
// they and the frame would not fit. A work area of 0 (not known) leaves them as configured.
WindowSize fit_window(const WindowConfig& config, int area_width, int area_height);

struct UpdaterConfig {
    std::string endpoint;  // https address of the release manifest
    std::string pubkey;    // base64 of the minisign public key text (152 characters)
    std::string install_mode = "passive";
};

struct AppConfig {
    std::string product_name;
    Version version;
    std::string identifier;
    std::string package_name;
    std::string authors;
    std::string description;
    WindowConfig window;
    std::string csp;  // the content policy, before the transport adds its own origin
    UpdaterConfig updater;
};

// The application's configuration as it ships.
AppConfig generate_context();

// The content policy sent with every page, with the transport's origin added to the sources it
// may connect to (empty: none).
std::string content_policy(const AppConfig& config, std::string_view transport_origin);

}  // namespace vantrel::shell

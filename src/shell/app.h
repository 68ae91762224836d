// What the engine sees of the desktop shell: events to the page, the main window, the
// application's configuration and its resource folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/config.h"

namespace vantrel::shell {

class Window {
  public:
    virtual ~Window() = default;
    // Each request may fail; callers ignore failures.
    virtual bool set_title(const std::string& title) = 0;
    virtual bool unminimize() = 0;
    virtual bool show() = 0;
    virtual bool set_focus() = 0;
};

// The application handle: usable from any thread for the life of the process.
class App {
  public:
    virtual ~App() = default;
    // Sends an event to every connected page; never blocks. False when it could not be queued.
    virtual bool emit(std::string_view event, std::string payload_json) = 0;
    // The window with this label, or null.
    virtual Window* window(std::string_view label) = 0;
    virtual const AppConfig& config() const = 0;
    // The folder of the shipped resources (the executable's folder); none when unknown.
    virtual std::optional<std::filesystem::path> resource_dir() const = 0;
    // Ends the application and starts it again with the same arguments (after an update): the
    // window closes, the transports stop and the process is started anew once it has let go of
    // its data folder. Returns at once; pending invocations are not answered.
    virtual void restart() = 0;
};

}  // namespace vantrel::shell

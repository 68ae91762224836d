#include "shell/gtk/toolkit.h"

#include <dlfcn.h>

namespace vantrel::shell::toolkit {

namespace {

// WebKitGTK's 4.1 API; GTK, GLib and the others come with it as its own dependencies.
constexpr const char* kLibrary = "libwebkit2gtk-4.1.so.0";

struct Opened {
    void* handle = nullptr;
    std::string error;
};

const Opened& opened() {
    static const Opened once = [] {
        Opened o;
        // Global, as for a program linked with it: the toolkit's own modules resolve against it.
        o.handle = dlopen(kLibrary, RTLD_NOW | RTLD_GLOBAL);
        if (!o.handle) {
            const char* why = dlerror();
            o.error = why ? why : kLibrary;
        }
        return o;
    }();
    return once;
}

}  // namespace

Status open() {
    const Opened& o = opened();
    if (!o.handle) return fail(o.error);
    return {};
}

void* function(const char* name) {
    const Opened& o = opened();
    void* f = o.handle ? dlsym(o.handle, name) : nullptr;
    if (!f) fatal(std::string("la biblioteca de la ventana no tiene la funcion ") + name);
    return f;
}

}  // namespace vantrel::shell::toolkit

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build: g++ 12's leak checker follows the thread-local blocks of libraries opened
// at run time through __tls_get_addr and crashes reading the toolkit's. Without that it still
// scans every thread's stack and static thread-local storage.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
#endif

// The module's attach and detach notification and GetModuleVersion.
//
// On Linux the loader's notification is the library's constructor and
// destructor: the constructor runs when the host loads the library, the
// destructor when the host unloads it.
#include <dlfcn.h>

#include "module.h"

namespace {

using ExitHook = void (*)(HINSTANCE);

enum class Notification { process_attach, process_detach, thread_attach, thread_detach };

HINSTANCE own_handle = nullptr;
ExitHook exit_hook = nullptr;
int module_version = 0;

// The library handle of this module: the loader's handle of the file that holds this code.
HINSTANCE find_own_handle() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&find_own_handle), &info) == 0 || info.dli_fname == nullptr) return nullptr;
    void* handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    // RTLD_NOLOAD still counts a reference; give it back so the host's unload really unloads.
    if (handle != nullptr) dlclose(handle);
    return handle;
}

// An export of this module itself, not one found in a library it depends on.
void* own_export(HINSTANCE module, const char* name) {
    void* symbol = dlsym(module, name);
    if (symbol == nullptr) return nullptr;
    Dl_info mine{}, found{};
    if (dladdr(reinterpret_cast<void*>(&find_own_handle), &mine) == 0 || dladdr(symbol, &found) == 0) return nullptr;
    return mine.dli_fbase == found.dli_fbase ? symbol : nullptr;
}

bool module_notification(HINSTANCE module, Notification reason) {
    switch (reason) {
    case Notification::process_attach:
        InitLib(module);
        exit_hook = reinterpret_cast<ExitHook>(own_export(module, "ExitModule"));
        if (exit_hook == nullptr) exit_hook = reinterpret_cast<ExitHook>(own_export(module, "opcDLLExit"));
        break;
    case Notification::process_detach:
        if (exit_hook != nullptr) exit_hook(module);
        break;
    case Notification::thread_attach:
    case Notification::thread_detach:
        break;
    }
    return true;
}

__attribute__((constructor)) void on_load() {
    own_handle = find_own_handle();
    module_notification(own_handle, Notification::process_attach);
}

__attribute__((destructor)) void on_unload() { module_notification(own_handle, Notification::process_detach); }

}  // namespace

HINSTANCE frame::module_handle() { return own_handle; }

int GetModuleVersion() {
    if (module_version == 0) module_version = Date2Int(frame::interface_date);
    return module_version;
}

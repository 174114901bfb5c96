// A vessel module for the frame's own tests: it records the callbacks it
// receives and, built with PROBE_EXIT_NAME, exports an exit hook by that name.
#include <string>

#include "module.h"

namespace {

std::string calls;
int* exit_counter = nullptr;
HINSTANCE* exit_handle = nullptr;

class probe : public VESSEL3 {
public:
    probe(OBJHANDLE h, int fmodel) : VESSEL3(h, fmodel) { calls += "construct "; }
    ~probe() override { calls += "destroy "; }
    void clbkSetClassCaps(FILEHANDLE) override { calls += "SetClassCaps "; }
    void clbkLoadStateEx(FILEHANDLE scn, void* status) override {
        calls += "LoadStateEx ";
        VESSEL2::clbkLoadStateEx(scn, status);
    }
    void clbkPostCreation() override { calls += "PostCreation "; }
    void clbkPreStep(double, double, double) override { calls += "PreStep "; }
};

}  // namespace

VESSEL_MODULE(probe)

// The callbacks received so far, separated by blanks; cleared by each call.
MODULE_EXPORT const char* probe_take_calls() {
    static std::string taken;
    taken = calls;
    calls.clear();
    return taken.c_str();
}

// Counts calls of the exit hook into *counter and writes the handle it got to *handle:
// both live in the caller, since the hook runs as the library is unloaded.
MODULE_EXPORT void probe_watch_exit(int* counter, HINSTANCE* handle) {
    exit_counter = counter;
    exit_handle = handle;
}

#ifdef PROBE_EXIT_NAME
MODULE_EXPORT void PROBE_EXIT_NAME(HINSTANCE module) {
    if (exit_counter != nullptr) ++*exit_counter;
    if (exit_handle != nullptr) *exit_handle = module;
}
#endif

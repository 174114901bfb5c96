// The test rig vessel (tests/host/rig_module.cpp) and a fixture that flies it.
#pragma once

#include <dlfcn.h>

#include <string>

#include "host_fixture.h"

namespace test {

class RigTest : public HostTest {
protected:
    void SetUp() override { start(probe_paths()); }

    host::Vessel& rig(const std::string& name) { return spawn(name, "test/rig"); }

    // An export of the rig module, which the host has loaded by now.
    template <class Fn>
    static Fn rig_export(const char* name) {
        void* h = dlopen(TAVRI_TEST_MODULE_DIR "/probe_rig.so", RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(h, nullptr) << "the rig module is not loaded";
        auto fn = reinterpret_cast<Fn>(h != nullptr ? dlsym(h, name) : nullptr);
        if (h != nullptr) dlclose(h);
        return fn;
    }
    static std::string take_keys() { return rig_export<const char* (*)()>("rig_take_keys")(); }
    static int destroyed() { return rig_export<int (*)()>("rig_destroyed")(); }
    static void delete_in_prestep(const char* name) { rig_export<void (*)(const char*)>("rig_delete_in_prestep")(name); }
};

}  // namespace test

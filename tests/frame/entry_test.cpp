// The module frame as the host meets it: the four exports, the attach and
// detach notification, the version cache, and the callback order.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <regex>

#include "api/host_testing.h"
#include "elf_exports.h"
#include "host_fixture.h"
#include "world/modules.h"

namespace {

using host::ModuleRegistry;

// A module loaded afresh, so that its module-wide state starts at zero.
host::Module& fresh_module(const std::string& name, const std::filesystem::path& dir) {
    // Emptying the registry before the load means a Module reference returned by an earlier call
    // must not be used once this runs again, since every module is unloaded here.
    ModuleRegistry::instance().unload_all();
    return ModuleRegistry::instance().load(dir, name);
}

// Looks the name up in the module's own library handle and casts the address to the caller's
// function type; dlsym yields null for a name the library lacks, and the callers call the result
// at once, so only exported names may be passed.
template <class Fn>
Fn export_of(host::Module& m, const char* name) {
    return reinterpret_cast<Fn>(dlsym(m.handle(), name));
}

// The exports are compared as a set, so their order does not matter, but a fifth export or a
// missing one fails.
TEST(ModuleEntry, ModuleLibraryExportsExactlyTheFourEntryPoints) {
    const auto exports = test::elf_exports(std::filesystem::path(TAVRI_MODULE_DIR) / "dravon.so");
    EXPECT_EQ(exports, (std::set<std::string>{"GetModuleVersion", "ModuleDate", "ovcExit", "ovcInit"}));
}

// The pattern wants a three-letter month, a blank, a two-character day whose first character is a
// blank or 1 to 3, a blank, and a four-digit year.
TEST(ModuleEntry, ModuleDateIsTheBuildDateInTheHostsForm) {
    host::Module& m = fresh_module("dravon", TAVRI_MODULE_DIR);
    EXPECT_TRUE(std::regex_match(m.date(), std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4}")))
        << m.date();
}

TEST(ModuleEntry, GetModuleVersionAsksDate2IntOnceAndCachesTheAnswer) {
    host::Module& m = fresh_module("dravon", TAVRI_MODULE_DIR);
    // The count is read after the load, so only the two version() calls below are measured: two
    // answers from one date2int call show that the second came from the cache.
    const int before = host::testing::date2int_call_count();
    EXPECT_EQ(m.version(), 100830);
    EXPECT_EQ(m.version(), 100830);
    EXPECT_EQ(host::testing::date2int_call_count() - before, 1);
}

TEST(ModuleEntry, AZeroVersionIsNotCachedAndIsAskedForAgain) {
    host::Module& m = fresh_module("dravon", TAVRI_MODULE_DIR);
    const int before = host::testing::date2int_call_count();
    // With the answer forced to 0, nothing is cached, so both calls ask again (2 calls); once the
    // force is cleared, the next call asks once and caches, and the last one reuses it: 2 + 1 = 3
    // rather than 4.
    host::testing::force_date2int(0);
    EXPECT_EQ(m.version(), 0);
    EXPECT_EQ(m.version(), 0);
    host::testing::force_date2int(std::nullopt);
    EXPECT_EQ(m.version(), 100830);
    EXPECT_EQ(m.version(), 100830);
    EXPECT_EQ(host::testing::date2int_call_count() - before, 3);
}

TEST(ModuleEntry, OvcExitWithNullDoesNothing) {
    host::Module& m = fresh_module("dravon", TAVRI_MODULE_DIR);
    // There is nothing to expect; the test passes as long as the call returns.
    m.destroy(nullptr);
}

TEST(ModuleEntry, AttachCallsInitLibWithTheModulesOwnHandle) {
    host::Module& m = fresh_module("dravon", TAVRI_MODULE_DIR);
    ASSERT_FALSE(ModuleRegistry::instance().attached().empty());
    // The host keeps every handle it passed on attach, and the newest one must be this module's
    // own.
    EXPECT_EQ(ModuleRegistry::instance().attached().back(), m.handle());
}

// Detach calls the module's own exit hook, found by either name, with its handle;
// a module without one unloads calling nothing.
TEST(ModuleEntry, DetachCallsTheExitHookTheModuleExports) {
    // The three probe builds export the hook under two different names, or not at all.
    for (const char* name : {"probe_exitmodule", "probe_dllexit", "probe_noexit"}) {
        SCOPED_TRACE(name);
        host::Module& m = fresh_module(name, TAVRI_TEST_MODULE_DIR);
        int calls = 0;
        HINSTANCE seen = nullptr;
        // The hook writes into these two locals, which outlive the library's own statics.
        export_of<void (*)(int*, HINSTANCE*)>(m, "probe_watch_exit")(&calls, &seen);
        const HINSTANCE handle = m.handle();
        // Keep the library mapped past the unload to read what the hook saw.
        void* keep = dlopen(m.path().c_str(), RTLD_NOW | RTLD_NOLOAD);
        // While keep still holds the library, the unload must not run the hook yet.
        ModuleRegistry::instance().unload_all();
        EXPECT_EQ(calls, 0) << "the hook ran while the library was still held";
        // Dropping this last reference is what runs the hook, so only now may calls be 1.
        dlclose(keep);
        // probe_noexit is built without an exit hook, so calls stays 0 and seen stays null.
        const bool has_hook = std::string(name) != "probe_noexit";
        EXPECT_EQ(calls, has_hook ? 1 : 0);
        EXPECT_EQ(seen, has_hook ? handle : nullptr) << "the hook gets the module's own handle";
    }
}

class CallbackOrder : public test::HostTest {
protected:
    void SetUp() override { start(test::probe_paths()); }
    std::string take_calls() {
        // Every probe vessel records into probe_noexit's module-wide string, and reading it also
        // clears it; the result is "" when that module is not loaded.
        host::Module* m = ModuleRegistry::instance().find("probe_noexit");
        return m != nullptr ? export_of<const char* (*)()>(*m, "probe_take_calls")() : "";
    }
};

TEST_F(CallbackOrder, AScenarioVesselIsLoadedBetweenClassCapsAndPostCreation) {
    // This drops whatever start() recorded, so the expectation sees only this load.
    take_calls();
    load("BEGIN_SHIPS\nP:test/probe_noexit\n  STATUS Orbiting Earth\n  RPOS 7000000 0 0\nEND\nEND_SHIPS\n");
    EXPECT_EQ(take_calls(), "construct SetClassCaps LoadStateEx PostCreation ");
    run(2);
    EXPECT_EQ(take_calls(), "PreStep PreStep ");
    // A second delete request in the same frame must not destroy the vessel twice: the next frame
    // still steps it once, then destroys it once.
    world().request_delete(*world().find("P"));
    world().request_delete(*world().find("P"));
    run(1);
    EXPECT_EQ(take_calls(), "PreStep destroy ");
    EXPECT_EQ(world().find("P"), nullptr);
}

TEST_F(CallbackOrder, ACreatedVesselSkipsLoadingAndStepsFromTheNextFrame) {
    take_calls();
    // A vessel spawned outside a scenario gets no LoadStateEx.
    spawn("P", "test/probe_noexit");
    EXPECT_EQ(take_calls(), "construct SetClassCaps PostCreation ");
    run(1);
    EXPECT_EQ(take_calls(), "PreStep ");
}

}  // namespace

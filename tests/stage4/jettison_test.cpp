// The jettison on J: the kick stage becomes a vessel of its own ahead of the
// stage, with full tanks and the input focus, and the stage is left spent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "scratch_dir.h"
#include "stage_fixture.h"

namespace {

using host::Vec3;

// Fixture for the jettison tests, whose helpers read the stage's meshes, empty mass, tanks and
// saved STTS line, and the recorded "created" events.
class Jettison : public test::StageTest {
protected:
    // Counts the recorded "created" events whose data carries this name, so a test can tell no
    // kick stage, one kick stage or a second one apart.
    int created(const std::string& name) const {
        int n = 0;
        for (const auto& e : events("created"))
            if (e.data.value("name", "") == name) ++n;
        return n;
    }

    // The stage as it is while it still carries the kick stage and the spacecraft.
    void expect_carrying(const host::Vessel& stage) {
        // Every mesh is still shown, and the mesh name in the failure message tells which one was
        // hidden.
        for (const auto& m : stage.meshes) EXPECT_FALSE(m.deleted) << m.name;
        EXPECT_EQ(stage.empty_mass, 1678.0);
        // The first STTS value is the jettisoned flag, so "0" means no jettison has happened,
        // whatever the latch value after it.
        EXPECT_EQ(saved_stts().substr(0, 1), "0");
    }

    // The stage as the jettison leaves it: its own mesh and mass only.
    static void expect_spent(const host::Vessel& stage) {
        // The ASSERT stops the function before the indexed checks below could run on a stage with
        // fewer meshes.
        ASSERT_EQ(stage.meshes.size(), 3u);
        EXPECT_FALSE(stage.meshes[0].deleted);
        EXPECT_TRUE(stage.meshes[1].deleted);
        EXPECT_TRUE(stage.meshes[2].deleted);
        // 140 kg here against 1678 kg while carrying means the jettison takes 1538 kg off the
        // stage's empty mass.
        EXPECT_EQ(stage.empty_mass, 140.0);
    }

    // A vessel with no tanks passes, and the failure message gives the index of the tank that fell
    // short.
    static void expect_full(const host::Vessel& v) {
        for (std::size_t i = 0; i < v.tanks.size(); ++i) EXPECT_EQ(v.tanks[i].mass, v.tanks[i].max_mass) << "tank " << i;
    }
};

// The stage is made with create_vessel, not new_stage, so that its position, velocity and attitude
// are all off-axis and an offset taken in the wrong frame would show.
TEST_F(Jettison, TheKickStageStartsAheadAlongTheStageAxisFasterAndWithTheFocus) {
    VESSELSTATUS vs{};
    vs.rbody = host::handle_of(world().body("Earth"));
    vs.rpos = {7.0e6, 1.0e5, -2.0e4};
    vs.rvel = {12.0, 7540.0, -3.0};
    vs.arot = {0.3, 1.2, -0.4};
    vs.fuel = 1.0;
    host::Vessel& stage = world().create_vessel("Stage", "tavri/corvel_stg4", vs);
    world().set_focus(&stage);

    // An all-zero key-state table means that no modifier is held.
    char kstate[256] = {0};
    // The module's key callback is called directly, with no frame run, so the checks below see the
    // state just as the jettison leaves it, and a return of 1 means consumed.
    EXPECT_EQ(callbacks(stage).clbkConsumeBufferedKey(OAPI_KEY_J, true, kstate), 1);

    host::Vessel* kick = world().find("Dravon");
    ASSERT_NE(kick, nullptr);
    EXPECT_EQ(kick->class_name, "tavri/dravon");
    const Vec3 ahead = kick->rpos - stage.rpos;
    const Vec3 faster = kick->rvel - stage.rvel;
    // The offsets are expected along the stage's own +z axis, turned into the global frame by
    // stage.rot: 1.812 m ahead and 0.3 m/s faster, within 1e-6 m and 1e-9 m/s.
    EXPECT_LT((ahead - stage.rot * Vec3(0, 0, 1.812)).norm(), 1e-6) << ahead.transpose();
    EXPECT_LT((faster - stage.rot * Vec3(0, 0, 0.3)).norm(), 1e-9) << faster.transpose();
    ASSERT_EQ(kick->tanks.size(), 4u);
    expect_full(*kick);
    EXPECT_EQ(world().focus(), kick);
    expect_spent(stage);
    // "1 0" means jettisoned, and the motor latch stays clear because no main command was given.
    EXPECT_EQ(saved_stts(), "1 0");
}

TEST_F(Jettison, TheSpentStageShowsItsOwnDeltaVAndNoKeyHint) {
    host::Vessel& stage = new_stage();
    ASSERT_TRUE(press(OAPI_KEY_J));
    // Focus is moved back because the jettison handed it to the kick stage, and hud_texts draws
    // only the focus vessel's HUD.
    world().set_focus(&stage);
    // The spent stage draws two rows, while the stage that still carries the kick stage draws a
    // third row, the key hint.
    EXPECT_EQ(hud_texts(), (std::vector<std::string>{"Remaining dV = 5333.70 m/s", "Dravon dV = 3000m/s"}));
}

TEST_F(Jettison, AKickStageReleasedAfterTheBurnStillStartsFull) {
    host::Vessel& stage = new_stage();
    // A main command latches the motor on, and the loop then burns in 0.5 s frames until the first
    // tank is empty, capped at 100 s of simulated time.
    iface(stage).SetThrusterGroupLevel(THGROUP_MAIN, 1.0);
    while (stage.tanks[0].mass > 0.0 && world().time() < 100.0) run(1, 0.5);
    ASSERT_EQ(stage.tanks[0].mass, 0.0);

    ASSERT_TRUE(press(OAPI_KEY_J));
    host::Vessel* kick = world().find("Dravon");
    ASSERT_NE(kick, nullptr);
    expect_full(*kick);
    // The kick stage's first tank holds 1068 kg, which also shows that expect_full is not passing
    // on a tank of zero capacity.
    EXPECT_EQ(kick->tanks[0].mass, 1068.0);
}

TEST_F(Jettison, ASecondJCreatesNothingButIsConsumed) {
    host::Vessel& stage = new_stage();
    ASSERT_TRUE(press(OAPI_KEY_J));
    // Focus goes back to the stage so that the second J reaches the stage and not the kick stage.
    world().set_focus(&stage);
    const std::size_t vessels = world().vessels().size();
    EXPECT_TRUE(press(OAPI_KEY_J));
    EXPECT_EQ(world().vessels().size(), vessels);
    // Over the whole test only one kick stage was ever created.
    EXPECT_EQ(created("Dravon"), 1);
    EXPECT_EQ(world().focus(), &stage);
}

TEST_F(Jettison, JWithShiftOrCtrlHeldOrAnotherKeyDoesNothing) {
    struct Case {
        const char* what;
        DWORD key;
        std::vector<DWORD> held;
    };
    const Case cases[] = {
        {"left shift", OAPI_KEY_J, {OAPI_KEY_LSHIFT}},
        {"right shift", OAPI_KEY_J, {OAPI_KEY_RSHIFT}},
        {"left ctrl", OAPI_KEY_J, {OAPI_KEY_LCONTROL}},
        {"right ctrl", OAPI_KEY_J, {OAPI_KEY_RCONTROL}},
        {"K", OAPI_KEY_K, {}},
    };
    // A single stage serves every case, since each case must leave it in its carrying form.
    host::Vessel& stage = new_stage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(press(c.key, c.held));
        expect_carrying(stage);
    }
    char kstate[256] = {0};
    // The release of J, with false as the second argument, is not consumed and changes nothing.
    EXPECT_EQ(callbacks(stage).clbkConsumeBufferedKey(OAPI_KEY_J, false, kstate), 0) << "release";
    expect_carrying(stage);
    EXPECT_EQ(created("Dravon"), 0);
    EXPECT_EQ(world().focus(), &stage);
}

// Alt is not one of the modifiers that block J, so the stage ends spent.
TEST_F(Jettison, JWithOnlyAltHeldJettisons) {
    host::Vessel& stage = new_stage();
    EXPECT_TRUE(press(OAPI_KEY_J, {OAPI_KEY_LALT}));
    expect_spent(stage);
}

// A class folder written for one test, with a module folder that holds the
// project's stage modules and the stand-in kick stages: the fourth stage
// served by its module, and whatever "tavri/dravon" the test needs.
class ClassFolder {
public:
    // Lays out tavri/ and modules/ in a scratch folder, links in two project modules and two test
    // modules, and writes only the stage's class file, so "tavri/dravon" has no class until a test
    // writes one.
    ClassFolder() {
        std::filesystem::create_directories(dir_.path() / "tavri");
        std::filesystem::create_directories(modules());
        for (const char* m : {"corvel_stg4", "dravon"}) link(TAVRI_MODULE_DIR, m);
        for (const char* m : {"stage4_low_tanks5", "stage4_low_tanks2"}) link(TAVRI_TEST_MODULE_DIR, m);
        write("corvel_stg4", "Module = corvel_stg4\n");
    }

    // Writes tavri/<cls>.cfg and replaces any earlier text, which lets a test switch the kick
    // stage's module between runs.
    void write(const std::string& cls, const std::string& text) const {
        std::ofstream(dir_.path() / "tavri" / (cls + ".cfg")) << text;
    }
    host::HostPaths paths() const { return {dir_.path(), modules()}; }

private:
    std::filesystem::path modules() const { return dir_.path() / "modules"; }
    // create_symlink throws when the link already exists, so each module is linked only once per
    // folder.
    void link(const std::filesystem::path& from, const std::string& module) const {
        const std::string file = module + ".so";
        std::filesystem::create_symlink(from / file, modules() / file);
    }

    test::ScratchDir dir_;
};

// The ClassFolder member is built when the fixture is constructed, so the folder exists before a
// test calls start with its paths.
class JettisonWithTestClasses : public Jettison {
protected:
    ClassFolder classes;
};

TEST_F(JettisonWithTestClasses, WithoutAKickStageVesselTheStageKeepsItAndJCanBeTriedAgain) {
    start(classes.paths());  // no class "tavri/dravon" yet
    // The failed creation logs a host warning, and TearDown would otherwise fail the test for it.
    allow_warnings = true;
    host::Vessel& stage = new_stage();

    // J is still consumed even though the vessel creation fails.
    EXPECT_TRUE(press(OAPI_KEY_J));
    expect_carrying(stage);
    EXPECT_EQ(world().focus(), &stage);
    EXPECT_EQ(hud_texts().size(), 3u) << "the key hint stays";
    EXPECT_EQ(world().vessels().size(), 1u);
    const auto warnings = events("warning");
    ASSERT_EQ(warnings.size(), 1u);
    // The single warning names oapiCreateVessel, the call that failed.
    EXPECT_NE(warnings[0].data.dump().find("oapiCreateVessel"), std::string::npos) << warnings[0].data.dump();

    // The class file is written into the running world's folder, so the second J finds it without
    // a restart and creates the vessel.
    classes.write("dravon", "Module = dravon\n");
    EXPECT_TRUE(press(OAPI_KEY_J));
    host::Vessel* kick = world().find("Dravon");
    ASSERT_NE(kick, nullptr);
    expect_spent(stage);
    EXPECT_EQ(world().focus(), kick);
    // The successful second try adds no warning.
    EXPECT_EQ(events("warning").size(), 1u);
}

// The stage fills the kick stage's first four tanks itself, whatever the
// kick stage starts with: a fifth tank is left as it was, and a vessel of
// fewer tanks gets the tanks it has filled.
TEST_F(JettisonWithTestClasses, TheFirstFourTanksOfTheNewVesselAreFilled) {
    struct Case {
        const char* module;
        std::vector<double> tanks;  // kg, after the jettison
    };
    const Case cases[] = {
        {"stage4_low_tanks5", {10, 20, 30, 40, 12.5}},
        {"stage4_low_tanks2", {10, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        // Each case writes its own module into the class file, and start then opens a fresh world
        // on the folder.
        classes.write("dravon", std::string("Module = ") + c.module + "\n");
        start(classes.paths());
        host::Vessel& stage = new_stage();

        EXPECT_TRUE(press(OAPI_KEY_J));
        host::Vessel* kick = world().find("Dravon");
        ASSERT_NE(kick, nullptr);
        std::vector<double> tanks;
        for (const auto& t : kick->tanks) tanks.push_back(t.mass);
        // With stage4_low_tanks5, tanks of 10 to 50 kg start at a quarter (2.5, 5, 7.5, 10, 12.5).
        // The stage fills the first four to 10, 20, 30 and 40 kg, and the fifth stays at 12.5.
        EXPECT_EQ(tanks, c.tanks);
        expect_spent(stage);
        EXPECT_EQ(world().focus(), kick);
    }
}

}  // namespace

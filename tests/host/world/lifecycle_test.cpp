// Vessel creation, deletion, focus, keys and frames of reference in the host.
#include <gtest/gtest.h>

#include <numbers>

#include "rig.h"

namespace {

using host::Vec3;

// Drives the host's world through a test rig to check how vessels come and go and how input and
// frames reach them. Vessels are made with rig(name) and frames advance with run(n). Results are
// read back through world() queries, the oapi functions and the logged events(kind). The tests
// cover deletion asked for during a pre-step, focus changes, key delivery, switching between two
// live worlds, status records and frame conversions. Key tests call take_keys() before acting, so
// each expected call string covers only that action.
class Lifecycle : public test::RigTest {};

TEST_F(Lifecycle, AVesselDeletedDuringItsPreStepIsGoneAfterTheFrame) {
    host::Vessel& a = rig("A");
    host::Vessel& b = rig("B");
    world().set_focus(&a);
    // Counted before the deletion, so the later checks measure only the destructions this test
    // causes.
    const int destroyed_before = destroyed();
    delete_in_prestep("A");
    run(1);
    EXPECT_EQ(world().find("A"), nullptr);
    EXPECT_EQ(destroyed() - destroyed_before, 1) << "ovcExit ran once although deletion was asked twice";
    ASSERT_EQ(events("deleted").size(), 1u);
    EXPECT_EQ(events("deleted")[0].data["name"], "A");
    // B is the only vessel left, so the focus falls to it.
    EXPECT_EQ(world().focus(), &b) << "the focus moves off the deleted vessel";
    // After the empty name, three more frames must destroy nothing more. One frame plus three at
    // 0.01 s each gives the 0.04 s of sim time checked below.
    delete_in_prestep("");
    run(3);
    EXPECT_EQ(destroyed() - destroyed_before, 1);
    EXPECT_NEAR(oapiGetSimTime(), 0.04, 1e-12);
    EXPECT_EQ(oapiGetSimStep(), 0.01);
}

// Two worlds alive at once (the benchmarks fly a module and its passive copy in turns): the
// API acts on the one made current last, and a module's calls on its own vessel in the other
// world are refused, not carried out on the wrong world's records.
TEST_F(Lifecycle, TheApiActsOnTheWorldMadeCurrent) {
    allow_warnings = true;
    host::Vessel& mine = rig("Mine");
    // Constructing a second world makes it current at once, so the oapi calls below look in it and
    // do not find Mine.
    host::World other(test::probe_paths());
    ASSERT_EQ(host::World::current(), &other) << "a new world is current from its start";
    EXPECT_EQ(oapiGetVesselByName("Mine"), nullptr);
    EXPECT_EQ(test::iface(mine).GetEmptyMass(), 0.0) << "its vessel is not the current world's";
    // Making the fixture's world current again brings its vessel back to lookup and lets its
    // interface calls act.
    world().make_current();
    EXPECT_EQ(oapiGetVesselByName("Mine"), host::handle_of(&mine));
    EXPECT_GT(test::iface(mine).GetEmptyMass(), 0.0);
}

TEST_F(Lifecycle, KeysReachTheFocusVesselAsPressReleaseAndHeldState) {
    host::Vessel& v = rig("R");
    world().set_focus(&v);
    take_keys();
    struct Case {
        const char* what;
        DWORD key;
        std::vector<DWORD> modifiers;
        std::string calls;
        bool consumed;
    };
    // The expected call strings use the keys' numeric codes written as decimal text.
    const std::string k = std::to_string(OAPI_KEY_K), j = std::to_string(OAPI_KEY_J);
    // Each row gives a label, a key, its modifiers, the vessel's calls within one frame, and
    // whether the press is reported consumed. J reaches the vessel, but the vessel does not
    // consume it.
    const Case cases[] = {
        {"plain K", OAPI_KEY_K, {}, "down " + k + " held; up " + k + "; ", true},
        {"shift K", OAPI_KEY_K, {OAPI_KEY_LSHIFT}, "down " + k + " shift held; up " + k + " shift; ", true},
        {"plain J", OAPI_KEY_J, {}, "down " + j + " held; up " + j + "; ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is cleared so that events("key") holds only this case's single entry.
        log_.clear();
        world().press_key(c.key, c.modifiers, c.what);
        run(1);
        EXPECT_EQ(take_keys(), c.calls);
        ASSERT_EQ(events("key").size(), 1u);
        EXPECT_EQ(events("key")[0].data["key"], c.what);
        EXPECT_EQ(events("key")[0].data["vessel"], "R");
        EXPECT_EQ(events("key")[0].data["consumed"], c.consumed);
    }
}

TEST_F(Lifecycle, AHeldKeyGivesTheDirectStateEveryFrameUntilReleased) {
    host::Vessel& v = rig("R");
    world().set_focus(&v);
    take_keys();
    // The key is held for 0.03 s. With 0.01 s frames, the press comes in the first frame, the
    // direct state in the next three, and the release in the fifth, as the string below expects.
    world().hold_key(OAPI_KEY_K, {OAPI_KEY_LSHIFT}, 0.03);
    run(5);
    const std::string k = std::to_string(OAPI_KEY_K), shift = std::to_string(OAPI_KEY_LSHIFT);
    const std::string direct = "direct " + k + " " + shift + "; ";  // held keys in code order
    EXPECT_EQ(take_keys(), "down " + k + " shift held; " + direct + direct + direct + "up " + k + " shift; ");
}

TEST_F(Lifecycle, AKeyPressedWhileAnotherIsHeldSeesTheHeldKeysInItsState) {
    host::Vessel& v = rig("R");
    world().set_focus(&v);
    take_keys();
    // Asked for in this order in one frame: the hold's press comes first.
    world().hold_key(OAPI_KEY_J, {OAPI_KEY_LSHIFT}, 0.02);
    // K is pressed with no modifiers, yet its calls show shift because J's hold keeps shift down.
    // K's down and up fall in the first frame. Then come two frames of J's direct state and J's
    // release.
    world().press_key(OAPI_KEY_K, {});
    run(3);
    const std::string j = std::to_string(OAPI_KEY_J), k = std::to_string(OAPI_KEY_K);
    const std::string direct = "direct " + j + " " + std::to_string(OAPI_KEY_LSHIFT) + "; ";
    EXPECT_EQ(take_keys(), "down " + j + " shift held; down " + k + " shift held; up " + k + " shift; " + direct +
                               direct + "up " + j + " shift; ");
}

TEST_F(Lifecycle, KeysWithoutAFocusVesselAreLoggedUnconsumed) {
    world().press_key(OAPI_KEY_K, {}, "K");
    run(1);
    ASSERT_EQ(events("key").size(), 1u);
    // With no focus vessel, the event names no vessel and nothing consumes the key.
    EXPECT_TRUE(events("key")[0].data["vessel"].is_null());
    EXPECT_EQ(events("key")[0].data["consumed"], false);
}

TEST_F(Lifecycle, SetFocusReturnsThePreviousFocusAndIgnoresNull) {
    host::Vessel& a = rig("A");
    host::Vessel& b = rig("B");
    // No vessel has focus at the start, so the first call returns null. Each later call returns
    // the vessel it replaced.
    EXPECT_EQ(oapiSetFocusObject(host::handle_of(&a)), nullptr);
    EXPECT_EQ(oapiSetFocusObject(host::handle_of(&b)), host::handle_of(&a));
    // Null is refused: the call returns the current focus, leaves it unchanged and logs no focus
    // event. That gives two events for three calls.
    EXPECT_EQ(oapiSetFocusObject(nullptr), host::handle_of(&b));
    EXPECT_EQ(oapiGetFocusObject(), host::handle_of(&b));
    ASSERT_EQ(events("focus").size(), 2u);
}

TEST_F(Lifecycle, CreateVesselAppliesTheWholeStatusRecord) {
    VESSELSTATUS vs{};
    vs.rbody = oapiGetGbodyByName("Earth");
    vs.rpos = {7.0e6, 1.0, 2.0};
    vs.rvel = {3.0, 7500.0, 4.0};
    vs.arot = {0.1, 0.2, 0.3};
    vs.vrot = {0.01, 0.02, 0.03};
    vs.fuel = 0.5;
    vs.eng_main = 0.75;
    OBJHANDLE h = oapiCreateVessel("R", "test/rig", vs);
    host::Vessel* v = world().vessel(h);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(oapiGetVesselInterface(h), v->iface);
    EXPECT_EQ(v->rpos, Vec3(7.0e6, 1.0, 2.0));
    EXPECT_EQ(v->rvel, Vec3(3.0, 7500.0, 4.0));
    EXPECT_EQ(v->avel, Vec3(0.01, 0.02, 0.03));
    // rot holds a rotation, so it is turned back into Euler angles and compared with arot within
    // 1e-12.
    EXPECT_LT((host::euler_from_rotation(v->rot) - Vec3(0.1, 0.2, 0.3)).norm(), 1e-12);
    // With fuel at 0.5, tank 0 is expected at 5.0 and tank 1 at 0.5. The main group takes
    // eng_main's 0.75.
    EXPECT_EQ(v->tanks[0].mass, 5.0);
    EXPECT_EQ(v->tanks[1].mass, 0.5);
    EXPECT_EQ(v->group_level(THGROUP_MAIN), 0.75);

    // Status 1 puts the vessel at rest on the body at the longitude, latitude and heading given.
    vs.status = 1;
    // vdata[0] carries longitude, latitude and heading for a status-1 record. The expected radius
    // is Earth's 6.371e6 plus 1.0.
    vs.vdata[0] = {0.5, -0.25, 1.0};
    host::Vessel* landed = world().vessel(oapiCreateVessel("L", "test/rig", vs));
    ASSERT_NE(landed, nullptr);
    double lng = 0, lat = 0, radius = 0, heading = 0;
    oapiGetEquPos(host::handle_of(landed), &lng, &lat, &radius);
    oapiGetHeading(host::handle_of(landed), &heading);
    EXPECT_TRUE(landed->landed);
    EXPECT_NEAR(lng, 0.5, 1e-12);
    EXPECT_NEAR(lat, -0.25, 1e-12);
    EXPECT_NEAR(heading, 1.0, 1e-12);
    EXPECT_NEAR(radius, 6.371e6 + 1.0, 1e-6);
}

TEST_F(Lifecycle, LocalAndGlobalFramesAreInverses) {
    host::Vessel& v = rig("R");
    v.rot = host::rotation_from_euler(Vec3(0.3, -0.7, 1.1));
    VESSEL& vi = test::iface(v);
    VECTOR3 g{}, back{}, pos{};
    // A round trip from local to global and back must return (1, 2, 3) under the nonzero rotation
    // set above.
    vi.Local2Global(_V(1, 2, 3), g);
    vi.Global2Local(g, back);
    EXPECT_NEAR(back.x, 1, 1e-6);
    EXPECT_NEAR(back.y, 2, 1e-6);
    EXPECT_NEAR(back.z, 3, 1e-6);
    oapiGetGlobalPos(host::handle_of(&v), &pos);
    // The global position is the reference body's position at the world's current MJD plus the
    // vessel's rpos relative to it.
    const Vec3 earth = world().body("Earth")->position(world().mjd());
    EXPECT_LT((host::to_vec(pos) - (earth + v.rpos)).norm(), 1e-3);
    VESSELSTATUS vs{};
    // GetStatus reports rpos relative to Earth and names Earth as rbody.
    vi.GetStatus(vs);
    EXPECT_EQ(host::to_vec(vs.rpos), v.rpos);
    EXPECT_EQ(vs.rbody, host::handle_of(world().body("Earth")));
}

}  // namespace

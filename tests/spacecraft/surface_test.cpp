// Reaching the surface, and the "KROT" line that carries the kill-rotation
// mode and the surface-contact state through saved scenarios.
#include <gtest/gtest.h>

#include <cmath>

#include "craft_fixture.h"
#include "physics/vecmath.h"

namespace {

using host::Vec3;
using test::iface;
using test::craft_dt;
using test::plume;
using test::wheel_step;

constexpr double plume_flow = 2.0;   // kg/s the plume draws at full level (0.002 N at 0.001 m/s)
constexpr double full_tank = 134.8;  // kg

class SurfaceContact : public test::CraftTest {
protected:
    double earth_radius() { return world().body("Earth")->radius; }

    // Puts a new spacecraft at rest at altitude (m) over the point of Earth the direction points to.
    host::Vessel& craft_at(double altitude, Vec3 direction = Vec3::UnitX()) {
        host::Vessel& v = new_craft();
        v.rpos = direction.normalized() * (earth_radius() + altitude);
        v.rvel = Vec3::Zero();
        return v;
    }

    // True once the spacecraft has come to rest by its own surface contact.
    static bool came_to_rest(const host::Vessel& v) { return v.thrusters[plume].level() == 1.0; }
};

TEST_F(SurfaceContact, ContactIsAnAltitudeBelowTwoMetres) {
    struct Case {
        double altitude;  // m
        bool contact;
    };
    const Case cases[] = {{100.0, false}, {2.0, false}, {1.9999, true}, {1.0, true}, {-5.0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("altitude " + std::to_string(c.altitude));
        start(test::project_paths());
        host::Vessel& v = craft_at(c.altitude);
        ASSERT_EQ(iface(v).GetAltitude() < 2.0, c.contact) << "placed at " << iface(v).GetAltitude();
        run(1, craft_dt);
        EXPECT_EQ(came_to_rest(v), c.contact);
        EXPECT_EQ(v.landed, c.contact);
        EXPECT_EQ(saved_krot(), c.contact ? "0 2" : "0 0");
        if (!c.contact) {
            EXPECT_EQ(v.tanks[0].mass, full_tank);
        }
    }
}

TEST_F(SurfaceContact, AtExactlyTwoMetresTheNextStepsFallMakesContact) {
    host::Vessel& v = craft_at(2.0);
    run(1, craft_dt);
    ASSERT_FALSE(came_to_rest(v));
    ASSERT_LT(iface(v).GetAltitude(), 2.0) << "fallen during the first step";
    run(1, craft_dt);
    EXPECT_TRUE(came_to_rest(v));
    EXPECT_TRUE(v.landed);
}

// Within the step of contact: at rest where the host saw it, 1 kg in the tank
// (less what the plume drew in the rest of that step) and the plume at full level.
TEST_F(SurfaceContact, BelowTwoMetresTheSpacecraftComesToRestWhereItIsInTheSameStep) {
    host::Vessel& v = craft_at(1.5, Vec3(0.4, 0.7, -0.3));
    v.rot = host::rotation_from_euler(Vec3(0.3, -0.5, 1.1));
    v.avel = Vec3(0.01, 0.02, 0.03);
    double lng = 0, lat = 0, radius = 0;
    world().equatorial(v, lng, lat, radius);
    const double heading = world().heading(v);
    ASSERT_NE(heading, 0.0);

    run(1, craft_dt);
    EXPECT_TRUE(v.landed);
    EXPECT_EQ(v.ref, world().body("Earth"));
    EXPECT_EQ(v.lng, lng);
    EXPECT_EQ(v.lat, lat);
    EXPECT_EQ(v.hdg, heading);
    EXPECT_EQ(v.avel, Vec3::Zero());
    EXPECT_NEAR(v.tanks[0].mass, 1.0 - plume_flow * craft_dt, 1e-12);
    for (std::size_t i = 0; i < v.thrusters.size(); ++i)
        EXPECT_EQ(v.thrusters[i].level(), i == plume ? 1.0 : 0.0) << "thruster " << i;
    EXPECT_EQ(saved_krot(), "0 2");
}

TEST_F(SurfaceContact, ThereIsOnlyOneContactEvent) {
    host::Vessel& v = craft_at(1.5);
    run(1, craft_dt);
    ASSERT_TRUE(came_to_rest(v));
    v.tanks[0].mass = 50.0;
    v.thrusters[plume].set_level(0.0);
    run(10, craft_dt);
    EXPECT_EQ(v.thrusters[plume].level(), 0.0) << "the plume is not started again";
    EXPECT_EQ(v.tanks[0].mass, 50.0) << "the tank is not set again";
    EXPECT_EQ(saved_krot(), "0 2");
}

TEST_F(SurfaceContact, TheLineIsSavedAfterTheHostsLines) {
    new_craft();
    const std::string text = world().save_scenario_text();
    const auto block = text.find("TAVRI:tavri/tavri\n");
    ASSERT_NE(block, std::string::npos);
    const auto end = text.find("END\n", block);
    ASSERT_NE(end, std::string::npos);
    const std::string lines = text.substr(block, end - block);
    EXPECT_NE(lines.find("STATUS"), std::string::npos);
    const std::string last = "  KROT 0 0\n";
    ASSERT_GE(lines.size(), last.size());
    EXPECT_EQ(lines.substr(lines.size() - last.size()), last) << lines;
}

TEST_F(SurfaceContact, ALoadedLineIsSavedBackAsItWasRead) {
    struct Case {
        const char* line;
        const char* saved;
    };
    const Case cases[] = {
        {"  KROT 1 2\n", "1 2"}, {"  krot 0 2\n", "0 2"}, {"  KROT 1\n", "1 0"},
        {"  KROT x 2\n", "0 0"}, {"  KROT -3 9\n", "-3 9"}, {"", "0 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        start(test::project_paths());
        load_craft("  RPOS 7000000.00 0.00 0.00\n" + std::string(c.line));
        EXPECT_EQ(saved_krot(), c.saved);
    }
}

TEST_F(SurfaceContact, ALoadedKillRotationResumesInTheFirstStep) {
    // The host's own lines after the spacecraft's line still reach the host.
    host::Vessel& v = load_craft("  KROT 1 0\n  RPOS 7000000.00 0.00 0.00\n  VROT 5.0 0.0 0.0\n");
    const double start = v.avel.x();
    ASSERT_GT(start, 0.08);
    run(1, craft_dt);
    EXPECT_NEAR(v.avel.x(), start - wheel_step, 1e-15);
    EXPECT_EQ(saved_krot(), "1 0");
}

TEST_F(SurfaceContact, ALoadedTouchdownComesToRestInTheFirstStepAtAnyAltitude) {
    host::Vessel& v = load_craft("  RPOS 7000000.00 0.00 0.00\n  RVEL 0.000 7546.000 0.000\n  KROT 0 1\n");
    ASSERT_GT(iface(v).GetAltitude(), 600e3);
    run(1, craft_dt);
    EXPECT_TRUE(v.landed);
    EXPECT_TRUE(came_to_rest(v));
    EXPECT_EQ(saved_krot(), "0 2");
}

TEST_F(SurfaceContact, ALoadedOnSurfaceStateNeverMakesContact) {
    host::Vessel& v = load_craft("  RPOS 6371001.50 0.00 0.00\n  KROT 0 2\n");
    ASSERT_LT(iface(v).GetAltitude(), 2.0);
    run(20, craft_dt);
    EXPECT_FALSE(came_to_rest(v));
    EXPECT_EQ(v.tanks[0].mass, full_tank);
    EXPECT_EQ(saved_krot(), "0 2");
}

// A mode the spacecraft does not name is kept and does nothing: no damping, no
// rate commands, no HUD row; the switch is taken but leaves it as it is.
TEST_F(SurfaceContact, AnUnknownKillRotationValueIsKeptAndDoesNothing) {
    host::Vessel& v = load_craft("  RPOS 7000000.00 0.00 0.00\n  VROT 5.0 0.0 0.0\n  KROT 7 0\n");
    const Vec3 start = v.avel;
    run(10, craft_dt);
    EXPECT_EQ(v.avel, start) << "no damping";
    EXPECT_TRUE(press_kill_rotation());
    EXPECT_EQ(saved_krot(), "7 0");
    world().hold_key(OAPI_KEY_NUMPAD8, {OAPI_KEY_LSHIFT}, 0.5);
    run(50, craft_dt);
    EXPECT_EQ(v.avel, start) << "no rate command";
    EXPECT_EQ(hud_rows().size(), 2u);
}

}  // namespace

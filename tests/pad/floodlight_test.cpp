// The floodlights switched by the Sun's height over the pad's horizontal plane.
#include <gtest/gtest.h>

#include <cmath>

#include "pad_fixture.h"

namespace {

using namespace pad_test;
using host::Vec3;

class PadFloodlights : public PadTest {
protected:
    // A pad in free space with the vessel frame along the global axes, its
    // origin z metres off the global x-y plane through the Sun: the pad's
    // z axis is that plane's normal.
    host::Vessel& pad_off_ecliptic(double z) {
        const Vec3 earth = world().body("Earth")->position(world().mjd());
        const Vec3 sun = world().body("Sun")->position(world().mjd());
        VESSELSTATUS vs{};
        vs.rbody = host::handle_of(world().body("Earth"));
        vs.rpos = {7.0e6, 0.0, sun.z() - earth.z() + z};
        return world().create_vessel("Pad", "tavri/corvel_pad", vs);
    }
    static bool lit(const host::Vessel& p) { return p.lights[0].IsActive() && p.lights[1].IsActive(); }
    static bool dark(const host::Vessel& p) { return !p.lights[0].IsActive() && !p.lights[1].IsActive(); }
};

TEST_F(PadFloodlights, TheyAreOnOnlyWhileTheSunIsBelowThePadsHorizontalPlane) {
    struct Case {
        const char* what;
        double pad_z;  // m off the ecliptic
        bool on;
    };
    const Case cases[] = {
        {"Sun below", 1.0, true},
        {"Sun exactly in the plane", 0.0, false},
        {"Sun above", -1.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start(test::project_paths());
        host::Vessel& p = pad_off_ecliptic(c.pad_z);
        EXPECT_TRUE(dark(p)) << "before the first step";
        run(1, 0.01);
        EXPECT_EQ(lit(p), c.on);
        EXPECT_TRUE(c.on || dark(p));
        EXPECT_TRUE(events("warning").empty());
    }
}

TEST_F(PadFloodlights, TheyFollowTheSunOverADayAtThePadsPlaceOnEarth) {
    load(pad_scenario());
    host::Vessel& p = pad();
    const host::Body& earth = *world().body("Earth");
    const host::Body& sun = *world().body("Sun");
    constexpr double step = 120.0;  // s
    int switched_on = 0, switched_off = 0;
    bool was_on = lit(p);
    for (int i = 0; i < static_cast<int>(86400.0 / step); ++i) {
        const Vec3 at = world().global_pos(p);
        const Vec3 up = (at - earth.position(world().mjd())).normalized();
        // The pad stands upright: its z axis is the local vertical.
        ASSERT_GT((p.rot * Vec3::UnitZ()).dot(up), 1.0 - 1e-12) << "at " << world().time() << " s";
        const double sun_height = (sun.position(world().mjd()) - at).normalized().dot(up);
        run(1, step);
        if (std::abs(sun_height) > 1e-3) {
            EXPECT_EQ(lit(p), sun_height < 0.0) << "at " << world().time() << " s, Sun height " << sun_height;
            EXPECT_TRUE(lit(p) || dark(p));
        }
        if (lit(p) && !was_on) ++switched_on;
        if (!lit(p) && was_on) ++switched_off;
        was_on = lit(p);
    }
    EXPECT_EQ(switched_on, 1);
    EXPECT_EQ(switched_off, 1);
    EXPECT_NEAR(test::iface(p).GetAltitude(), 0.05, 1e-6);
}

// The Sun as it really goes: on the equator at the 2024 March equinox the Sun's centre sets at
// 6 h past its transit, which at longitude 0 came at 12:07:25 UTC (the equation of time was
// -7 min 25 s), and rises 6 h before it. The lights come on and go off within two minutes of those.
TEST_F(PadFloodlights, TheyComeOnAtSunsetAndGoOffAtSunriseOnTheEquatorAtTheEquinox) {
    world().set_force_models({});
    const double midnight = 60389.0;  // 2024-03-20 0h UTC
    load("BEGIN_ENVIRONMENT\n  System Sol\n  Date MJD " + std::to_string(midnight + 6.0 / 24.0) +
         "\nEND_ENVIRONMENT\nBEGIN_SHIPS\nPad:tavri/corvel_pad\n  STATUS Landed Earth\n  POS 0 0\n  HEADING 0\nEND\nEND_SHIPS\n");
    host::Vessel& p = *world().find("Pad");
    double on_at = -1, off_at = -1;
    bool was_on = false;
    for (int i = 0; i < 13 * 60; ++i) {  // a minute a frame, from 06:00 to 19:00
        run(1, 60.0);
        if (i == 0) {
            was_on = lit(p);
            continue;
        }
        const double utc_hours = 6.0 + world().time() / 3600.0;
        if (lit(p) && !was_on) on_at = utc_hours;
        if (!lit(p) && was_on) off_at = utc_hours;
        was_on = lit(p);
    }
    const double transit = 12.0 + (7.0 * 60 + 25) / 3600.0;
    EXPECT_NEAR(on_at, transit + 6.0, 2.0 / 60.0);
    EXPECT_NEAR(off_at, transit - 6.0, 2.0 / 60.0) << "that morning's sunrise";
}

}  // namespace

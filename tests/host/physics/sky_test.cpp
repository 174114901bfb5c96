// The Sun, Earth and Moon against published positions and times from outside the code.
#include <gtest/gtest.h>

#include <erfa.h>
#include <erfam.h>

#include <cmath>
#include <numbers>
#include <string>

#include "host_fixture.h"

namespace {

using host::Vec3;
constexpr double deg = std::numbers::pi / 180.0;
constexpr double arcsec = deg / 3600.0;

// A UTC date as a Modified Julian Date.
double mjd_utc(int y, int m, int d, int hour, int minute) {
    double djm0 = 0, djm = 0;
    eraCal2jd(y, m, d, &djm0, &djm);
    return djm + (hour + minute / 60.0) / 24.0;
}

// TT - UTC (s) for the dates below: 26 leap seconds in 1992, 37 since 2017.
double tt_minus_utc(int year) { return (year < 2017 ? 26.0 : 37.0) + 32.184; }

// A global vector as the ICRS has it: the host's axes are the ecliptic of J2000 with its second
// and third axes swapped.
Vec3 to_icrs(const Vec3& g) {
    double rm[3][3];
    eraEcm06(ERFA_DJ00, 0.0, rm);  // ICRS to the ecliptic of J2000
    const Vec3 ecl(g.x(), g.z(), g.y());
    Vec3 e;
    for (int i = 0; i < 3; ++i) e[i] = rm[0][i] * ecl[0] + rm[1][i] * ecl[1] + rm[2][i] * ecl[2];
    return e;
}

// Longitude and latitude (rad) of a global direction on the mean ecliptic and equinox of a TT date.
struct Ecliptic {
    double lon, lat, r;
};
Ecliptic of_date(const Vec3& g, double mjd_tt) {
    const Vec3 e = to_icrs(g);
    double rm[3][3];
    eraEcm06(ERFA_DJM0, mjd_tt, rm);
    Vec3 c;
    for (int i = 0; i < 3; ++i) c[i] = rm[i][0] * e[0] + rm[i][1] * e[1] + rm[i][2] * e[2];
    double lon = std::atan2(c.y(), c.x());
    if (lon < 0) lon += 2 * std::numbers::pi;
    return {lon, std::asin(c.z() / c.norm()), c.norm()};
}

// The nutation in longitude (rad) at a TT date.
double nutation_in_longitude(double mjd_tt) {
    double dpsi = 0, deps = 0;
    eraNut06a(ERFA_DJM0, mjd_tt, &dpsi, &deps);
    return dpsi;
}

double angle_between(double a, double b) { return std::remainder(a - b, 2 * std::numbers::pi); }

class Sky : public test::HostTest {
protected:
    void SetUp() override { start(test::project_paths()); }
    Vec3 from_earth(const char* body, double mjd) {
        return world().body(body)->position(mjd) - world().body("Earth")->position(mjd);
    }
};

// Meeus, Astronomical Algorithms (2nd ed.), example 47.a: the Moon on 1992 April 12, 0h TT,
// geometric, on the mean ecliptic of date: longitude 133.162655 deg, latitude -3.229126 deg,
// 368409.7 km from Earth's centre. The series there is good to about 10 arcseconds.
TEST_F(Sky, TheMoonStandsWhereTheAlmanacExamplePutsIt) {
    const double tt = mjd_utc(1992, 4, 12, 0, 0);
    const double utc = tt - tt_minus_utc(1992) / 86400.0;
    const Ecliptic m = of_date(from_earth("Moon", utc), tt);
    // Aim: within 0.01 deg in direction and 10 km in distance.
    EXPECT_NEAR(angle_between(m.lon, 133.162655 * deg) * std::cos(m.lat), 0.0, 0.01 * deg);
    EXPECT_NEAR(m.lat, -3.229126 * deg, 0.01 * deg);
    EXPECT_NEAR(m.r, 368409.7e3, 10e3);
}

// The Sun's apparent longitude is 0, 90, 180 and 270 deg at the equinoxes and solstices, whose
// published times for 2024 are given to the minute (the Sun moves 0.0007 deg a minute).
// Apparent = geometric + nutation in longitude - annual aberration (20.4955 arcsec).
TEST_F(Sky, TheSunReachesTheEquinoxesAndSolsticesOf2024AtThePublishedMinutes) {
    struct Case {
        const char* what;
        int m, d, hour, minute;
        double lon_deg;
    };
    const Case cases[] = {{"March equinox", 3, 20, 3, 6, 0.0},
                          {"June solstice", 6, 20, 20, 51, 90.0},
                          {"September equinox", 9, 22, 12, 44, 180.0},
                          {"December solstice", 12, 21, 9, 21, 270.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double utc = mjd_utc(2024, c.m, c.d, c.hour, c.minute);
        const double tt = utc + tt_minus_utc(2024) / 86400.0;
        const Ecliptic s = of_date(from_earth("Sun", utc), tt);
        const double apparent = s.lon + nutation_in_longitude(tt) - 20.4955 * arcsec;
        EXPECT_NEAR(angle_between(apparent, c.lon_deg * deg), 0.0, 0.01 * deg);
        EXPECT_NEAR(s.lat, 0.0, 2 * arcsec) << "the Sun stays on the ecliptic";
        EXPECT_NEAR(s.r / ERFA_DAU, 1.0, 0.0175) << "Earth's orbit: 0.983 to 1.017 au";
    }
}

// The new moon of 2024 April 8 (the total solar eclipse) was at 18:21 UTC: the Moon's and the
// Sun's apparent longitudes were equal (the Moon gains 0.0085 deg a minute on the Sun).
TEST_F(Sky, TheMoonMeetsTheSunAtThePublishedNewMoon) {
    const double utc = mjd_utc(2024, 4, 8, 18, 21);
    const double tt = utc + tt_minus_utc(2024) / 86400.0;
    const Ecliptic m = of_date(from_earth("Moon", utc), tt);
    const Ecliptic s = of_date(from_earth("Sun", utc), tt);
    const double sun_apparent = s.lon - 20.4955 * arcsec;  // the Moon's aberration is under 1 arcsec
    EXPECT_NEAR(angle_between(m.lon, sun_apparent), 0.0, 0.01 * deg);
    EXPECT_LT(std::abs(m.lat - s.lat), 0.5 * deg) << "an eclipse: the Moon stood before the Sun";
}

// Earth's turn: the right ascension of Greenwich is the sidereal time, GMST = 18.697374558 h +
// 24.06570982441908 h per day of UT1 since 2000 January 1, 12h (the USNO's expression), to
// within the equation of the equinoxes (1.2 s at most) and UT1 - UTC (under 0.9 s): 0.01 deg.
TEST_F(Sky, GreenwichTurnsWithTheSiderealTime) {
    struct Case {
        double utc;
        double leap_seconds;
    };
    for (const Case& c : {Case{mjd_utc(2000, 1, 1, 12, 0), 32.0}, Case{mjd_utc(2024, 6, 1, 3, 30), 37.0},
                          Case{mjd_utc(2035, 11, 30, 22, 0), 37.0}}) {
        SCOPED_TRACE(c.utc);
        const double utc = c.utc;
        const double tt = utc + (c.leap_seconds + 32.184) / 86400.0;
        const host::Body& earth = *world().body("Earth");
        const Vec3 greenwich = to_icrs(earth.rotation(utc) * Vec3::UnitX());
        double rnpb[3][3];
        eraPnm06a(ERFA_DJM0, tt, rnpb);  // the true equator and equinox of date
        Vec3 t;
        for (int i = 0; i < 3; ++i) t[i] = rnpb[i][0] * greenwich[0] + rnpb[i][1] * greenwich[1] + rnpb[i][2] * greenwich[2];
        const double ra = std::atan2(t.y(), t.x());
        const double d = utc - 51544.5;
        const double gmst = std::fmod(18.697374558 + 24.06570982441908 * d, 24.0) * 15.0 * deg;
        EXPECT_NEAR(angle_between(ra, gmst), 0.0, 0.01 * deg);
        // The library's true equator and the intermediate one differ by milliarcseconds.
        EXPECT_NEAR(t.z(), 0.0, 1e-7) << "Greenwich lies on the equator";
    }
}

// The Moon keeps its near side to Earth: seen from the Moon, Earth stays within the librations
// (7.9 deg in longitude, 6.9 deg in latitude) of the point at 0 deg, 0 deg over a month.
TEST_F(Sky, TheMoonKeepsItsNearSideToEarth) {
    const host::Body& moon = *world().body("Moon");
    const double start = mjd_utc(2026, 1, 1, 0, 0);
    double lon_min = 1, lon_max = -1, lat_min = 1, lat_max = -1;
    for (int day = 0; day < 30; ++day) {
        const double utc = start + day;
        const Vec3 earth = moon.rotation(utc).transpose() * (-from_earth("Moon", utc));
        const double lon = std::atan2(earth.z(), earth.x());
        const double lat = std::asin(earth.y() / earth.norm());
        lon_min = std::min(lon_min, lon), lon_max = std::max(lon_max, lon);
        lat_min = std::min(lat_min, lat), lat_max = std::max(lat_max, lat);
    }
    EXPECT_GT(lon_min, -8.5 * deg);
    EXPECT_LT(lon_max, 8.5 * deg);
    EXPECT_GT(lat_min, -7.5 * deg);
    EXPECT_LT(lat_max, 7.5 * deg);
    EXPECT_GT(lon_max - lon_min, 5 * deg) << "the libration in longitude swings both ways";
}

// A point on the surface moves with the body's spin: the ground at the equator goes east at
// 465.1 m/s, and the spin agrees with the turn from one date to the next.
TEST_F(Sky, TheGroundMovesWithTheSpin) {
    const host::Body& earth = *world().body("Earth");
    const double utc = mjd_utc(2025, 5, 5, 5, 5);
    const Vec3 p = earth.rotation(utc) * host::Body::surface_point(0.3, 0.0, 6378137.0);
    const Vec3 v = earth.spin(utc).cross(p);
    EXPECT_NEAR(v.norm(), 465.1, 0.1);
    const double dt = 0.1;  // the ground's centripetal 0.034 m/s^2 bends it by 0.2 mm
    const Vec3 p1 = earth.rotation(utc + dt / 86400.0) * host::Body::surface_point(0.3, 0.0, 6378137.0);
    EXPECT_LT((p1 - p - v * dt).norm(), 1e-3);
}

// The calendar's first day is flown like any other: the first frame of a flight that starts
// within the ephemeris' first hour finds every body where the series put it. Earth's orbit
// (a = 1.00000 AU, e = 0.01671, perihelion about 2 January) puts it r = a (1 - e cos E) from
// the Sun on 1858 November 17 (MJD 0), 319 days after perihelion: 0.9883 AU; the perihelion's
// date wanders by a day or two from year to year with the Moon, 0.0005 AU here, and a 400 km
// orbit is 5e-5 AU. The Moon is between its published extremes, 356,400 to 406,700 km.
TEST_F(Sky, AFlightOnTheCalendarsFirstDayFindsTheSunAndTheMoonWhereTheyAre) {
    constexpr double au = 1.495978707e11;  // m, IAU 2012
    constexpr double e = 0.01671, days_past_perihelion = 319.0, year = 365.25636;
    const double mean_anomaly = 2.0 * std::numbers::pi * days_past_perihelion / year;
    double ecc_anomaly = mean_anomaly;
    for (int i = 0; i < 10; ++i) ecc_anomaly = mean_anomaly + e * std::sin(ecc_anomaly);
    const double sun_distance = 1.00000 * (1.0 - e * std::cos(ecc_anomaly));  // AU

    for (const char* date : {"0", "0.005", "0.01", "0.02"}) {
        SCOPED_TRACE(std::string("Date MJD ") + date);
        start(test::project_paths());
        world().set_force_models({});  // the whole sky
        load(std::string("BEGIN_ENVIRONMENT\n  Date MJD ") + date +
             "\nEND_ENVIRONMENT\nBEGIN_SHIPS\nProbe:tavri/yoyo1\n  STATUS Orbiting Earth\n"
             "  RPOS 6778137 0 0\n  RVEL 0 0 7668.6\nEND\nEND_SHIPS\n");
        run(10, 1.0);
        const host::Vessel& v = *world().find("Probe");
        const double mjd = world().mjd();
        const Vec3 at = v.rpos + world().body("Earth")->position(mjd);
        EXPECT_NEAR((at - world().body("Sun")->position(mjd)).norm() / au, sun_distance, 0.001);
        const double moon = from_earth("Moon", mjd).norm();
        EXPECT_GT(moon, 356.4e6);
        EXPECT_LT(moon, 406.7e6);
        EXPECT_NEAR(v.rpos.norm() - 6378137.0, 400e3, 1e3) << "still in its orbit after 10 s";
    }
}

// The Moon's velocity is the rate of change of its position: at the ephemeris' hourly nodes the
// host's velocity about Earth equals the central difference of the library's own positions, and
// between nodes the cubics that join them keep the acceleration continuous. A Hermite cubic's
// acceleration jumps at a node by about h^2/12 times the fourth derivative (h = 3600 s, the
// Moon's fourth derivative about r n^4 = 2e-14 m/s^4): some 2e-8 m/s^2 when the nodes' velocities
// are right; a velocity off by millimetres a second makes a jump of 6 dv / h, microns a second
// squared.
TEST_F(Sky, TheMoonsVelocityIsTheRateOfItsPositionAndItsAccelerationHasNoStepAtTheNodes) {
    const double node0 = mjd_utc(2026, 3, 1, 0, 0);
    for (int k = 0; k < 48; k += 7) {
        SCOPED_TRACE("node " + std::to_string(k));
        const double mjd = node0 + k / 24.0;
        const double tt = mjd + tt_minus_utc(2026) / 86400.0;
        // The library's geocentric Moon, differenced over +-1 and +-2 minutes (AU to m).
        constexpr double au = 1.495978707e11, step = 60.0 / 86400.0;
        double pv[4][2][3];
        const double offsets[4] = {-2 * step, -step, step, 2 * step};
        for (int i = 0; i < 4; ++i) eraMoon98(ERFA_DJM0, tt + offsets[i], pv[i]);
        Vec3 rate;
        for (int j = 0; j < 3; ++j)
            rate[j] = (pv[0][0][j] - 8 * pv[1][0][j] + 8 * pv[2][0][j] - pv[3][0][j]) / (12 * step) * au / 86400.0;
        const host::CelestialBody& moon = *world().body("Moon");
        const host::CelestialBody& earth = *world().body("Earth");
        const Vec3 vel = to_icrs(moon.velocity(mjd) - earth.velocity(mjd));
        EXPECT_LT((vel - rate).norm(), 1e-5) << "m/s";

        const double eps = 1e-3 / 86400.0;  // a millisecond either side of the node
        const Vec3 before = moon.acceleration(mjd - eps), after = moon.acceleration(mjd + eps);
        EXPECT_LT((before - after).norm(), 1e-7) << "m/s^2";
        EXPECT_GT(before.norm(), 5e-3) << "the Moon falls towards the Sun at about 6 mm/s^2";

        // Half way to the next node, where the cubic strays furthest, the Moon is where the
        // library puts it: a Hermite cubic's error there is h^4/384 times the fourth derivative,
        // about a centimetre.
        double mid[2][3];
        eraMoon98(ERFA_DJM0, tt + 1.0 / 48.0, mid);
        const Vec3 library(mid[0][0] * au, mid[0][1] * au, mid[0][2] * au);
        const Vec3 host_mid = to_icrs(moon.position(mjd + 1.0 / 48.0) - earth.position(mjd + 1.0 / 48.0));
        EXPECT_LT((host_mid - library).norm(), 0.02) << "m";
    }
}

}  // namespace

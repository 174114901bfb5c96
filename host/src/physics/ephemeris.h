// Where the Sun, Earth and Moon are and how they are turned, from ERFA.
//
// Global frame: origin at the solar system's barycentre; axes of the ecliptic and equinox of
// J2000, laid out as the host's frames are: x towards the equinox, y towards the ecliptic's north
// pole, z towards ecliptic longitude 90 degrees (so x, y, z is a left-handed set of the real
// sky, and every vector of the host, a body's spin among them, is the mirror image of the real
// one through the ecliptic's y-z swap; the physics is the same in the mirror).
//
// A body's own frame: y along its north pole, x towards longitude 0, z towards longitude 90
// degrees east.
//
// Dates: the scenario's dates are Modified Julian Dates in UTC. The ephemerides take TT (and
// TDB, which differs from TT by under 2 ms); Earth's turn takes UT1, taken as UTC (they differ
// by under 0.9 s).
#pragma once

#include <string>

#include <array>
#include <cstdint>
#include <limits>
#include <map>

#include "physics/vecmath.h"

namespace host {

enum class BodyId { sun, earth, moon };

struct StateVector {
    Vec3 pos = Vec3::Zero();  // m
    Vec3 vel = Vec3::Zero();  // m/s
};

namespace ephemeris {

// TT - UTC at a UTC date (s): the leap seconds then, plus 32.184 s.
double tt_minus_utc(double mjd_utc);

// A UTC date as "YYYY-MM-DD hh:mm:ss UTC", to the nearest second.
std::string utc_text(double mjd_utc);
// The same in ISO 8601 to the millisecond: "YYYY-MM-DDThh:mm:ss.sssZ".
std::string utc_iso(double mjd_utc);

// Values from the library at a TT date (MJD), global frame: the Sun and Earth about the
// barycentre, the Moon about Earth.
struct SunAndEarth {
    StateVector sun, earth;
};
SunAndEarth sun_and_earth(double mjd_tt);
StateVector moon_geocentric(double mjd_tt);

// Rotation from the ICRS (equatorial, right-handed) to the global frame.
const Mat3& icrs_to_global();

// Rotation from the ICRS to Earth's celestial intermediate frame (precession, nutation and
// frame bias, IAU 2006/2000A) at a TT date.
Mat3 earth_celestial_to_intermediate(double mjd_tt);
// Earth rotation angle at a UT1 date (rad).
double earth_rotation_angle(double mjd_ut1);
// Earth's turn: the rate of its rotation angle, 1.00273781191135448 turns a UT1 day (rad/s).
constexpr double earth_rotation_rate = 2.0 * 3.14159265358979323846 * 1.00273781191135448 / 86400.0;

// The Moon's orientation by the IAU rotation model (WGCCRE 2009) at a TDB date: its pole's
// right ascension and declination and the angle of its prime meridian (rad).
struct MoonAngles {
    double alpha = 0.0;
    double delta = 0.0;
    double w = 0.0;
};
MoonAngles moon_angles(double mjd_tdb);

// The rotation from the ICRS to a body-fixed frame (x to the prime meridian, z to the north
// pole, right-handed) given its pole and prime meridian angle.
Mat3 icrs_to_body_fixed(double alpha, double delta, double w);

// A rotation from a body-fixed right-handed frame into the global frame, as the host uses it:
// from the body's own frame (y north) into the global frame.
Mat3 body_to_global(const Mat3& icrs_to_fixed);

}  // namespace ephemeris

// The bodies' states and orientations at any date, from the library's values at nodes an hour
// apart (states by cubic Hermite interpolation, precession and nutation linearly between nodes a
// day apart, Earth's rotation angle exactly). The Moon's position is off by about a centimetre at
// most through the interpolation (its fourth derivative times h^4/384, midway between nodes), and
// its acceleration steps by some 1e-8 m/s^2 at a node.
class Ephemeris {
public:
    // Global position and velocity (m, m/s) at a UTC date (MJD).
    StateVector state(BodyId body, double mjd);
    // The Sun's, Earth's and the Moon's global positions (m) at a UTC date, the same to the bit
    // as state() gives them, without the velocities.
    struct Positions {
        Vec3 sun, earth, moon;
    };
    Positions positions(double mjd);
    // Global acceleration (m/s^2) at a UTC date: the second derivative of the same cubic that
    // gives the state, so that a frame moving with the body moves as its state does.
    Vec3 acceleration(BodyId body, double mjd);
    // Rotation from the body's own frame into the global frame.
    Mat3 rotation(BodyId body, double mjd);
    // The direction of the body's north pole in the global frame: the rotation's second column,
    // the same to the bit. Earth's takes no rotation angle (its turn about the pole leaves the
    // pole where it is), which spares planning a sine and cosine at every step.
    Vec3 pole(BodyId body, double mjd);
    // The rate of the body's turn about its north pole (rad/s).
    double spin_rate(BodyId body, double mjd);

    static constexpr double node_days = 1.0 / 24.0;  // between state nodes

    // A position as a cubic in the fraction of the way between two nodes (m).
    struct Cubic {
        Vec3 c0, c1, c2, c3;
    };

private:
    struct Node {
        StateVector sun, earth, moon_geo;
        double moon_alpha = 0.0, moon_delta = 0.0, moon_w = 0.0;
    };
    struct Span {
        bool made = false;        // false until the first date asked for: a and b are no nodes yet
        std::int64_t index = 0;   // of the first node
        Node a, b;
        Cubic sun, earth, moon_geo;  // between a and b
    };
    const Span& span(double mjd);
    // The spans made so far, by their first node's index modulo their count: planning flies
    // hundreds of trials over the same days, each crossing a hundred spans.
    static constexpr std::size_t kept_spans = 256;  // ten and a half days
    Node make_node(std::int64_t index) const;
    // A node, made once and kept: planning flies many trials over the same days.
    const Node& node(std::int64_t index);
    // Earth's celestial intermediate frame in the global frame (precession, nutation, bias).
    Mat3 earth_tilt(double mjd);
    // Its third column alone (Earth's pole), the same to the bit.
    Vec3 earth_pole(double mjd);
    // Brings day_ to the day of a date and returns the fraction of the day gone.
    double tilt_day(double mjd);

    std::vector<Span> spans_ = std::vector<Span>(kept_spans);
    std::map<std::int64_t, Node> nodes_;
    // Daily nodes of precession and nutation, kept as they are asked for.
    std::map<std::int64_t, Mat3> c2i_;
    // The day the last date asked for fell in: the intermediate frame in the global one at its
    // two ends, and Earth's rotation angle at its start, from which the angle grows at ERA's rate.
    struct Day {
        std::int64_t index = std::numeric_limits<std::int64_t>::min();
        Mat3 a, b;
        double era = 0.0;
    };
    Day day_;
};

}  // namespace host

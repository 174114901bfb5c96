// Gravity of the Sun, Earth and Moon on a vessel: point masses, Earth's oblateness, and the
// indirect term of a reference body that falls towards the others.
#pragma once

#include <array>
#include <cmath>

#include "physics/vecmath.h"

namespace host::gravity {

// Acceleration (m/s^2) at r (m) from a point mass of parameter mu (m^3/s^2) at the origin.
inline Vec3 point_mass(double mu, const Vec3& r) {
    const double r2 = r.squaredNorm();
    if (!(r2 > 0.0)) return Vec3::Zero();
    const double r1 = std::sqrt(r2);
    return (-mu / (r2 * r1)) * r;
}

// Acceleration (m/s^2) at r (m, from the body's centre) from the body's second zonal harmonic
// j2 with its equatorial radius re (m), pole being the unit vector of its north pole.
inline Vec3 oblateness(double mu, double j2, double re, const Vec3& pole, const Vec3& r) {
    const double r2 = r.squaredNorm();
    if (!(r2 > 0.0)) return Vec3::Zero();
    const double z = r.dot(pole);
    const double zz = z * z / r2;
    const double k = -1.5 * j2 * mu * re * re / (r2 * r2 * std::sqrt(r2));
    return k * ((1.0 - 5.0 * zz) * r + 2.0 * z * pole);
}

// One body as a source of gravity: where it is relative to the reference body (m), its
// parameter, and its oblateness (j2 0 for a point mass).
struct Source {
    Vec3 pos = Vec3::Zero();
    double mu = 0.0;
    double j2 = 0.0;
    double re = 0.0;
    Vec3 pole = Vec3::UnitY();

    // Acceleration at r (relative to the reference body) from this body.
    Vec3 at(const Vec3& r) const {
        const Vec3 d = r - pos;
        Vec3 a = point_mass(mu, d);
        if (j2 != 0.0) a += oblateness(mu, j2, re, pole, d);
        return a;
    }
};

// The gravity a vessel feels at one moment when its position is taken relative to a reference
// body: the reference body's own pull, the others' pulls, less the reference body's fall towards
// the others (a vessel at the reference's centre feels nothing of theirs). add() counts the
// reference body's fall as the others' pulls on its centre; a caller that knows how the body
// really moves (from an ephemeris) sets `fall` to that instead.
struct Field {
    Source centre;                   // the reference body, at the origin
    std::array<Source, 4> others{};  // the other bodies
    int count = 0;
    Vec3 fall = Vec3::Zero();        // the reference body's acceleration (m/s^2)

    // Starts anew about the reference body c.
    void reset(const Source& c) {
        centre = c;
        count = 0;
        fall = Vec3::Zero();
    }
    void add(const Source& s) {
        others[static_cast<std::size_t>(count++)] = s;
        fall += s.at(Vec3::Zero());
    }
    // Acceleration (m/s^2) of a vessel at r (m, relative to the reference body).
    Vec3 at(const Vec3& r) const { return point_mass(centre.mu, r) + perturbation(r); }
    // All of it but the reference body's point mass: its oblateness and the other bodies' pull
    // less its own fall, a few millionths of the whole near Earth.
    Vec3 perturbation(const Vec3& r) const {
        Vec3 a = -fall;
        if (centre.j2 != 0.0) a += oblateness(centre.mu, centre.j2, centre.re, centre.pole, r);
        for (int i = 0; i < count; ++i) a += others[static_cast<std::size_t>(i)].at(r);
        return a;
    }
};

}  // namespace host::gravity

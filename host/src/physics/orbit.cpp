#include "physics/orbit.h"

#include <cmath>
#include <limits>

namespace host {

Apsides apsides(double mu, const Vec3& r, const Vec3& v) {
    const double d = r.norm();
    const double energy = 0.5 * v.squaredNorm() - mu / d;    // per unit mass (J/kg)
    const double h2 = r.cross(v).squaredNorm();              // specific angular momentum squared
    const double e = std::sqrt(std::max(0.0, 1.0 + 2.0 * energy * h2 / (mu * mu)));
    const double p = h2 / mu;                                // semi-latus rectum (m)
    Apsides a;
    a.periapsis = p / (1.0 + e);
    a.apoapsis = e < 1.0 ? p / (1.0 - e) : std::numeric_limits<double>::infinity();
    return a;
}

}  // namespace host

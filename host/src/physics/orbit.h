// Two-body quantities of a vessel's path about its reference body: the
// osculating apsides and the directions the navigation modes point along.
#pragma once

#include "physics/vecmath.h"

namespace host {

// The distances from the body's centre (m) of the nearest and farthest points of the
// conic through position r (m) with velocity v (m/s), about a body of parameter mu
// (m^3/s^2). An open path (parabola, hyperbola) has an apoapsis of infinity.
struct Apsides {
    double periapsis = 0.0;
    double apoapsis = 0.0;
};
Apsides apsides(double mu, const Vec3& r, const Vec3& v);

}  // namespace host

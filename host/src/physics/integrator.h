// The integration of a body's motion over one step: its position and velocity by RK4 under
// gravity and a constant push, its rotation by the symmetric top's closed form or by RK4 of
// Euler's equations. The force models are the caller's; this knows none of their insides.
#pragma once

#include "physics/gravity.h"
#include "physics/vecmath.h"

namespace host::integrator {

// Steps up to this long (s) take gravity's perturbations (oblateness, the other bodies) once, at
// the step's middle, and the reference body's point mass at every stage: over a second a low
// orbit's perturbations change by a few thousandths of themselves, and the midpoint rule's error
// is a millionth of that. Longer steps take all of gravity at every stage.
constexpr double short_step = 1.0;

// Position r (m) and velocity v (m/s), relative to the reference body, over dt (s) under gravity
// (the fields about the reference body at the step's start, middle and end) and a constant
// acceleration a (m/s^2).
void translate(Vec3& r, Vec3& v, const Vec3& a, const gravity::Field& start, const gravity::Field& middle,
               const gravity::Field& end, double dt);

// The most a body turns in one step of its rotation's integration (rad): a longer step (a fast
// spin, or a step lengthened by time acceleration) is taken in as many substeps as this needs,
// up to max_rotation_substeps. RK4 of Euler's equations keeps the energy of a torque-free
// tumble to a few parts in 1e8 a turn at this size (a tenth of a radian loses ten times more).
constexpr double max_turn_per_step = 0.05;
constexpr int max_rotation_substeps = 100000;

// Angular velocity w (rad/s, body frame) over dt under a torque (N m, body frame) with principal
// moments of inertia (kg m^2), and the orientation rot (body to global) with it: in closed form,
// in one step, for a body with two equal moments under no torque; otherwise by RK4 in substeps,
// the orientation turned by the mean rate of each.
void rotate(Mat3& rot, Vec3& w, const Vec3& torque, const Vec3& inertia, double dt);

// Where and when a path crosses into a sphere of the given radius (m) about the origin within a
// step of dt (s) from (r0, v0) to (r1, v1), r1 inside it: on the cubic through the two ends'
// positions and velocities, which is the path to the order of the step's own error. A path that
// starts inside crosses at once.
struct Crossing {
    double after = 0.0;      // s from the step's start
    Vec3 pos = Vec3::Zero();
    Vec3 vel = Vec3::Zero();
};
Crossing sphere_crossing(const Vec3& r0, const Vec3& v0, const Vec3& r1, const Vec3& v1, double dt, double radius);

}  // namespace host::integrator

// Forces of the air on a vessel: drag against the flow and the damping of its rotation.
#pragma once

#include <array>
#include <cmath>

#include "physics/vecmath.h"

namespace host::aerodynamics {

// Drag (N, vessel frame) on a vessel moving at u (m/s, vessel frame) through still air of
// dynamic pressure q (Pa): against the flow, q times the sum over the vessel's axes of the
// axis's cross section (m^2) times its coefficient, each weighted by the share of the flow
// along that axis. cw holds the coefficients for flow along +z, -z, x and y.
inline Vec3 drag(const Vec3& u, double q, const Vec3& cross_sections, const std::array<double, 4>& cw) {
    const double speed = u.norm();
    if (!(speed > 0.0) || !(q > 0.0)) return Vec3::Zero();
    const Vec3 n = u / speed;
    const double cz = n.z() >= 0.0 ? cw[0] : cw[1];
    const double area = std::abs(n.x()) * cw[2] * cross_sections.x() + std::abs(n.y()) * cw[3] * cross_sections.y() +
                        std::abs(n.z()) * cz * cross_sections.z();
    return -q * area * n;
}

// The factors (0 to 1) by which the rates of turn about the vessel's axes fall over a step of
// dt (s) in air of dynamic pressure q (Pa): a torque of -rot_drag q w about each axis against
// the inertia (kg m^2) about it, taken exactly so that no step length can overshoot.
inline Vec3 rotation_damping(const Vec3& rot_drag, double q, const Vec3& inertia, double dt) {
    Vec3 f = Vec3::Ones();
    if (!(q > 0.0)) return f;
    for (int i = 0; i < 3; ++i) {
        if (!(inertia[i] > 0.0) || !(rot_drag[i] > 0.0)) continue;
        const double x = rot_drag[i] * q * dt / inertia[i];
        // For x below a thousandth (thin air, or a short step) exp(-x) is its series to the
        // fourth power, which leaves out under 1e-17: a few multiplications in place of the
        // library's exp, three times a vessel every step.
        f[i] = x < 1e-3 ? 1.0 - x * (1.0 - x * (0.5 - x * (1.0 / 6.0 - x * (1.0 / 24.0)))) : std::exp(-x);
    }
    return f;
}

// Exhaust velocity (m/s) of a thruster at ambient pressure p (Pa): the vacuum value falls
// linearly to isp_ref at the reference pressure p_ref; an isp_ref of 0 means no dependence.
// Never below 0.
inline double exhaust_velocity(double isp, double isp_ref, double p_ref, double p) {
    if (!(isp_ref > 0.0) || !(p > 0.0) || !(p_ref > 0.0)) return isp;
    const double v = isp - (isp - isp_ref) * p / p_ref;
    return v > 0.0 ? v : 0.0;
}

}  // namespace host::aerodynamics

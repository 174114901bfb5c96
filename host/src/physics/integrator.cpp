#include "physics/integrator.h"

#include <algorithm>
#include <cmath>

namespace host::integrator {

namespace {

Mat3 gram_schmidt(const Mat3& r) {
    Mat3 m;
    const Vec3 x = r.col(0).normalized();
    const Vec3 y = (r.col(1) - r.col(1).dot(x) * x).normalized();
    m.col(0) = x;
    m.col(1) = y;
    m.col(2) = x.cross(y);
    // Keep the handedness the rotation had.
    if (m.col(2).dot(r.col(2)) < 0.0) m.col(2) = -m.col(2);
    return m;
}

}  // namespace

void rotate(Mat3& rot, Vec3& w, const Vec3& torque, const Vec3& inertia, double dt) {
    auto accel = [&](const Vec3& x) -> Vec3 {
        if (!(inertia.minCoeff() > 0.0)) return Vec3::Zero();
        const Vec3 ix = inertia.cwiseProduct(x);
        return (torque - x.cross(ix)).cwiseQuotient(inertia);
    };
    // Steps of at most max_turn_per_step of a turn each: RK4 of Euler's equations over a step
    // in which the body turns by radians gains energy and soon overflows (a tumble of 1 rad/s
    // over a warped step of 10 s).
    const double turn = w.norm() * dt;
    const double count = std::ceil(std::min(turn / max_turn_per_step, static_cast<double>(max_rotation_substeps)));
    const int n = count >= 1.0 ? static_cast<int>(count) : 1;
    const double h = dt / n;
    Mat3 r = rot;
    bool turned = false;
    for (int i = 0; i < n && w.allFinite(); ++i) {
        const Vec3 w0 = w;
        const Vec3 k1 = accel(w0);
        const Vec3 k2 = accel(w0 + 0.5 * h * k1);
        const Vec3 k3 = accel(w0 + 0.5 * h * k2);
        const Vec3 k4 = accel(w0 + h * k3);
        const Vec3 w1 = w0 + h / 6.0 * (k1 + 2.0 * k2 + 2.0 * k3 + k4);
        const Vec3 wm = 0.5 * (w0 + w1);
        const double angle = wm.norm() * h;
        if (angle > 0.0) {
            r = r * axis_rotation(wm, angle);
            turned = true;
        }
        w = w1;
    }
    if (turned) rot = gram_schmidt(r);
}

void translate(Vec3& r, Vec3& v, const Vec3& a, const gravity::Field& start, const gravity::Field& middle,
               const gravity::Field& end, double dt) {
    const Vec3 r0 = r, v0 = v;
    if (dt <= short_step) {
        const double mu = middle.centre.mu;
        const Vec3 push = a + middle.perturbation(r0 + 0.5 * dt * v0);
        const Vec3 k1v = gravity::point_mass(mu, r0) + push, k1r = v0;
        const Vec3 k2v = gravity::point_mass(mu, r0 + 0.5 * dt * k1r) + push, k2r = v0 + 0.5 * dt * k1v;
        const Vec3 k3v = gravity::point_mass(mu, r0 + 0.5 * dt * k2r) + push, k3r = v0 + 0.5 * dt * k2v;
        const Vec3 k4v = gravity::point_mass(mu, r0 + dt * k3r) + push, k4r = v0 + dt * k3v;
        r = r0 + dt / 6.0 * (k1r + 2.0 * k2r + 2.0 * k3r + k4r);
        v = v0 + dt / 6.0 * (k1v + 2.0 * k2v + 2.0 * k3v + k4v);
        return;
    }
    const Vec3 k1v = start.at(r0) + a, k1r = v0;
    const Vec3 k2v = middle.at(r0 + 0.5 * dt * k1r) + a, k2r = v0 + 0.5 * dt * k1v;
    const Vec3 k3v = middle.at(r0 + 0.5 * dt * k2r) + a, k3r = v0 + 0.5 * dt * k2v;
    const Vec3 k4v = end.at(r0 + dt * k3r) + a, k4r = v0 + dt * k3v;
    r = r0 + dt / 6.0 * (k1r + 2.0 * k2r + 2.0 * k3r + k4r);
    v = v0 + dt / 6.0 * (k1v + 2.0 * k2v + 2.0 * k3v + k4v);
}

}  // namespace host::integrator

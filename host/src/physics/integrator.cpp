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

// Sine and cosine of a substep's turn (rad). Up to short_turn (a substep turns by at most
// max_turn_per_step, a little more while its rate grows) their Taylor series to the terms of
// the 11th and 12th power, which leave out less than 1e-22: a few multiplications in place of
// the library's routine. A longer turn, which no substep makes, takes the library's.
constexpr double short_turn = 0.1;
struct SinCos {
    double sin, cos;
};
SinCos sin_cos(double a) {
    if (!(a <= short_turn)) return SinCos{std::sin(a), std::cos(a)};
    const double a2 = a * a;
    // Each factor is the ratio of one term to the one before it.
    constexpr double s1 = 1.0 / 6, s2 = 1.0 / 20, s3 = 1.0 / 42, s4 = 1.0 / 72, s5 = 1.0 / 110;
    constexpr double c1 = 1.0 / 2, c2 = 1.0 / 12, c3 = 1.0 / 30, c4 = 1.0 / 56, c5 = 1.0 / 90, c6 = 1.0 / 132;
    const double s = a * (1.0 - a2 * s1 * (1.0 - a2 * s2 * (1.0 - a2 * s3 * (1.0 - a2 * s4 * (1.0 - a2 * s5)))));
    const double c =
        1.0 - a2 * c1 * (1.0 - a2 * c2 * (1.0 - a2 * c3 * (1.0 - a2 * c4 * (1.0 - a2 * c5 * (1.0 - a2 * c6)))));
    return SinCos{s, c};
}

}  // namespace

void rotate(Mat3& rot, Vec3& w, const Vec3& torque, const Vec3& inertia, double dt) {
    // A body without a positive moment about every axis keeps its rate (no angular acceleration).
    const bool accelerates = inertia.minCoeff() > 0.0;
    // Euler's equations divide by the moments at every stage: by their reciprocals, taken once.
    const Vec3 per_inertia = accelerates ? Vec3(inertia.cwiseInverse()) : Vec3(Vec3::Zero());
    auto accel = [&](const Vec3& x) -> Vec3 {
        if (!accelerates) return Vec3::Zero();
        const Vec3 ix = inertia.cwiseProduct(x);
        return (torque - x.cross(ix)).cwiseProduct(per_inertia);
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
        // The substep's turn about the mean rate; its length is taken once, for both the angle
        // and the axis.
        const double rate = std::sqrt(wm.squaredNorm());
        const double angle = rate * h;
        if (angle > 0.0) {
            const SinCos sc = sin_cos(angle);
            r = r * unit_axis_rotation(wm * (1.0 / rate), sc.sin, sc.cos);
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

Crossing sphere_crossing(const Vec3& r0, const Vec3& v0, const Vec3& r1, const Vec3& v1, double dt, double radius) {
    // The cubic Hermite through the ends, as a function of the fraction s of the step.
    auto at = [&](double s) {
        const double s2 = s * s, s3 = s2 * s;
        Crossing c;
        c.after = s * dt;
        c.pos = (2 * s3 - 3 * s2 + 1) * r0 + (s3 - 2 * s2 + s) * dt * v0 + (-2 * s3 + 3 * s2) * r1 + (s3 - s2) * dt * v1;
        c.vel = ((6 * s2 - 6 * s) * (r0 - r1)) / dt + (3 * s2 - 4 * s + 1) * v0 + (3 * s2 - 2 * s) * v1;
        return c;
    };
    if (!(dt > 0.0) || !(r0.norm() > radius)) return Crossing{0.0, r0, v0};
    // Outside at the start and inside at the end: halving the interval keeps a crossing within it
    // (the first one, where the cubic dips in and out and back, is not sought: a step is far too
    // short for that against a body's surface).
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 60 && hi - lo > 1e-15; ++i) {
        const double mid = 0.5 * (lo + hi);
        (at(mid).pos.norm() > radius ? lo : hi) = mid;
    }
    return at(hi);
}

}  // namespace host::integrator

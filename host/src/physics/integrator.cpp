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

// The rotation by the rotation vector phi (its direction the axis, its length t the angle, rad):
// R = I + a K + b K^2 with K the cross product by phi, a = sin(t)/t, b = (1 - cos(t))/t^2, so
// that cos(t) = 1 - b t^2. Up to a tenth of a radian a and b are their series in t^2 to the 10th
// power, which leave out less than 1e-21: no square root, no division and no loss of digits at
// small angles. Beyond, the library's sine and cosine.
Mat3 vector_rotation(const Vec3& phi) {
    constexpr double series_turn = 0.1;
    const double t2 = phi.squaredNorm();
    double a, b;
    if (t2 <= series_turn * series_turn) {
        // Each factor is the ratio of one term to the one before it.
        constexpr double a1 = 1.0 / 6, a2 = 1.0 / 20, a3 = 1.0 / 42, a4 = 1.0 / 72, a5 = 1.0 / 110;
        constexpr double b1 = 1.0 / 12, b2 = 1.0 / 30, b3 = 1.0 / 56, b4 = 1.0 / 90, b5 = 1.0 / 132;
        a = 1.0 - t2 * a1 * (1.0 - t2 * a2 * (1.0 - t2 * a3 * (1.0 - t2 * a4 * (1.0 - t2 * a5))));
        b = 0.5 * (1.0 - t2 * b1 * (1.0 - t2 * b2 * (1.0 - t2 * b3 * (1.0 - t2 * b4 * (1.0 - t2 * b5)))));
    } else {
        const double t = std::sqrt(t2);
        a = std::sin(t) / t;
        b = (1.0 - std::cos(t)) / t2;
    }
    const double c = 1.0 - b * t2;
    const Vec3 s = a * phi;
    const Vec3 bp = b * phi;
    Mat3 m;
    double e = bp.x() * phi.y();
    m(0, 1) = e - s.z();
    m(1, 0) = e + s.z();
    e = bp.x() * phi.z();
    m(0, 2) = e + s.y();
    m(2, 0) = e - s.y();
    e = bp.y() * phi.z();
    m(1, 2) = e - s.x();
    m(2, 1) = e + s.x();
    m(0, 0) = bp.x() * phi.x() + c;
    m(1, 1) = bp.y() * phi.y() + c;
    m(2, 2) = bp.z() * phi.z() + c;
    return m;
}

// A body with two equal principal moments under no torque: its motion in closed form, exact at
// any step. The body-frame rate w is L/It + k e, with L the angular momentum in the body frame,
// It the equal (transverse) moment, e the symmetry axis and k = w_e (1 - Ia/It) for the axial
// moment Ia. As L stands still in space, the orientation turns by L t / It about L and by k t
// about e:  R(t) = R(0) Rot(L t / It) Rot(k t e),  and  w(t) = Rot(-k t e) L / It + k e.
// Returns false, leaving everything as it was, for a body with no two moments alike.
bool symmetric_top(Mat3& rot, Vec3& w, const Vec3& inertia, double dt) {
    int axis;
    if (inertia.x() == inertia.y())
        axis = 2;
    else if (inertia.y() == inertia.z())
        axis = 0;
    else if (inertia.x() == inertia.z())
        axis = 1;
    else
        return false;
    const double transverse = inertia[(axis + 1) % 3];
    const Vec3 spin_over = inertia.cwiseProduct(w) / transverse;  // L / It
    const double k = w[axis] * (1.0 - inertia[axis] / transverse);
    Vec3 about = Vec3::Zero();
    about[axis] = k * dt;
    const Mat3 axial = vector_rotation(about);
    rot = rot * (vector_rotation(spin_over * dt) * axial);
    w = axial.transpose() * spin_over;
    w[axis] += k;
    return true;
}

// How far a rotation matrix may drift from orthonormal (the largest element of r^T r - I) before
// it is brought back. A product of exact rotations drifts by rounding alone, some 1e-16 a step at
// random, so this takes many thousands of steps; a matrix that is no rotation (one a module set)
// is brought back at once.
constexpr double orthonormal_tolerance = 1e-13;

bool near_orthonormal(const Mat3& r) {
    const Vec3 x = r.col(0), y = r.col(1), z = r.col(2);
    const double worst = std::max({std::abs(x.squaredNorm() - 1.0), std::abs(y.squaredNorm() - 1.0),
                                   std::abs(z.squaredNorm() - 1.0), std::abs(x.dot(y)), std::abs(x.dot(z)),
                                   std::abs(y.dot(z))});
    return worst <= orthonormal_tolerance;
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
    // Under no torque a body with two equal moments (every stage and the spacecraft here) turns
    // as the closed form says, in one step however long.
    if (accelerates && torque.isZero(0.0) && w.allFinite()) {
        Mat3 r = rot;
        if (symmetric_top(r, w, inertia, dt)) {
            rot = near_orthonormal(r) ? r : gram_schmidt(r);
            return;
        }
    }
    // Steps of at most max_turn_per_step of a turn each: RK4 of Euler's equations over a step
    // in which the body turns by radians gains energy and soon overflows (a tumble of 1 rad/s
    // over a warped step of 10 s). A step within it, the usual case, is taken whole without
    // working out the turn's length.
    int n = 1;
    if (!(w.squaredNorm() * dt * dt <= max_turn_per_step * max_turn_per_step)) {
        const double turn = w.norm() * dt;
        const double count =
            std::ceil(std::min(turn / max_turn_per_step, static_cast<double>(max_rotation_substeps)));
        n = count >= 1.0 ? static_cast<int>(count) : 1;
    }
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
        // The substep's turn about the mean rate.
        const Vec3 phi = (0.5 * h) * (w0 + w1);
        if (phi.squaredNorm() > 0.0) {
            r = r * vector_rotation(phi);
            turned = true;
        }
        w = w1;
    }
    if (turned) rot = near_orthonormal(r) ? r : gram_schmidt(r);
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

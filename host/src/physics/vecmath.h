// The host's vector and matrix types, and the orientation conventions it uses.
#pragma once

#include <Eigen/Dense>

namespace host {

using Vec3 = Eigen::Vector3d;
using Mat3 = Eigen::Matrix3d;

// Orientation from Euler angles (rad), as AROT and VESSELSTATUS::arot carry
// them: R = Rx(a) * Ry(b) * Rz(g), turning vessel-frame vectors into the
// global orientation.
Mat3 rotation_from_euler(const Vec3& arot);
// The Euler angles of a rotation, the inverse of rotation_from_euler.
Vec3 euler_from_rotation(const Mat3& r);
// Rotation by angle (rad) about an axis (of any length).
Mat3 axis_rotation(const Vec3& axis, double angle);
// The same about an axis already of unit length, by an angle given as its sine s and cosine c,
// for a caller that has them at hand: Rodrigues' formula, term for term as axis_rotation gives it.
inline Mat3 unit_axis_rotation(const Vec3& u, double s, double c) {
    const Vec3 su = s * u;
    const Vec3 cu = (1.0 - c) * u;
    Mat3 m;
    double t = cu.x() * u.y();
    m(0, 1) = t - su.z();
    m(1, 0) = t + su.z();
    t = cu.x() * u.z();
    m(0, 2) = t + su.y();
    m(2, 0) = t - su.y();
    t = cu.y() * u.z();
    m(1, 2) = t - su.x();
    m(2, 1) = t + su.x();
    m(0, 0) = cu.x() * u.x() + c;
    m(1, 1) = cu.y() * u.y() + c;
    m(2, 2) = cu.z() * u.z() + c;
    return m;
}
// Brings a rotation matrix back to an orthonormal one (after integration).
Mat3 orthonormalised(const Mat3& r);

}  // namespace host

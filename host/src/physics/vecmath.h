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
// Brings a rotation matrix back to an orthonormal one (after integration).
Mat3 orthonormalised(const Mat3& r);

}  // namespace host

#include "physics/vecmath.h"

#include <cmath>

namespace host {

Mat3 rotation_from_euler(const Vec3& arot) {
    return (Eigen::AngleAxisd(arot.x(), Vec3::UnitX()) * Eigen::AngleAxisd(arot.y(), Vec3::UnitY()) *
            Eigen::AngleAxisd(arot.z(), Vec3::UnitZ()))
        .toRotationMatrix();
}

Vec3 euler_from_rotation(const Mat3& r) {
    // R = Rx(a) Ry(b) Rz(g): r(0,2) = sin b, r(1,2) = -sin a cos b, r(2,2) = cos a cos b,
    // r(0,0) = cos b cos g, r(0,1) = -cos b sin g.
    const double sb = std::clamp(r(0, 2), -1.0, 1.0);
    const double b = std::asin(sb);
    double a = 0.0;
    double g = 0.0;
    if (std::abs(sb) < 1.0 - 1e-12) {
        a = std::atan2(-r(1, 2), r(2, 2));
        g = std::atan2(-r(0, 1), r(0, 0));
    } else {
        // Gimbal lock: only a + g (or a - g) is defined; put it all in a.
        a = std::atan2(r(2, 1), r(1, 1));
    }
    return Vec3(a, b, g);
}

Mat3 axis_rotation(const Vec3& axis, double angle) { return Eigen::AngleAxisd(angle, axis.normalized()).toRotationMatrix(); }

Mat3 orthonormalised(const Mat3& r) {
    Eigen::JacobiSVD<Mat3> svd(r, Eigen::ComputeFullU | Eigen::ComputeFullV);
    return svd.matrixU() * svd.matrixV().transpose();
}

}  // namespace host

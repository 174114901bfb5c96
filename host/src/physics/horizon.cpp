/*
 * Builds a place's east and north from its up and the body's pole, then the heading of travel
 * along a plane.
 */
#include "physics/horizon.h"

#include <cmath>

namespace host {

void local_east_north(const Vec3& up, const Vec3& pole, Vec3& east, Vec3& north) {
    east = up.cross(pole);
    if (east.norm() < 1e-9) east = up.unitOrthogonal();
    east.normalize();
    north = east.cross(up);
}

double heading_in_plane(const Vec3& normal, const Vec3& pos, const Vec3& pole) {
    const Vec3 up = pos.normalized();
    Vec3 east, north;
    local_east_north(up, pole, east, north);
    // Normal x up is horizontal and along the travel; atan2 of its east and north parts gives the
    // heading.
    const Vec3 along = normal.cross(up);
    return std::atan2(along.dot(east), along.dot(north));
}

}  // namespace host

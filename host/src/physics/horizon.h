// The local horizon of a place on a turning body: its east and north, and headings along a plane.
#pragma once

#include "physics/vecmath.h"

namespace host {

// Local east and north at a place whose up is `up` (unit) on a body whose pole is `pole` (unit),
// both in the global frame. In the host's mirrored frame a body turns about minus its pole, so
// east, where the surface turns to, is up x pole, and north is east x up. At a pole east is any
// horizontal direction.
void local_east_north(const Vec3& up, const Vec3& pole, Vec3& east, Vec3& north);

// The heading (rad, clockwise from north) of travel along the plane of unit normal `normal`,
// the way it turns about the normal, at `pos` (global frame) under the pole `pole`.
double heading_in_plane(const Vec3& normal, const Vec3& pos, const Vec3& pole);

}  // namespace host

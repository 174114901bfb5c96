// Conversions between the API's VECTOR3 and the host's vectors.
#pragma once

#include "orbiter_api.h"
#include "physics/vecmath.h"

namespace host {

inline Vec3 to_vec(const VECTOR3& v) { return Vec3(v.x, v.y, v.z); }
inline VECTOR3 to_api(const Vec3& v) { return VECTOR3{v.x(), v.y(), v.z()}; }

}  // namespace host

/*
 * Creates a released child from a copy of its parent's status record, with the release point and
 * extra velocity turned from the parent's frame into the record's.
 */
#include "release.h"

namespace frame {

OBJHANDLE release_child(VESSEL& parent, const char* name, const char* class_name, const VECTOR3& point,
                        const VECTOR3& velocity, bool full_fuel, std::optional<double> spin) {
    VESSELSTATUS status{};  // defined even should the host leave the record unfilled
    parent.GetStatus(status);
    parent.Local2Rel(point, status.rpos);
    VECTOR3 increment{};
    // GlobalRot only rotates, so the extra velocity becomes an increment on the copied relative
    // velocity; spin likewise adds to the copied rotation.
    parent.GlobalRot(velocity, increment);
    status.rvel.x += increment.x;
    status.rvel.y += increment.y;
    status.rvel.z += increment.z;
    status.status = 0;
    status.eng_hovr = 0.0;
    status.eng_main = 0.0;
    if (full_fuel) status.fuel = 1.0;
    if (spin) status.vrot.z += *spin;
    return oapiCreateVessel(name, class_name, status);
}

}  // namespace frame

// Release of a child vessel: the parent carries its child as meshes, and at
// separation creates it as a vessel of its own where the mesh sat, moving away.
#pragma once

#include <optional>

#include "orbiter_api.h"

namespace frame {

// Creates vessel name of class class_name from the parent's state: at point
// (parent frame, m), with the parent's velocity plus velocity (parent frame,
// m/s), main and hover levels 0, free flight, full tanks when full_fuel, and
// spin (rad/s) added about z when given. Returns oapiCreateVessel's handle.
OBJHANDLE release_child(VESSEL& parent, const char* name, const char* class_name, const VECTOR3& point,
                        const VECTOR3& velocity, bool full_fuel, std::optional<double> spin);

}  // namespace frame

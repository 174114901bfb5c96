// What a class file gives a vessel: the generic values every class may set
// (size, masses, inertia, cross sections, meshes) and the parts a passive class
// (one without a module) describes so that it can fly.
#pragma once

#include <string_view>

#include "world/modules.h"
#include "world/vessel.h"

namespace host {

// Whether this host reads a class-file key (any letter case).
bool is_class_key(std::string_view key);

// Applies the class file's generic values to v; throws HostError naming file and line.
void apply_class_values(Vessel& v, const ClassFile& cfg);

// Defines the tanks, thrusters, groups, attachment and touchdown points a passive class
// file describes; throws HostError naming file and line.
void define_passive_parts(Vessel& v, const ClassFile& cfg);

}  // namespace host

// A vessel's state as the API's VESSELSTATUS carries it, in and out, and a landed vessel's
// place on its body.
#include "world/world.h"

namespace host {

// Compares the pointer with each load state held; a pointer that matches none of them, null
// included, gives nullptr.
LoadState* World::active_load_state(void* status) const {
    // Newest first: the state asked for is that of the vessel being read.
    for (auto it = load_states_.rbegin(); it != load_states_.rend(); ++it)
        if (it->get() == status) return it->get();
    return nullptr;
}

void World::apply_status(Vessel& v, const VESSELSTATUS& vs) {
    Body* ref = nullptr;
    // Only a handle that resolves to a body is used; otherwise the vessel keeps its reference
    // body, or falls back to Earth if it has none.
    if (Object* o = object(vs.rbody); o != nullptr && o->kind == Object::Kind::body) ref = static_cast<Body*>(o);
    if (ref == nullptr) ref = v.ref != nullptr ? v.ref : body("Earth");
    v.ref = ref;
    const Vec3 rpos = to_vec(vs.rpos), rvel = to_vec(vs.rvel), arot = to_vec(vs.arot), vrot = to_vec(vs.vrot);
    // One non-finite value among the four vectors discards all four for an orbiting vessel, with
    // the rotation reset to identity.
    const bool finite = rpos.allFinite() && rvel.allFinite() && arot.allFinite() && vrot.allFinite();
    if (!finite) warn("vessel \"" + v.name + "\": a state with a non-finite value was replaced by zeros");
    // Status 1 takes vdata[0] as longitude, latitude and heading in radians, matching what
    // fill_status writes; set_landed cleans up those values itself.
    if (vs.status == 1) {
        const Vec3 where = to_vec(vs.vdata[0]);
        set_landed(v, *ref, where.x(), where.y(), where.z());
    } else {
        v.landed = false;
        v.rpos = finite ? rpos : Vec3::Zero();
        v.rvel = finite ? rvel : Vec3::Zero();
        v.rot = finite ? rotation_from_euler(arot) : Mat3::Identity();
        v.avel = finite ? vrot : Vec3::Zero();
    }
    // One fraction fills every tank alike: 1.5 fills each tank, while a negative or NaN value
    // leaves the tanks as they were.
    if (std::isfinite(vs.fuel) && vs.fuel >= 0.0) {
        const double level = std::min(vs.fuel, 1.0);
        for (auto& t : v.tanks) t.mass = level * t.max_mass;
    }
    if (std::isfinite(vs.eng_main)) v.set_group_level(THGROUP_MAIN, std::clamp(vs.eng_main, 0.0, 1.0));
    if (std::isfinite(vs.eng_hovr)) v.set_group_level(THGROUP_HOVER, std::clamp(vs.eng_hovr, 0.0, 1.0));
}

void World::fill_status(const Vessel& v, VESSELSTATUS& vs) const {
    vs = VESSELSTATUS{};
    vs.rpos = to_api(v.rpos);
    vs.rvel = to_api(v.rvel);
    vs.vrot = to_api(v.avel);
    vs.arot = to_api(euler_from_rotation(v.rot));
    double cap = 0.0, mass = 0.0;
    for (const auto& t : v.tanks) {
        cap += t.max_mass;
        mass += t.mass;
    }
    // Total mass over total capacity: tanks at 50/100 and 0/300 give 0.125; a vessel without tanks
    // gives 0.
    vs.fuel = cap > 0.0 ? mass / cap : 0.0;
    vs.eng_main = v.group_level(THGROUP_MAIN);
    vs.eng_hovr = v.group_level(THGROUP_HOVER);
    vs.rbody = handle_of(v.ref);
    vs.base = nullptr;
    vs.port = 0;
    vs.status = v.landed ? 1 : 0;
    vs.vdata[0] = VECTOR3{v.lng, v.lat, v.hdg};
}

void World::set_landed(Vessel& v, Body& body, double lng, double lat, double hdg) {
    v.ref = &body;
    v.landed = true;
    v.lng = std::isfinite(lng) ? lng : 0.0;
    v.lat = std::isfinite(lat) ? std::clamp(lat, -M_PI / 2, M_PI / 2) : 0.0;
    v.hdg = std::isfinite(hdg) ? hdg : 0.0;
    v.avel = Vec3::Zero();
    // Works out rpos, rvel and rot from the pose just set, so the fields above must be assigned
    // first.
    place_landed(v, mjd());
}

}  // namespace host

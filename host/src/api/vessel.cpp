// VESSEL, VESSEL2 and VESSEL3: the host side of every operation a module calls
// on its vessel. Handles are checked before use; a bad one is reported once
// as a warning and the operation does nothing (or returns a neutral value).
#include <cmath>
#include <numbers>
#include <cstring>
#include <map>
#include <memory>

#include "api/support.h"
#include "orbiter_api.h"
#include "world/scenario.h"
#include "world/world.h"

using namespace host;

namespace {

// True only when no component is NaN or infinite. The setters use it to ignore a whole vector if
// any one part is bad.
bool finite(const VECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Dereferences without a null check. Every use below comes after SELF_OR, which has already
// returned when there is no current world.
World& world() { return *World::current(); }

}  // namespace

// Declares the local self and returns fallback when this VESSEL has no vessel in the current
// world; an empty fallback suits void methods. It declares self, so it can appear only once per
// scope, at the start of the method.
#define SELF_OR(op, fallback)               \
    Vessel* self = checked_self(this, op);  \
    if (self == nullptr) return fallback

// --------------------------------------------------------------------------- LightEmitter

void LightEmitter::Activate(bool on) { active_ = on; }
bool LightEmitter::IsActive() const { return active_; }

// --------------------------------------------------------------------------- VESSEL

VESSEL::VESSEL(OBJHANDLE hVessel, int fmodel) : hVessel_(hVessel), fmodel_(fmodel) {}
VESSEL::~VESSEL() = default;

OBJHANDLE VESSEL::GetHandle() const { return hVessel_; }
int VESSEL::GetFlightModel() const { return fmodel_; }

const char* VESSEL::GetName() const {
    // Without a known vessel an empty string is returned. Otherwise the returned pointer is the
    // c_str of the vessel's own name.
    SELF_OR("GetName", "");
    return self->name.c_str();
}

const char* VESSEL::GetClassName() const {
    SELF_OR("GetClassName", "");
    return self->class_name.c_str();
}

void VESSEL::SetSize(double size) const {
    SELF_OR("SetSize", );
    // A zero, negative or non-finite size is ignored without a warning, and the previous size is
    // kept.
    if (std::isfinite(size) && size > 0) self->size = size;
}

void VESSEL::SetEmptyMass(double mass) const {
    SELF_OR("SetEmptyMass", );
    // Accepts 0 up to max_mass inclusive. NaN fails isfinite, so it also draws the warning.
    if (std::isfinite(mass) && mass >= 0 && mass <= max_mass)
        self->empty_mass = mass;
    else
        world().warn("SetEmptyMass: vessel \"" + self->name + "\" asked for a mass that is not a number from 0 to 1e30 kg; its mass is kept");
}

double VESSEL::GetEmptyMass() const {
    SELF_OR("GetEmptyMass", 0.0);
    return self->empty_mass;
}

double VESSEL::GetMass() const {
    SELF_OR("GetMass", 0.0);
    return self->mass();
}

void VESSEL::SetPMI(const VECTOR3& pmi) const {
    SELF_OR("SetPMI", );
    // All three principal moments must be finite and strictly above 0; one bad component rejects
    // the whole vector.
    if (finite(pmi) && pmi.x > 0 && pmi.y > 0 && pmi.z > 0)
        self->pmi = to_vec(pmi);
    else
        world().warn("SetPMI: vessel \"" + self->name + "\" asked for moments that are not three numbers above 0; its own are kept");
}

void VESSEL::SetCrossSections(const VECTOR3& cs) const {
    SELF_OR("SetCrossSections", );
    // Here and in the setters for rotation drag, touchdown points and camera offset, a vector with
    // any non-finite component is ignored silently.
    if (finite(cs)) self->cross_sections = to_vec(cs);
}

void VESSEL::SetCW(double cw_z_pos, double cw_z_neg, double cw_x, double cw_y) const {
    SELF_OR("SetCW", );
    self->cw = {cw_z_pos, cw_z_neg, cw_x, cw_y};
}

void VESSEL::SetRotDrag(const VECTOR3& rd) const {
    SELF_OR("SetRotDrag", );
    if (finite(rd)) self->rot_drag = to_vec(rd);
}

void VESSEL::SetTouchdownPoints(const VECTOR3& pt1, const VECTOR3& pt2, const VECTOR3& pt3) const {
    SELF_OR("SetTouchdownPoints", );
    // All three points must be finite, or none is stored.
    if (finite(pt1) && finite(pt2) && finite(pt3)) self->touchdown = {to_vec(pt1), to_vec(pt2), to_vec(pt3)};
}

void VESSEL::SetCameraOffset(const VECTOR3& co) const {
    SELF_OR("SetCameraOffset", );
    if (finite(co)) self->camera_offset = to_vec(co);
}

UINT VESSEL::AddMesh(const char* meshname, const VECTOR3* ofs) const {
    SELF_OR("AddMesh", 0);
    Mesh m;
    m.name = meshname != nullptr ? meshname : "";
    if (ofs != nullptr) m.offset = to_vec(*ofs);
    self->meshes.push_back(std::move(m));
    // The index is the mesh's slot in meshes. Deleted meshes keep their slots, so the indices of
    // later meshes stay stable; the third mesh added returns 2.
    return static_cast<UINT>(self->meshes.size() - 1);
}

bool VESSEL::DelMesh(UINT idx, bool) const {
    SELF_OR("DelMesh", false);
    // Deleting marks the slot rather than erasing it. A second delete of the same index, or an
    // index past the end, returns false.
    if (idx >= self->meshes.size() || self->meshes[idx].deleted) return false;
    self->meshes[idx].deleted = true;
    return true;
}

bool VESSEL::SetMeshVisibilityMode(UINT idx, WORD mode) const {
    SELF_OR("SetMeshVisibilityMode", false);
    // A deleted mesh is treated like a missing one.
    if (idx >= self->meshes.size() || self->meshes[idx].deleted) return false;
    self->meshes[idx].visibility = mode;
    return true;
}

PROPELLANT_HANDLE VESSEL::CreatePropellantResource(double maxmass, double mass, double efficiency) const {
    SELF_OR("CreatePropellantResource", nullptr);
    Tank t;
    t.owner = self;
    // A non-finite or non-positive capacity becomes 0, and mass is then fitted into it. With
    // maxmass 100: mass -1 or NaN gives a full 100, mass 150 gives 100, and mass 40 gives 40.
    t.max_mass = std::isfinite(maxmass) && maxmass > 0 ? maxmass : 0.0;
    t.mass = (mass < 0 || !std::isfinite(mass)) ? t.max_mass : std::min(mass, t.max_mass);
    // A non-finite efficiency falls back to 1.0, and any finite value is kept.
    t.efficiency = std::isfinite(efficiency) ? efficiency : 1.0;
    self->tanks.push_back(t);
    return reinterpret_cast<PROPELLANT_HANDLE>(&self->tanks.back());
}

double VESSEL::GetPropellantMass(PROPELLANT_HANDLE ph) const {
    SELF_OR("GetPropellantMass", 0.0);
    Tank* t = checked_tank(*self, ph, "GetPropellantMass");
    return t != nullptr ? t->mass : 0.0;
}

void VESSEL::SetPropellantMass(PROPELLANT_HANDLE ph, double mass) const {
    SELF_OR("SetPropellantMass", );
    Tank* t = checked_tank(*self, ph, "SetPropellantMass");
    // A non-finite mass is ignored. Other values are clamped to the tank's capacity, so 120 on a
    // 100 kg tank stores 100 and -5 stores 0.
    if (t != nullptr && std::isfinite(mass)) t->mass = std::clamp(mass, 0.0, t->max_mass);
}

double VESSEL::GetPropellantMaxMass(PROPELLANT_HANDLE ph) const {
    SELF_OR("GetPropellantMaxMass", 0.0);
    Tank* t = checked_tank(*self, ph, "GetPropellantMaxMass");
    return t != nullptr ? t->max_mass : 0.0;
}

PROPELLANT_HANDLE VESSEL::GetPropellantHandleByIndex(DWORD idx) const {
    SELF_OR("GetPropellantHandleByIndex", nullptr);
    // Indices follow creation order. An index past the last tank gives nullptr with no warning.
    if (idx >= self->tanks.size()) return nullptr;
    return reinterpret_cast<PROPELLANT_HANDLE>(&self->tanks[idx]);
}

DWORD VESSEL::GetPropellantCount() const {
    SELF_OR("GetPropellantCount", 0);
    return static_cast<DWORD>(self->tanks.size());
}

THRUSTER_HANDLE VESSEL::CreateThruster(const VECTOR3& pos, const VECTOR3& dir, double maxth0, PROPELLANT_HANDLE hp,
                                       double isp0, double isp_ref, double p_ref) const {
    SELF_OR("CreateThruster", nullptr);
    Thruster t;
    t.owner = self;
    t.pos = finite(pos) ? to_vec(pos) : Vec3::Zero();
    t.dir = finite(dir) ? to_vec(dir) : Vec3::UnitZ();
    // Position falls back to the origin and direction to +z when not finite. Maximum thrust and
    // isp fall back to 0, while isp_ref and p_ref are stored as given.
    t.max_thrust = std::isfinite(maxth0) ? maxth0 : 0.0;
    // A null propellant handle makes a thruster with no tank, without a warning. A non-null handle
    // that is not one of this vessel's tanks is reported and also leaves the thruster without one.
    t.tank = hp != nullptr ? checked_tank(*self, hp, "CreateThruster") : nullptr;
    t.isp = std::isfinite(isp0) ? isp0 : 0.0;
    t.isp_ref = isp_ref;
    t.p_ref = p_ref;
    self->thrusters.push_back(t);
    return reinterpret_cast<THRUSTER_HANDLE>(&self->thrusters.back());
}

THGROUP_HANDLE VESSEL::CreateThrusterGroup(THRUSTER_HANDLE* th, int nth, THGROUP_TYPE type) const {
    SELF_OR("CreateThrusterGroup", nullptr);
    ThrusterGroup g;
    g.owner = self;
    g.type = type;
    // Handles that fail the check are reported and left out, so the group may hold fewer than nth
    // thrusters, or none. A null array, or an nth of 0 or less, still creates an empty group.
    for (int i = 0; th != nullptr && i < nth; ++i)
        if (Thruster* t = checked_thruster(*self, th[i], "CreateThrusterGroup")) g.thrusters.push_back(t);
    self->groups.push_back(std::move(g));
    return reinterpret_cast<THGROUP_HANDLE>(&self->groups.back());
}

double VESSEL::GetThrusterLevel(THRUSTER_HANDLE th) const {
    SELF_OR("GetThrusterLevel", 0.0);
    Thruster* t = checked_thruster(*self, th, "GetThrusterLevel");
    return t != nullptr ? t->level() : 0.0;
}

void VESSEL::SetThrusterLevel(THRUSTER_HANDLE th, double level) const {
    SELF_OR("SetThrusterLevel", );
    Thruster* t = checked_thruster(*self, th, "SetThrusterLevel");
    // NaN or infinite levels are ignored. Other levels are clamped, so 1.5 sets 1.0 and -0.2 sets
    // 0.
    if (t != nullptr && std::isfinite(level)) t->set_level(std::clamp(level, 0.0, 1.0));
}

double VESSEL::GetThrusterGroupLevel(THGROUP_TYPE type) const {
    SELF_OR("GetThrusterGroupLevel", 0.0);
    return self->group_level(type);
}

void VESSEL::SetThrusterGroupLevel(THGROUP_TYPE type, double level) const {
    SELF_OR("SetThrusterGroupLevel", );
    // The same clamp as for a single thruster, applied through the vessel to every group of that
    // type.
    if (std::isfinite(level)) self->set_group_level(type, std::clamp(level, 0.0, 1.0));
}

DWORD VESSEL::GetThrusterCount() const {
    SELF_OR("GetThrusterCount", 0);
    return static_cast<DWORD>(self->thrusters.size());
}

UINT VESSEL::AddExhaust(THRUSTER_HANDLE th, double lscale, double wscale, SURFHANDLE tex) const {
    SELF_OR("AddExhaust", 0);
    Thruster* t = checked_thruster(*self, th, "AddExhaust");
    if (t == nullptr) return 0;
    // A null texture gives an empty name with no warning. A non-null handle the registry never
    // issued gives an empty name and a warning, and the exhaust is still added.
    const std::string* name = texture_name(tex);
    if (tex != nullptr && name == nullptr)
        world().warn("AddExhaust: vessel \"" + self->name + "\" was given a foreign texture");
    self->exhausts.push_back(Exhaust{t, lscale, wscale, name != nullptr ? *name : std::string()});
    return static_cast<UINT>(self->exhausts.size() - 1);
}

namespace {

// Serves both AddExhaustStream forms, and reports under that name for either. Without a position,
// the stream keeps Stream's default pos; a thruster that is not this vessel's adds nothing.
PSTREAM_HANDLE add_stream(Vessel& v, THRUSTER_HANDLE th, const VECTOR3* pos, PARTICLESTREAMSPEC* pss) {
    Thruster* t = checked_thruster(v, th, "AddExhaustStream");
    if (t == nullptr) return nullptr;
    Stream s;
    s.owner = &v;
    s.thruster = t;
    if (pos != nullptr) s.pos = to_vec(*pos);
    if (pss != nullptr) {
        s.spec = *pss;  // the record is the caller's; keep a copy
        // The texture is resolved to its name at once, so the stream holds the name rather than
        // the handle.
        if (const std::string* name = texture_name(pss->tex))
            s.texture = *name;
        else if (pss->tex != nullptr)
            world().warn("AddExhaustStream: vessel \"" + v.name + "\" was given a foreign texture");
    }
    v.streams.push_back(s);
    return reinterpret_cast<PSTREAM_HANDLE>(&v.streams.back());
}

}  // namespace

PSTREAM_HANDLE VESSEL::AddExhaustStream(THRUSTER_HANDLE th, PARTICLESTREAMSPEC* pss) const {
    SELF_OR("AddExhaustStream", nullptr);
    return add_stream(*self, th, nullptr, pss);
}

PSTREAM_HANDLE VESSEL::AddExhaustStream(THRUSTER_HANDLE th, const VECTOR3& pos, PARTICLESTREAMSPEC* pss) const {
    SELF_OR("AddExhaustStream", nullptr);
    return add_stream(*self, th, &pos, pss);
}

ATTACHMENTHANDLE VESSEL::CreateAttachment(bool toparent, const VECTOR3& pos, const VECTOR3& dir, const VECTOR3& rot,
                                          const char* id, bool loose) const {
    SELF_OR("CreateAttachment", nullptr);
    Attachment a;
    a.owner = self;
    a.to_parent = toparent;
    a.pos = finite(pos) ? to_vec(pos) : Vec3::Zero();
    // A direction or rotation that is non-finite or of zero length falls back to +z or +y
    // respectively.
    a.dir = finite(dir) && to_vec(dir).norm() > 0 ? to_vec(dir) : Vec3::UnitZ();
    a.rot = finite(rot) && to_vec(rot).norm() > 0 ? to_vec(rot) : Vec3::UnitY();
    // The id is cut at 8 characters, so "ABCDEFGHIJ" is stored as "ABCDEFGH"; strnlen also stops
    // at an earlier terminator.
    a.id = id != nullptr ? std::string(id, strnlen(id, 8)) : "";
    a.loose = loose;
    self->attachments.push_back(a);
    return reinterpret_cast<ATTACHMENTHANDLE>(&self->attachments.back());
}

ATTACHMENTHANDLE VESSEL::GetAttachmentHandle(bool toparent, DWORD i) const {
    SELF_OR("GetAttachmentHandle", nullptr);
    DWORD n = 0;
    // Counts only attachments of the requested direction, since n++ runs only when to_parent
    // matches. With [child A, parent B, child C], GetAttachmentHandle(false, 1) returns C and
    // GetAttachmentHandle(true, 0) returns B.
    for (Attachment& a : self->attachments)
        if (a.to_parent == toparent && n++ == i) return reinterpret_cast<ATTACHMENTHANDLE>(&a);
    return nullptr;
}

OBJHANDLE VESSEL::GetAttachmentStatus(ATTACHMENTHANDLE attachment) const {
    SELF_OR("GetAttachmentStatus", nullptr);
    Attachment* a = checked_attachment(*self, attachment, "GetAttachmentStatus");
    if (a == nullptr) return nullptr;
    // A parent-side point reports the vessel that owns its partner point; a child-side point
    // reports the attached child. Either gives nullptr when the point is free.
    if (a->to_parent) return a->partner != nullptr ? handle_of(a->partner->owner) : nullptr;
    return a->child != nullptr ? handle_of(a->child) : nullptr;
}

bool VESSEL::AttachChild(OBJHANDLE child, ATTACHMENTHANDLE attachment, ATTACHMENTHANDLE child_attachment) const {
    SELF_OR("AttachChild", false);
    Vessel* c = world().vessel(child);
    if (c == nullptr) {
        world().warn("AttachChild: vessel \"" + self->name + "\" was given no vessel to attach");
        return false;
    }
    Attachment* a = checked_attachment(*self, attachment, "AttachChild");
    // The point must belong to this vessel, be child-side and be empty, and the child must be
    // another vessel.
    if (c == nullptr || c == self || a == nullptr || a->to_parent || a->child != nullptr) return false;
    Attachment* ca = checked_attachment(*c, child_attachment, "AttachChild");
    // The child's point must be its own, parent-side and free, and the child must not already hang
    // from a parent.
    if (ca == nullptr || !ca->to_parent || ca->partner != nullptr || c->parent_point != nullptr) return false;
    // Refuses when this vessel already rides on c, since carrying c would close a loop of
    // attachments.
    if (world().rides_on(*self, *c)) {
        world().warn("AttachChild: vessel \"" + self->name + "\" rides on \"" + c->name + "\" and cannot carry it");
        return false;
    }
    world().attach(*self, *a, *c, *ca);
    return true;
}

bool VESSEL::DetachChild(ATTACHMENTHANDLE attachment, double vel) const {
    SELF_OR("DetachChild", false);
    Attachment* a = checked_attachment(*self, attachment, "DetachChild");
    // Only a child-side point that holds a child can be detached; vel goes to the world's detach
    // unchanged.
    if (a == nullptr || a->to_parent || a->child == nullptr) return false;
    world().detach(*a, vel);
    return true;
}

LightEmitter* VESSEL::AddSpotLight(const VECTOR3& pos, const VECTOR3& dir, double range, double att0, double att1,
                                   double att2, double umbra, double penumbra, const COLOUR4& diffuse,
                                   const COLOUR4& specular, const COLOUR4& ambient) const {
    SELF_OR("AddSpotLight", nullptr);
    // The light is built in place in the vessel's list, and its address is returned. The
    // parameters are stored as given.
    Light& l = self->lights.emplace_back();
    l.pos = to_vec(pos);
    l.dir = to_vec(dir);
    l.range = range;
    l.attenuation = {att0, att1, att2};
    l.umbra = umbra;
    l.penumbra = penumbra;
    l.diffuse = diffuse;
    l.specular = specular;
    l.ambient = ambient;
    return &l;
}

UINT VESSEL::CreateAnimation(double initial_state) const {
    SELF_OR("CreateAnimation", 0);
    // Both the starting state and the current state take initial_state. The index returned is the
    // animation's slot, the first animation being 0.
    Animation& a = self->animations.emplace_back();
    a.initial_state = initial_state;
    a.state = initial_state;
    return static_cast<UINT>(self->animations.size() - 1);
}

ANIMATIONCOMPONENT_HANDLE VESSEL::AddAnimationComponent(UINT anim, double state0, double state1,
                                                        MGROUP_TRANSFORM* trans,
                                                        ANIMATIONCOMPONENT_HANDLE parent) const {
    SELF_OR("AddAnimationComponent", nullptr);
    if (anim >= self->animations.size()) {
        world().warn("AddAnimationComponent: vessel \"" + self->name + "\" has no animation " + std::to_string(anim));
        return nullptr;
    }
    Animation& a = self->animations[anim];
    AnimationComponent c;
    c.state0 = state0;
    c.state1 = state1;
    c.transform = trans;
    c.parent = reinterpret_cast<AnimationComponent*>(parent);
    // The parent may be a component of any of this vessel's animations, not only anim. An address
    // found in none of them is warned about, and the new component becomes a root one.
    if (c.parent != nullptr) {
        bool known = false;
        for (const Animation& other : self->animations)
            for (const AnimationComponent& component : other.components) known = known || &component == c.parent;
        if (!known) {
            world().warn("AddAnimationComponent: vessel \"" + self->name + "\" was given a foreign parent component");
            c.parent = nullptr;
        }
    }
    a.components.push_back(c);
    return reinterpret_cast<ANIMATIONCOMPONENT_HANDLE>(&a.components.back());
}

bool VESSEL::SetAnimation(UINT anim, double state) const {
    SELF_OR("SetAnimation", false);
    // A bad index returns false without a warning; otherwise only the stored state changes.
    if (anim >= self->animations.size()) return false;
    self->animations[anim].state = state;
    return true;
}

void VESSEL::GetAngularVel(VECTOR3& avel) const {
    SELF_OR("GetAngularVel", );
    avel = to_api(self->avel);
}

void VESSEL::SetAngularVel(const VECTOR3& avel) const {
    SELF_OR("SetAngularVel", );
    // A non-finite vector is dropped silently.
    if (!finite(avel)) return;
    if (self->landed) return;  // a vessel at rest on the ground turns only with its body
    self->avel = to_vec(avel);
}

double VESSEL::GetAltitude() const {
    SELF_OR("GetAltitude", 0.0);
    // Height above the body's radius, taken from the distance to its centre. An rpos of length
    // 6,471,000 m over a radius of 6,371,000 m gives 100,000 m. The result is negative below that
    // radius and 0 with no reference body.
    return self->ref != nullptr ? self->rpos.norm() - self->ref->radius : 0.0;
}

OBJHANDLE VESSEL::GetSurfaceRef() const {
    SELF_OR("GetSurfaceRef", nullptr);
    return handle_of(world().surface_ref(*self));
}

void VESSEL::GetStatus(VESSELSTATUS& status) const {
    SELF_OR("GetStatus", );
    world().fill_status(*self, status);
}

void VESSEL::DefSetStateEx(const void* status) const {
    SELF_OR("DefSetStateEx", );
    if (status == nullptr) {
        world().warn("DefSetStateEx: vessel \"" + self->name + "\" passed no state record");
        return;
    }
    // The record is read as a VESSELSTATUS2, and only version 2 is accepted. Any other version is
    // warned about, and nothing changes.
    const auto* vs = static_cast<const VESSELSTATUS2*>(status);
    if (vs->version != 2) {
        world().warn("DefSetStateEx: vessel \"" + self->name + "\" passed a state record of version " +
                     std::to_string(vs->version));
        return;
    }
    // rbody must name a celestial body. Otherwise the vessel's current reference is kept, and if
    // it has none the call ends.
    Object* o = world().object(vs->rbody);
    Body* body = self->ref;
    if (o != nullptr && o->kind == Object::Kind::body)
        body = static_cast<Body*>(o);
    else
        world().warn("DefSetStateEx: vessel \"" + self->name +
                     "\" passed a state record whose reference is not a celestial body; its own is kept");
    if (body == nullptr) return;
    if (self->parent_point != nullptr) return;  // an attached vessel is placed by its parent
    // A status of 1 lands the vessel. Any other value places it in free flight relative to body.
    if (vs->status == 1) {
        const bool was_landed = self->landed;
        // How fast it met the ground, from where it was until now (over the body it rests on).
        nlohmann::ordered_json report;
        // The report uses the state from before set_landed, which replaces that state. rpos and
        // rvel are relative to the old reference, so the old reference's position and velocity
        // minus the new body's, at the current MJD, are added to make them relative to body. With
        // no old reference nothing is added.
        if (!was_landed) {
            const Vec3 offset = self->ref != nullptr ? Vec3(self->ref->position(world().mjd()) - body->position(world().mjd()))
                                                     : Vec3(Vec3::Zero());
            const Vec3 drift = self->ref != nullptr ? Vec3(self->ref->velocity(world().mjd()) - body->velocity(world().mjd()))
                                                    : Vec3(Vec3::Zero());
            report = world().contact_report(*self, *body, self->rpos + offset, self->rvel + drift, world().mjd());
        }
        world().set_landed(*self, *body, vs->surf_lng, vs->surf_lat, vs->surf_hdg);
        // Latitude and longitude are read after set_landed has set them in radians. The event is
        // sent only on the change from not landed, so repeated landed states give one report.
        if (!was_landed) {
            report["latitude"] = self->lat * (180.0 / std::numbers::pi);  // degrees, north positive
            report["longitude"] = self->lng * (180.0 / std::numbers::pi);  // degrees, east positive
            world().emit("landed", std::move(report));
        }
    } else {
        self->landed = false;
        self->ref = body;
        // Each non-finite field is skipped on its own and keeps its previous value. The reference
        // body and the landed flag change regardless.
        if (finite(vs->rpos)) self->rpos = to_vec(vs->rpos);
        if (finite(vs->rvel)) self->rvel = to_vec(vs->rvel);
        if (finite(vs->arot)) self->rot = rotation_from_euler(to_vec(vs->arot));
        if (finite(vs->vrot)) self->avel = to_vec(vs->vrot);
    }
}

void VESSEL::Local2Rel(const VECTOR3& local, VECTOR3& rel) const {
    SELF_OR("Local2Rel", );
    // Rotates the local vector into the reference frame with rot and adds rpos, giving a position
    // relative to the reference body.
    rel = to_api(self->rpos + self->rot * to_vec(local));
}

void VESSEL::Local2Global(const VECTOR3& local, VECTOR3& global) const {
    SELF_OR("Local2Global", );
    // The same rotation, but offset by the vessel's global position instead.
    global = to_api(world().global_pos(*self) + self->rot * to_vec(local));
}

void VESSEL::Global2Local(const VECTOR3& global, VECTOR3& local) const {
    SELF_OR("Global2Local", );
    // The pad asks this every step: the rows of the transpose written out, without Eigen's
    // general product loop for the transposed matrix.
    const Vec3 d = to_vec(global) - world().global_pos(*self);
    const Mat3& r = self->rot;
    // Row i of the transpose times d is column i dotted with d. A rotation's transpose is its
    // inverse, so this undoes Local2Global's rot * local + global position.
    local = VECTOR3{r.col(0).dot(d), r.col(1).dot(d), r.col(2).dot(d)};
}

void VESSEL::GlobalRot(const VECTOR3& local, VECTOR3& global) const {
    SELF_OR("GlobalRot", );
    // Rotation only, with no offset, for directions rather than points.
    global = to_api(self->rot * to_vec(local));
}

void VESSEL::ParseScenarioLineEx(char* line, void* status) const {
    SELF_OR("ParseScenarioLineEx", );
    if (line == nullptr) return;
    // status must be a load state the world handed out for a load in progress. Any other pointer
    // is warned about, and the line is dropped.
    LoadState* ls = world().active_load_state(status);
    if (ls == nullptr) {
        world().warn("ParseScenarioLineEx: vessel \"" + self->name + "\" passed a status it was not given");
        return;
    }
    std::string error;
    const std::string text(line);
    // A line that parse_host_line does not claim is appended to kept with a newline. For a claimed
    // line that still sets error, only the first such error of the load is recorded, together with
    // the line number that oapiReadScenario_nextline stored.
    if (!parse_host_line(text, *ls, error)) {
        ls->kept += text;
        ls->kept += '\n';
    } else if (!error.empty() && ls->error.empty()) {
        ls->error = "vessel \"" + self->name + "\": " + error;
        ls->error_line = ls->line;
    }
}

// --------------------------------------------------------------------------- VESSEL2, VESSEL3

VESSEL2::VESSEL2(OBJHANDLE hVessel, int fmodel) : VESSEL(hVessel, fmodel) {}

void VESSEL2::clbkSetClassCaps(FILEHANDLE) {}

void VESSEL2::clbkSaveState(FILEHANDLE scn) {
    SELF_OR("clbkSaveState", );
    HostFile* f = HostFile::from(scn);
    if (f == nullptr || f->kind != HostFile::Kind::scenario_writer) {
        world().warn("clbkSaveState: vessel \"" + self->name + "\" passed a file that is not a scenario being written");
        return;
    }
    // Writes the host's own lines for this vessel. The file must be a scenario writer; otherwise a
    // warning is given instead of a save.
    write_host_lines(world(), *self, static_cast<ScenarioWriter&>(*f));
}

// The default load reads each remaining non-blank line until oapiReadScenario_nextline returns
// false, and hands each line to ParseScenarioLineEx with the same status.
void VESSEL2::clbkLoadStateEx(FILEHANDLE scn, void* status) {
    char* line = nullptr;
    while (oapiReadScenario_nextline(scn, line)) ParseScenarioLineEx(line, status);
}

void VESSEL2::clbkPostCreation() {}
void VESSEL2::clbkPreStep(double, double, double) {}
void VESSEL2::clbkPostStep(double, double, double) {}
int VESSEL2::clbkConsumeDirectKey(char*) { return 0; }
int VESSEL2::clbkConsumeBufferedKey(DWORD, bool, char*) { return 0; }

VESSEL3::VESSEL3(OBJHANDLE hVessel, int fmodel) : VESSEL2(hVessel, fmodel) {}

// This host draws no HUD elements of its own; the vessel's rows are the whole HUD.
bool VESSEL3::clbkDrawHUD(int, const HUDPAINTSPEC*, oapi::Sketchpad*) { return true; }

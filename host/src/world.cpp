#include "world.h"

#include <algorithm>
#include <cmath>

#include "class_file.h"
#include "error.h"
#include "scenario.h"
#include "text.h"

namespace host {

World* World::current_ = nullptr;

namespace {

// A passive vessel's interface: the host's base callbacks only.
class PassiveVessel final : public VESSEL3 {
public:
    using VESSEL3::VESSEL3;
};

}  // namespace

World::World(HostPaths paths) : paths_(std::move(paths)), bodies_(make_solar_system(ephemeris_)) {
    for (const auto& b : bodies_) live_.insert(b.get());
    current_ = this;
}

World::~World() {
    // Delete every vessel as the host does at the end of a run: ovcExit in creation order.
    while (!vessels_.empty()) destroy(*vessels_.front());
    if (current_ == this) current_ = nullptr;
}

void World::emit(const std::string& kind, nlohmann::ordered_json data) {
    if (!sink_) return;
    Event e{time_, kind, std::move(data)};
    sink_(e);
}

void World::warn(const std::string& message) {
    if (!warned_.insert(message).second) return;
    emit("warning", {{"message", message}});
}

Body* World::body(std::string_view name) const {
    for (const auto& b : bodies_)
        if (b->name == name) return b.get();
    return nullptr;
}

std::vector<Vessel*> World::vessels() const {
    std::vector<Vessel*> out;
    out.reserve(vessels_.size());
    for (const auto& v : vessels_) out.push_back(v.get());
    return out;
}

Vessel* World::find(std::string_view name) const {
    auto it = by_name_.find(name);
    return it != by_name_.end() ? it->second : nullptr;
}

Object* World::look_up(Object* o) const {
    if (o == nullptr) return nullptr;
    // The few bodies stay for the world's life; a body's handle does not take the place of
    // the vessel remembered for the next check.
    for (const auto& b : bodies_)
        if (b.get() == o) return o;
    if (live_.count(o) == 0) return nullptr;
    last_checked_ = o;
    return o;
}

void World::check_new_name(const std::string& name) const {
    // The scenario file refers to a vessel by its name alone ("Ship NAME", "ATTACHED i:j,NAME"),
    // split at blanks and at the ':' before the class: a name with either would not read back.
    const bool plain = !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f || c == ':' || c == ',';
    });
    if (!plain)
        throw HostError("vessel name \"" + excerpt(name) +
                        "\": a name must be one word of printable characters without ':' or ','");
    if (find(name) != nullptr) throw HostError("vessel \"" + name + "\" already exists");
}

Vessel& World::make_vessel(const std::string& name, const std::string& class_name) {
    check_new_name(name);
    const auto cfg_path = class_file_path(paths_.config_dir, class_name);
    const ClassFile cfg = read_class_file(cfg_path);
    for (const ClassEntry& e : cfg.entries)
        if (!is_class_key(e.key))
            warn(cfg_path.string() + ":" + std::to_string(e.line) + ": the key \"" + excerpt(e.key) +
                 "\" is not one this host reads; it is left alone");
    Module* module = nullptr;
    if (const ClassEntry* m = cfg.find("Module")) {
        try {
            module = &ModuleRegistry::instance().load(paths_.module_dir, m->value);
        } catch (const HostError& e) {
            throw HostError(cfg_path.string(), m->line, e.what());
        }
    }

    auto owned = std::make_unique<Vessel>(name, class_name);
    Vessel& v = *owned;
    v.serial = next_serial_++;
    v.module = module;
    v.ref = body("Earth");
    // The class file's generic values come first; the module's clbkSetClassCaps may replace them.
    apply_class_values(v, cfg);
    if (module == nullptr) define_passive_parts(v, cfg);
    note_vessel(v);
    vessels_.push_back(std::move(owned));
    try {
        v.iface = module != nullptr ? module->create(handle_of(&v), v.flight_model)
                                    : new PassiveVessel(handle_of(&v), v.flight_model);
    } catch (...) {
        forget_object(&v);
        vessels_.pop_back();
        throw;
    }
    if (v.pilot.program) start_guidance(v);
    emit("created", {{"name", v.name}, {"class", v.class_name}});
    auto* cfg_handle = reinterpret_cast<FILEHANDLE>(const_cast<ClassFile*>(&cfg));
    static_cast<VESSEL2*>(v.iface)->clbkSetClassCaps(cfg_handle);
    return v;
}

Vessel& World::create_vessel(const std::string& name, const std::string& class_name, const VESSELSTATUS& status) {
    Vessel& v = make_vessel(name, class_name);
    apply_status(v, status);
    static_cast<VESSEL2*>(v.iface)->clbkPostCreation();
    return v;
}

Vessel& World::create_released(const Vessel& parent, const std::string& name, const std::string& class_name,
                               const Vec3& pos, const Vec3& vel) {
    VESSELSTATUS vs{};
    fill_status(parent, vs);
    vs.rpos = to_api(parent.rpos + parent.rot * pos);
    vs.rvel = to_api(parent.rvel + parent.rot * vel);
    vs.status = 0;
    vs.fuel = 1.0;
    vs.eng_main = 0.0;
    vs.eng_hovr = 0.0;
    return create_vessel(name, class_name, vs);
}

Vessel& World::create_passive_copy(const Vessel& source, const std::string& name) {
    check_new_name(name);
    auto owned = std::make_unique<Vessel>(source);
    Vessel& v = *owned;
    v.name = name;
    v.serial = next_serial_++;
    v.iface = nullptr;
    v.module = nullptr;
    v.parent_point = nullptr;
    v.delete_requested = false;
    v.pilot = PilotState{};
    // The copied parts still point into the source's record: point them at the copy's own.
    auto thruster = [&](const Thruster* t) -> Thruster* {
        const int i = source.index_of(t);
        return i >= 0 ? &v.thrusters[static_cast<std::size_t>(i)] : nullptr;
    };
    for (auto& t : v.tanks) t.owner = &v;
    for (auto& t : v.thrusters) {
        t.owner = &v;
        const int i = source.index_of(t.tank);
        t.tank = i >= 0 ? &v.tanks[static_cast<std::size_t>(i)] : nullptr;
    }
    for (auto& g : v.groups) {
        g.owner = &v;
        for (auto& t : g.thrusters) t = thruster(t);
    }
    v.refresh_firing();
    for (auto& e : v.exhausts) e.thruster = thruster(e.thruster);
    for (auto& st : v.streams) {
        st.owner = &v;
        st.thruster = thruster(st.thruster);
    }
    for (auto& a : v.attachments) {
        a.owner = &v;
        a.child = nullptr;
        a.partner = nullptr;
    }
    for (std::size_t i = 0; i < v.animations.size(); ++i)
        for (auto& c : v.animations[i].components) {
            if (c.parent == nullptr) continue;
            AnimationComponent* copied = nullptr;
            for (std::size_t j = 0; j < v.animations.size() && copied == nullptr; ++j)
                for (std::size_t k = 0; k < source.animations[j].components.size(); ++k)
                    if (&source.animations[j].components[k] == c.parent) copied = &v.animations[j].components[k];
            c.parent = copied;
        }
    v.iface = new PassiveVessel(handle_of(&v), v.flight_model);
    note_vessel(v);
    vessels_.push_back(std::move(owned));
    emit("created", {{"name", v.name}, {"class", v.class_name}});
    return v;
}

void World::destroy(Vessel& v) {
    // Release children and parent links first, so no record points at a dead vessel.
    for (auto& a : v.attachments) {
        if (a.child != nullptr) {
            a.child->parent_point = nullptr;
            if (a.partner) a.partner->partner = nullptr;
            a.child = nullptr;
        }
        if (a.to_parent && a.partner != nullptr) {
            a.partner->child = nullptr;
            a.partner->partner = nullptr;
        }
    }
    if (focus_ == &v) focus_ = nullptr;
    if (keyed_ == &v) keyed_ = nullptr;
    steered_.erase(std::remove(steered_.begin(), steered_.end(), &v), steered_.end());
    if (v.iface != nullptr) {
        if (v.module != nullptr)
            v.module->destroy(v.iface);
        else
            delete v.iface;
        v.iface = nullptr;
    }
    forget_object(&v);
    ++destroyed_;
    const std::string name = v.name;
    auto it = std::find_if(vessels_.begin(), vessels_.end(), [&](const auto& p) { return p.get() == &v; });
    if (it != vessels_.end()) vessels_.erase(it);
    emit("deleted", {{"name", name}});
}

void World::request_delete(Vessel& v, Vessel* new_focus) {
    if (v.delete_requested) return;
    v.delete_requested = true;
    deletions_.push_back(&v);
    if (focus_ == &v && new_focus != nullptr && new_focus != &v) set_focus(new_focus);
}

void World::process_deletions() {
    auto pending = std::move(deletions_);
    deletions_.clear();
    for (Vessel* v : pending) {
        if (live_.count(v) == 0) continue;
        const bool had_focus = focus_ == v;
        destroy(*v);
        if (had_focus) {
            // The focus moves to the first vessel that remains.
            for (const auto& other : vessels_)
                if (!other->delete_requested) {
                    set_focus(other.get());
                    break;
                }
        }
    }
}

Vessel* World::set_focus(Vessel* v) {
    Vessel* previous = focus_;
    if (v == nullptr || v == focus_) return previous;
    focus_ = v;
    emit("focus", {{"name", v->name}});
    return previous;
}

void World::press_key(DWORD key, const std::vector<DWORD>& modifiers, std::string label) {
    key_requests_.push_back(KeyRequest{key, modifiers, std::move(label), std::nullopt});
}

void World::hold_key(DWORD key, const std::vector<DWORD>& modifiers, double seconds, std::string label) {
    key_requests_.push_back(KeyRequest{key, modifiers, std::move(label), seconds});
}

int World::send_buffered_key(DWORD key, bool down, const KeyState& state, const std::string& label,
                             std::optional<double> hold_seconds) {
    // The press is logged, with how long it is held for; a held key's release has its own event.
    auto log_press = [&](nlohmann::ordered_json vessel, bool consumed) {
        nlohmann::ordered_json fields{{"key", label}, {"vessel", std::move(vessel)}, {"consumed", consumed}};
        if (hold_seconds) fields["hold"] = *hold_seconds;
        emit("key", std::move(fields));
    };
    if (focus_ == nullptr || focus_->iface == nullptr) {
        if (down) log_press(nullptr, false);
        return 0;
    }
    KeyState copy = state;
    // The vessel that got the key: the callback may hand the focus on (a separation).
    const std::string receiver = focus_->name;
    const int consumed = static_cast<VESSEL2*>(focus_->iface)->clbkConsumeBufferedKey(key, down, copy.data());
    if (down) log_press(receiver, consumed != 0);
    // A key the vessel leaves goes to the host's own handling.
    if (down && consumed == 0) pilot_key(key, state);
    return consumed;
}

World::KeyState World::held_keys(const std::vector<DWORD>& also, std::optional<DWORD> key) const {
    KeyState s{};
    auto press = [&](DWORD k) { s[k & 0xFF] = static_cast<char>(0x80); };
    for (const auto& h : holds_) {
        for (DWORD m : h.modifiers) press(m);
        press(h.key);
    }
    for (DWORD m : also) press(m);
    if (key) press(*key);
    return s;
}

void World::deliver_keys() {
    // Buffered events first, in the order they were asked for. Each carries the whole
    // keyboard: the keys being held as well as its own modifiers (and its key, when down).
    auto requests = std::move(key_requests_);
    key_requests_.clear();
    for (auto& r : requests) {
        send_buffered_key(r.key, true, held_keys(r.modifiers, r.key), r.label, r.hold_seconds);
        if (r.hold_seconds)
            holds_.push_back(KeyHold{r.key, std::move(r.modifiers), std::move(r.label), time_ + *r.hold_seconds});
        else
            send_buffered_key(r.key, false, held_keys(r.modifiers, std::nullopt), r.label);
    }
    // Releases that are due: the key goes up while its modifiers are still shown held, as
    // when a press and release comes in one frame.
    for (std::size_t i = 0; i < holds_.size();) {
        if (time_ >= holds_[i].release_at - 1e-9) {
            const KeyHold released = std::move(holds_[i]);
            holds_.erase(holds_.begin() + static_cast<std::ptrdiff_t>(i));
            send_buffered_key(released.key, false, held_keys(released.modifiers, std::nullopt), released.label);
            emit("released", {{"key", released.label},
                              {"vessel", focus_ != nullptr ? nlohmann::ordered_json(focus_->name) : nullptr}});
        } else {
            ++i;
        }
    }
    // The held-key state, every frame while a key is held.
    if (!holds_.empty() && focus_ != nullptr && focus_->iface != nullptr) {
        KeyState s = held_keys({}, std::nullopt);
        const KeyState seen = s;
        // A vessel that returns non-zero has taken the keyboard for this frame.
        const int taken = static_cast<VESSEL2*>(focus_->iface)->clbkConsumeDirectKey(s.data());
        pilot_held_keys(taken == 0 ? &seen : nullptr);
    } else if (keyed_ != nullptr || (focus_ != nullptr && focus_->pilot.keypad_groups != 0)) {
        pilot_held_keys(nullptr);
    }
}

void World::frame(double dt) {
    if (dt != step_) {
        run_time_ = time_;
        run_frame_ = frames_;
        step_ = dt;
    }
    // Vessels created during this frame get their first pre-step in the next one.
    stepping_.clear();
    for (const auto& v : vessels_) stepping_.push_back(v.get());
    deliver_keys();
    // No vessel goes while the pre-steps run (deletions wait for the frame's end); should
    // one go all the same, each vessel on the list is looked up before it is called.
    const std::uint64_t destroyed_before = destroyed_;
    for (Vessel* v : stepping_) {
        if (destroyed_ != destroyed_before && live_.count(v) == 0) continue;
        if (v->iface == nullptr) continue;
        // The module's calls in its pre-step name its own vessel, known to be live here.
        last_checked_ = v;
        static_cast<VESSEL2*>(v->iface)->clbkPreStep(time_, dt, mjd());
    }
    steer(dt);
    integrate(dt);
    process_deletions();
    time_ = time_after_frame(dt);
    ++frames_;
}

std::optional<HudPicture> World::draw_hud(int width, int height) {
    if (focus_ == nullptr || focus_->iface == nullptr) return std::nullopt;
    HUDPAINTSPEC hps{width, height, width / 2, height / 2, height / 60.0, std::max(1, height / 50)};
    RecordingSketchpad skp;
    static_cast<VESSEL3*>(focus_->iface)->clbkDrawHUD(0, &hps, &skp);
    HudPicture pic{focus_->name, width, height, skp.texts()};
    return pic;
}

LoadState* World::active_load_state(void* status) const {
    // Newest first: the state asked for is that of the vessel being read.
    for (auto it = load_states_.rbegin(); it != load_states_.rend(); ++it)
        if (it->get() == status) return it->get();
    return nullptr;
}

void World::apply_status(Vessel& v, const VESSELSTATUS& vs) {
    Body* ref = nullptr;
    if (Object* o = object(vs.rbody); o != nullptr && o->kind == Object::Kind::body) ref = static_cast<Body*>(o);
    if (ref == nullptr) ref = v.ref != nullptr ? v.ref : body("Earth");
    v.ref = ref;
    const Vec3 rpos = to_vec(vs.rpos), rvel = to_vec(vs.rvel), arot = to_vec(vs.arot), vrot = to_vec(vs.vrot);
    const bool finite = rpos.allFinite() && rvel.allFinite() && arot.allFinite() && vrot.allFinite();
    if (!finite) warn("vessel \"" + v.name + "\": a state with a non-finite value was replaced by zeros");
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
    vs.fuel = cap > 0.0 ? mass / cap : 0.0;
    vs.eng_main = v.group_level(THGROUP_MAIN);
    vs.eng_hovr = v.group_level(THGROUP_HOVER);
    vs.rbody = handle_of(v.ref);
    vs.base = nullptr;
    vs.port = 0;
    vs.status = v.landed ? 1 : 0;
    vs.vdata[0] = VECTOR3{v.lng, v.lat, v.hdg};
}

Vec3 World::ground_normal(const Vessel& v, double* origin_height) {
    const Vec3& p1 = v.touchdown[0];
    const Vec3& p2 = v.touchdown[1];
    const Vec3& p3 = v.touchdown[2];
    Vec3 n = (p2 - p1).cross(p3 - p1);
    if (n.norm() < 1e-12) n = Vec3::UnitY();
    n.normalize();
    // The normal points from the ground towards the vessel's origin.
    double h = -n.dot(p1);
    if (h < 0.0) {
        n = -n;
        h = -h;
    }
    if (origin_height != nullptr) *origin_height = h;
    return n;
}

void World::set_landed(Vessel& v, Body& body, double lng, double lat, double hdg) {
    v.ref = &body;
    v.landed = true;
    v.lng = std::isfinite(lng) ? lng : 0.0;
    v.lat = std::isfinite(lat) ? std::clamp(lat, -M_PI / 2, M_PI / 2) : 0.0;
    v.hdg = std::isfinite(hdg) ? hdg : 0.0;
    v.avel = Vec3::Zero();
    place_landed(v, mjd());
}

Body* World::surface_ref(const Vessel& v) const { return v.ref; }

Vec3 World::global_vel(const Object& o) const {
    if (o.kind == Object::Kind::body) return static_cast<const Body&>(o).velocity(mjd());
    const auto& v = static_cast<const Vessel&>(o);
    return (v.ref != nullptr ? v.ref->velocity(mjd()) : Vec3::Zero()) + v.rvel;
}

void World::attach(Vessel& parent, Attachment& parent_point, Vessel& child, Attachment& child_point) {
    parent_point.child = &child;
    parent_point.partner = &child_point;
    child_point.partner = &parent_point;
    child.parent_point = &child_point;
    child.landed = false;
    place_child(child);
    (void)parent;
}

bool World::rides_on(const Vessel& v, const Vessel& carrier) const {
    std::size_t steps = 0;  // no chain is longer than the vessels there are
    for (const Vessel* c = &v; c != nullptr && steps <= vessels_.size(); c = c->parent(), ++steps)
        if (c == &carrier) return true;
    return false;
}

void World::place_child(Vessel& child) const {
    Attachment* cp = child.parent_point;
    if (cp == nullptr || cp->partner == nullptr) return;
    const Attachment& pp = *cp->partner;
    const Vessel& parent = *pp.owner;
    // The child's point sits on the parent's point, its direction opposite to the
    // parent's and its rotation reference along the parent's.
    auto& held = child.held_pose;
    if (!held || held->parent_dir != pp.dir || held->parent_rot != pp.rot || held->child_dir != cp->dir ||
        held->child_rot != cp->rot) {
        auto frame = [](const Vec3& dir, const Vec3& rot) {
            Mat3 m;
            const Vec3 d = dir.normalized();
            const Vec3 r = (rot - rot.dot(d) * d).normalized();
            m.col(0) = d;
            m.col(1) = r;
            m.col(2) = d.cross(r);
            return m;
        };
        held = Vessel::HeldPose{pp.dir, pp.rot, cp->dir, cp->rot,
                                frame(pp.dir, pp.rot) * frame(-cp->dir, cp->rot).transpose()};
    }
    child.ref = parent.ref;
    child.rot = parent.rot * held->rot;
    child.rpos = parent.rpos + parent.rot * pp.pos - child.rot * cp->pos;
    // The child moves with the parent's point, including the parent's rotation.
    const Vec3 w_global = parent.rot * parent.avel;
    child.rvel = parent.rvel + w_global.cross(parent.rot * pp.pos);
    child.avel = child.rot.transpose() * w_global;
}

void World::detach(Attachment& parent_point, double vel) {
    Vessel* child = parent_point.child;
    if (child == nullptr) return;
    Vessel& parent = *parent_point.owner;
    place_child(*child);
    if (std::isfinite(vel)) child->rvel += vel * (parent.rot * parent_point.dir.normalized());
    const std::string attachment_id = parent_point.id;
    if (child->parent_point) child->parent_point->partner = nullptr;
    child->parent_point = nullptr;
    parent_point.child = nullptr;
    parent_point.partner = nullptr;
    emit("detached", {{"child", child->name}, {"parent", parent.name}, {"attachment", attachment_id}});
}

}  // namespace host

// Vessels come and go: made from their class file and module (the class caps, the state, the
// post-creation), let go by a parent, copied for the benchmarks, deleted at a frame's end.
#include <algorithm>

#include "files/error.h"
#include "files/text.h"
#include "world/class_file.h"
#include "world/world.h"

namespace host {

namespace {

// A passive vessel's interface: the host's base callbacks only.
class PassiveVessel final : public VESSEL3 {
public:
    using VESSEL3::VESSEL3;
};

}  // namespace

// Unknown keys in the class file only warn. A module load failure is rethrown naming the class
// file and the Module line. The vessel is registered before its interface is built, so the
// constructor already receives a working handle. clbkSetClassCaps runs last, after the generic
// values and passive parts are in place.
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
    // Tanks, thrusters and other parts come from the class file only when no module is named;
    // otherwise the module defines them.
    if (module == nullptr) define_passive_parts(v, cfg);
    note_vessel(v);
    vessels_.push_back(std::move(owned));
    // If the interface constructor throws, the vessel is unregistered and popped off the list.
    // Since it was pushed just above, it is still the last entry.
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
    // The callback receives the local ClassFile through the file handle, so the handle is valid
    // only during this call.
    auto* cfg_handle = reinterpret_cast<FILEHANDLE>(const_cast<ClassFile*>(&cfg));
    static_cast<VESSEL2*>(v.iface)->clbkSetClassCaps(cfg_handle);
    return v;
}

// The order is class caps (inside make_vessel), then the given status, then clbkPostCreation, so
// the post-creation callback sees the vessel in its final place.
Vessel& World::create_vessel(const std::string& name, const std::string& class_name, const VESSELSTATUS& status) {
    Vessel& v = make_vessel(name, class_name);
    apply_status(v, status);
    static_cast<VESSEL2*>(v.iface)->clbkPostCreation();
    return v;
}

// pos and vel are in the parent's frame: they are turned by parent.rot and added to the parent's
// state. For example, a parent with identity rotation and pos (0,0,10) gives rpos = parent.rpos +
// (0,0,10). The child starts in free flight with full fuel and both engines off.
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

// The copy constructor leaves every part pointer aimed into the source. Each one is mapped by its
// index in the source to the part at the same index in the copy. A pointer that is not found
// becomes null.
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
    // This comes only after the thrusters and groups point into the copy.
    v.refresh_firing();
    for (auto& e : v.exhausts) e.thruster = thruster(e.thruster);
    for (auto& st : v.streams) {
        st.owner = &v;
        st.thruster = thruster(st.thruster);
    }
    // The copy starts detached from any parent or child.
    for (auto& a : v.attachments) {
        a.owner = &v;
        a.child = nullptr;
        a.partner = nullptr;
    }
    // A component's parent is found by address among the source's components and replaced by the
    // component at the same position in the copy.
    for (std::size_t i = 0; i < v.animations.size(); ++i)
        for (auto& c : v.animations[i].components) {
            if (c.parent == nullptr) continue;
            AnimationComponent* copied = nullptr;
            for (std::size_t j = 0; j < v.animations.size() && copied == nullptr; ++j)
                for (std::size_t k = 0; k < source.animations[j].components.size(); ++k)
                    if (&source.animations[j].components[k] == c.parent) copied = &v.animations[j].components[k];
            c.parent = copied;
        }
    // The copy always gets a passive interface, even when the source has a module, so no module
    // callbacks run for it.
    v.iface = new PassiveVessel(handle_of(&v), v.flight_model);
    note_vessel(v);
    vessels_.push_back(std::move(owned));
    emit("created", {{"name", v.name}, {"class", v.class_name}});
    return v;
}

// Links are cut on both sides: children lose their parent point, and a parent's point loses this
// child.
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
    // An interface made by a module is handed back to that module; a passive one is deleted here.
    if (v.iface != nullptr) {
        if (v.module != nullptr)
            v.module->destroy(v.iface);
        else
            delete v.iface;
        v.iface = nullptr;
    }
    forget_object(&v);
    ++destroyed_;
    // The name is copied first because erasing the owning pointer destroys v.
    const std::string name = v.name;
    auto it = std::find_if(vessels_.begin(), vessels_.end(), [&](const auto& p) { return p.get() == &v; });
    if (it != vessels_.end()) vessels_.erase(it);
    emit("deleted", {{"name", name}});
}

// Repeated requests are ignored; the vessel is removed only when process_deletions runs. Focus
// moves early only to a different, non-null vessel.
void World::request_delete(Vessel& v, Vessel* new_focus) {
    if (v.delete_requested) return;
    v.delete_requested = true;
    deletions_.push_back(&v);
    if (focus_ == &v && new_focus != nullptr && new_focus != &v) set_focus(new_focus);
}

// Requests made during destroy (for example by module callbacks) go into the fresh list and wait
// for the next call. Vessels no longer in live_ are skipped.
void World::process_deletions() {
    auto pending = std::move(deletions_);
    deletions_.clear();
    for (Vessel* v : pending) {
        if (live_.count(v) == 0) continue;
        const bool had_focus = focus_ == v;
        destroy(*v);
        // If every remaining vessel is pending deletion, focus stays null, as destroy left it.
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

}  // namespace host

// The world's objects by name and by handle, the current world, the focus, the vessels the
// host steers, and where an object is.
#include <algorithm>

#include "files/error.h"
#include "files/text.h"
#include "world/world.h"

namespace host {

World* World::current_ = nullptr;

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

Vessel* World::set_focus(Vessel* v) {
    Vessel* previous = focus_;
    if (v == nullptr || v == focus_) return previous;
    focus_ = v;
    emit("focus", {{"name", v->name}});
    return previous;
}

Vec3 World::global_vel(const Object& o) const {
    if (o.kind == Object::Kind::body) return static_cast<const Body&>(o).velocity(mjd());
    const auto& v = static_cast<const Vessel&>(o);
    return (v.ref != nullptr ? v.ref->velocity(mjd()) : Vec3::Zero()) + v.rvel;
}

void World::note_steered(Vessel& v) {
    if (std::find(steered_.begin(), steered_.end(), &v) == steered_.end()) steered_.push_back(&v);
}

}  // namespace host

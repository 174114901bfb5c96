// What the API's calls share: the checks of the handles a module passes, with their warnings,
// and the textures registered by name.
#include "api/support.h"

#include <memory>

#include "world/world.h"

namespace host {

void report_unknown_self(World& w, const char* op) {
    w.warn(std::string(op) + ": called on a vessel the host does not know");
}

namespace {

[[gnu::cold]] [[gnu::noinline]] void report_bad_part(const Vessel& v, const void* handle, const char* op,
                                                     const char* what) {
    World::current()->warn(std::string(op) + ": vessel \"" + v.name + "\" was given " +
                           (handle ? "a foreign or stale " : "no ") + what);
}

// A part of v's list of its kind, or nullptr, reported: only an address among v's own
// parts of that kind is read, so a stale, foreign or other kind of handle is never used.
template <class Part>
Part* checked_part(Vessel& v, PartList<Part>& parts, const void* handle, const char* op, const char* what) {
    if (parts.contains(handle)) return const_cast<Part*>(static_cast<const Part*>(handle));
    report_bad_part(v, handle, op, what);
    return nullptr;
}

}  // namespace

Tank* checked_tank(Vessel& v, PROPELLANT_HANDLE h, const char* op) { return checked_part(v, v.tanks, h, op, "tank"); }
Thruster* checked_thruster(Vessel& v, THRUSTER_HANDLE h, const char* op) {
    return checked_part(v, v.thrusters, h, op, "thruster");
}
Attachment* checked_attachment(Vessel& v, ATTACHMENTHANDLE h, const char* op) {
    return checked_part(v, v.attachments, h, op, "attachment");
}

const std::string* texture_name(SURFHANDLE h) {
    return h == nullptr ? nullptr : texture_registry().name(h);
}

TextureRegistry& texture_registry() {
    static TextureRegistry registry;
    return registry;
}

SURFHANDLE TextureRegistry::intern(const std::string& name) {
    auto it = by_name_.find(name);
    if (it == by_name_.end()) {
        auto owned = std::make_unique<std::string>(name);
        const std::string* p = owned.get();
        it = by_name_.emplace(name, p).first;
        names_.push_back(std::move(owned));
    }
    return reinterpret_cast<SURFHANDLE>(const_cast<std::string*>(it->second));
}

const std::string* TextureRegistry::name(SURFHANDLE h) const {
    for (const auto& n : names_)
        if (reinterpret_cast<SURFHANDLE>(n.get()) == h) return n.get();
    return nullptr;
}

}  // namespace host

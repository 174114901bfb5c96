// Handle checks and registries shared by the API implementation files.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "world/vessel.h"
#include "world/world.h"

namespace host {

[[gnu::cold]] void report_unknown_self(World& w, const char* op);
// The vessel behind a VESSEL interface, or nullptr (reported once). Every call a module makes
// on its vessel starts here, so the usual case is kept to a comparison or two.
inline Vessel* checked_self(const VESSEL* v, const char* op) {
    World* w = World::current();
    if (w == nullptr) return nullptr;
    if (Vessel* r = w->vessel(v->GetHandle())) return r;
    report_unknown_self(*w, op);
    return nullptr;
}
// A part handle of vessel v, or nullptr when it is null, stale or another vessel's (reported once).
Tank* checked_tank(Vessel& v, PROPELLANT_HANDLE h, const char* op);
Thruster* checked_thruster(Vessel& v, THRUSTER_HANDLE h, const char* op);
Attachment* checked_attachment(Vessel& v, ATTACHMENTHANDLE h, const char* op);

// Registered textures: one handle per name for the life of the process.
class TextureRegistry {
public:
    SURFHANDLE intern(const std::string& name);
    const std::string* name(SURFHANDLE h) const;

private:
    std::map<std::string, const std::string*> by_name_;
    std::vector<std::unique_ptr<std::string>> names_;
};
TextureRegistry& texture_registry();
const std::string* texture_name(SURFHANDLE h);

}  // namespace host

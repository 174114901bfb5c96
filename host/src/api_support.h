// Handle checks and registries shared by the API implementation files.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vessel.h"

namespace host {

// The vessel behind a VESSEL interface, or nullptr (reported once).
Vessel* checked_self(const VESSEL* v, const char* op);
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

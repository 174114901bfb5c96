// The host functions modules call: vessels, focus, time, bodies, textures,
// scenario lines, module set-up.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "api/host_testing.h"
#include "api/support.h"
#include "files/error.h"
#include "orbiter_api.h"
#include "world/scenario.h"
#include "world/world.h"

using namespace host;

namespace {

// Every API call below fetches the current world afresh and treats nullptr as no simulation
// running, answering with a null handle, false or zero.
World* world() { return World::current(); }

// Counts every Date2Int call, including calls answered by a forced result and calls rejected as
// malformed.
int date2int_calls = 0;
// When set, Date2Int returns this value without parsing; force_date2int(nullopt) clears it.
std::optional<int> date2int_forced;

}  // namespace

namespace host::testing {
int date2int_call_count() { return date2int_calls; }
void force_date2int(std::optional<int> result) { date2int_forced = result; }
}  // namespace host::testing

// Records the module's DLL handle with the module registry.
void InitLib(HINSTANCE hDLL) { ModuleRegistry::instance().note_attach(hDLL); }

int Date2Int(const char* date) {
    ++date2int_calls;
    // The forced result is checked before the null test, so a forced value is returned even for a
    // null date.
    if (date2int_forced) return *date2int_forced;
    if (date == nullptr) return 0;
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char mon[4] = {0};
    int day = 0, year = 0;
    // Expects a month abbreviation, a day and a year separated by white space. %3s reads at most
    // three characters, so mon's fourth byte stays the terminator. Any other shape returns 0.
    if (std::sscanf(date, "%3s %d %d", mon, &day, &year) != 3) return 0;
    // Packs the date as YYMMDD with a two-digit year: "Mar 5 2010" gives 10*10000 + 3*100 + 5 =
    // 100305. The month must match with its capitals as listed, so "mar" returns 0.
    for (int m = 0; m < 12; ++m)
        if (std::strcmp(mon, months[m]) == 0 && day >= 1 && day <= 31 && year >= 1900 && year <= 9999)
            return (year % 100) * 10000 + (m + 1) * 100 + day;
    return 0;
}

OBJHANDLE oapiCreateVessel(const char* name, const char* classname, const VESSELSTATUS& status) {
    World* w = world();
    if (w == nullptr) return nullptr;
    try {
        // A null name or class name is passed on as an empty string. A HostError from
        // create_vessel becomes a warning and a null handle, so the exception does not reach the
        // module.
        return handle_of(&w->create_vessel(name != nullptr ? name : "", classname != nullptr ? classname : "", status));
    } catch (const HostError& e) {
        w->warn(std::string("oapiCreateVessel: ") + e.what());
        return nullptr;
    }
}

bool oapiDeleteVessel(OBJHANDLE hVessel, OBJHANDLE hAlt) {
    World* w = world();
    if (w == nullptr) return false;
    Vessel* v = w->vessel(hVessel);
    if (v == nullptr) {
        w->warn("oapiDeleteVessel: not a vessel");
        return false;
    }
    // Deletion is only requested here. hAlt is looked up the same way, so a null or non-vessel
    // alternative goes with the request as nullptr.
    w->request_delete(*v, w->vessel(hAlt));
    return true;
}

OBJHANDLE oapiSetFocusObject(OBJHANDLE hVessel) {
    World* w = world();
    if (w == nullptr) return nullptr;
    Vessel* v = w->vessel(hVessel);
    // A handle that is not a vessel reaches set_focus as nullptr, and only a non-null one draws a
    // warning. The result is whatever set_focus returns, as a handle.
    if (v == nullptr && hVessel != nullptr) w->warn("oapiSetFocusObject: not a vessel");
    return handle_of(w->set_focus(v));
}

OBJHANDLE oapiGetFocusObject() {
    World* w = world();
    return w != nullptr ? handle_of(w->focus()) : nullptr;
}

VESSEL* oapiGetVesselInterface(OBJHANDLE hVessel) {
    World* w = world();
    if (w == nullptr) return nullptr;
    Vessel* v = w->vessel(hVessel);
    if (v == nullptr) {
        w->warn("oapiGetVesselInterface: not a vessel");
        return nullptr;
    }
    return v->iface;
}

OBJHANDLE oapiGetVesselByName(const char* name) {
    World* w = world();
    return (w != nullptr && name != nullptr) ? handle_of(w->find(name)) : nullptr;
}

double oapiGetSimTime() { return world() != nullptr ? world()->time() : 0.0; }
double oapiGetSimStep() { return world() != nullptr ? world()->step() : 0.0; }
double oapiGetSimMJD() { return world() != nullptr ? world()->mjd() : 0.0; }

OBJHANDLE oapiGetGbodyByName(const char* name) {
    World* w = world();
    return (w != nullptr && name != nullptr) ? handle_of(w->body(name)) : nullptr;
}

void oapiGetGlobalPos(OBJHANDLE hObj, VECTOR3* pos) {
    World* w = world();
    if (w == nullptr || pos == nullptr) return;
    Object* o = w->object(hObj);
    // An unknown handle is warned about and the output is set to zero, so the caller never reads
    // an unset vector.
    if (o == nullptr) {
        w->warn("oapiGetGlobalPos: not a vessel or body");
        *pos = VECTOR3{0, 0, 0};
        return;
    }
    *pos = to_api(w->global_pos(*o));
}

void oapiGetGlobalVel(OBJHANDLE hObj, VECTOR3* vel) {
    World* w = world();
    if (w == nullptr || vel == nullptr) return;
    Object* o = w->object(hObj);
    if (o == nullptr) {
        w->warn("oapiGetGlobalVel: not a vessel or body");
        *vel = VECTOR3{0, 0, 0};
        return;
    }
    *vel = to_api(w->global_vel(*o));
}

bool oapiGetEquPos(OBJHANDLE hVessel, double* longitude, double* latitude, double* radius) {
    World* w = world();
    if (w == nullptr) return false;
    Vessel* v = w->vessel(hVessel);
    if (v == nullptr) w->warn("oapiGetEquPos: not a vessel");
    // Only a handle that is not a vessel is warned about. A vessel with no reference body returns
    // false silently and leaves the outputs untouched.
    if (v == nullptr || v->ref == nullptr) return false;
    double lng = 0, lat = 0, rad = 0;
    w->equatorial(*v, lng, lat, rad);
    // Each output pointer may be null to skip that value.
    if (longitude) *longitude = lng;
    if (latitude) *latitude = lat;
    if (radius) *radius = rad;
    return true;
}

bool oapiGetHeading(OBJHANDLE hVessel, double* heading) {
    World* w = world();
    if (w == nullptr || heading == nullptr) return false;
    Vessel* v = w->vessel(hVessel);
    if (v == nullptr) w->warn("oapiGetHeading: not a vessel");
    if (v == nullptr || v->ref == nullptr) return false;
    *heading = w->heading(*v);
    return true;
}

SURFHANDLE oapiRegisterExhaustTexture(const char* name) {
    // Exhaust and particle textures share one registry, so the same name gives the same handle
    // from either call.
    return name != nullptr ? texture_registry().intern(name) : nullptr;
}

SURFHANDLE oapiRegisterParticleTexture(const char* name) {
    return name != nullptr ? texture_registry().intern(name) : nullptr;
}

// A test vessel with round numbers, for known-answer tests of the host's
// dynamics, keys and lifecycle: 100 kg empty, PMI (1, 2, 4) m^2, a 10 kg main
// tank feeding a 1000 N motor along +z at 2000 m/s, a 1 kg tank feeding a pair
// of 10 N thrusters 1 m either side of the axis that turn it about +z, a
// parent-side point "P" ahead and a child-side point "C" behind.
#include <cstring>
#include <string>

#include "module.h"

namespace {

std::string key_log;           // buffered and direct key calls, for the tests
std::string delete_in_prestep; // name of the vessel that deletes itself in its next pre-step
int destroyed = 0;

class rig : public VESSEL3 {
public:
    rig(OBJHANDLE h, int fmodel) : VESSEL3(h, fmodel) {}
    ~rig() override { ++destroyed; }

    void clbkSetClassCaps(FILEHANDLE) override {
        SetSize(1.0);
        SetEmptyMass(100.0);
        SetPMI(_V(1, 2, 4));
        SetTouchdownPoints(_V(0, -1, 1), _V(-1, -1, -1), _V(1, -1, -1));
        PROPELLANT_HANDLE main_tank = CreatePropellantResource(10.0);
        PROPELLANT_HANDLE pair_tank = CreatePropellantResource(1.0);
        THRUSTER_HANDLE main = CreateThruster(_V(0, 0, 0), _V(0, 0, 1), 1000.0, main_tank, 2000.0);
        CreateThrusterGroup(&main, 1, THGROUP_MAIN);
        THRUSTER_HANDLE pair[2] = {CreateThruster(_V(1, 0, 0), _V(0, 1, 0), 10.0, pair_tank, 1.0e9),
                                   CreateThruster(_V(-1, 0, 0), _V(0, -1, 0), 10.0, pair_tank, 1.0e9)};
        CreateThrusterGroup(pair, 2, THGROUP_ATT_BANKRIGHT);
        CreateAttachment(false, _V(0, 0, 2), _V(0, 0, 1), _V(0, 1, 0), "P");
        CreateAttachment(true, _V(0, 0, -1), _V(0, 0, -1), _V(0, 1, 0), "C");
    }

    void clbkPreStep(double, double, double) override {
        if (delete_in_prestep == GetName()) {
            oapiDeleteVessel(GetHandle());
            oapiDeleteVessel(GetHandle());  // asking twice is harmless
        }
    }

    int clbkConsumeBufferedKey(DWORD key, bool down, char* kstate) override {
        key_log += std::string(down ? "down " : "up ") + std::to_string(key);
        if ((kstate[OAPI_KEY_LSHIFT] & 0x80) != 0) key_log += " shift";
        if ((kstate[key] & 0x80) != 0) key_log += " held";
        key_log += "; ";
        // K is the rig's own key; so is T, which the host would take for time acceleration.
        return key == OAPI_KEY_K || key == OAPI_KEY_T ? 1 : 0;
    }

    int clbkConsumeDirectKey(char* kstate) override {
        key_log += "direct";
        for (int k = 0; k < 256; ++k)
            if ((kstate[k] & 0x80) != 0) {
                key_log += ' ';  // appended apart: GCC 12 at -O3 warns of " " + a string
                key_log += std::to_string(k);
            }
        key_log += "; ";
        // With right Alt held the rig takes the whole keyboard for the frame.
        return (kstate[OAPI_KEY_RALT] & 0x80) != 0 ? 1 : 0;
    }
};

}  // namespace

VESSEL_MODULE(rig)

// The key calls so far; cleared by each call.
MODULE_EXPORT const char* rig_take_keys() {
    static std::string taken;
    taken = key_log;
    key_log.clear();
    return taken.c_str();
}

// Makes the vessel of that name delete itself in its next pre-step.
MODULE_EXPORT void rig_delete_in_prestep(const char* name) { delete_in_prestep = name; }

// How many rig vessels have been destroyed.
MODULE_EXPORT int rig_destroyed() { return destroyed; }

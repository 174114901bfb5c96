// The spacecraft: a main engine and four canted attitude thrusters on one
// tank, reaction wheels that take rate commands from the numeric keypad with
// Shift held and can damp every rotation to zero (kill-rotation), and the
// event of reaching the surface, where it comes to rest and releases a
// particle cloud from its surface-plume thruster.
#pragma once

#include "orbiter_api.h"

class tavri : public VESSEL3 {
public:
    tavri(OBJHANDLE hVessel, int flight_model) : VESSEL3(hVessel, flight_model) {}

    void clbkSetClassCaps(FILEHANDLE cfg) override;
    void clbkSaveState(FILEHANDLE scn) override;
    void clbkLoadStateEx(FILEHANDLE scn, void* status) override;
    void clbkPostCreation() override;
    void clbkPreStep(double simt, double simdt, double mjd) override;
    int clbkConsumeDirectKey(char* kstate) override;
    int clbkConsumeBufferedKey(DWORD key, bool down, char* kstate) override;
    bool clbkDrawHUD(int mode, const HUDPAINTSPEC* hps, oapi::Sketchpad* skp) override;

    // Reaction-wheel kill-rotation mode. A scenario may hold any other value,
    // which the vessel keeps and does not act on.
    enum KillRotation : int { kill_rotation_off = 0, kill_rotation_on = 1 };
    // Surface contact: touchdown lasts only for the step in which it happens.
    enum ContactState : int { free_flight = 0, touchdown = 1, on_surface = 2 };

private:
    void damp_rotation(double simdt);
    void check_surface_contact();
    void come_to_rest();
    double remaining_delta_v() const;

    THRUSTER_HANDLE main_engine;
    THRUSTER_HANDLE attitude_thrusters[4];
    THRUSTER_HANDLE group_members[4];
    THRUSTER_HANDLE surface_plume;
    PROPELLANT_HANDLE propellant;
    int kill_rotation;
    int contact_state;
};

// The launch vehicle's solid fourth stage. It carries the kick stage and the
// spacecraft as meshes, burns its main motor to depletion once lit, and on J
// jettisons itself: the kick stage becomes a vessel of its own with full
// tanks and takes the input focus, and the stage stays behind spent.
#pragma once

#include "orbiter_api.h"

class corvel_stg4 : public VESSEL3 {
public:
    corvel_stg4(OBJHANDLE hVessel, int flight_model) : VESSEL3(hVessel, flight_model) {}

    void clbkSetClassCaps(FILEHANDLE cfg) override;
    void clbkSaveState(FILEHANDLE scn) override;
    void clbkLoadStateEx(FILEHANDLE scn, void* status) override;
    void clbkPostCreation() override;
    void clbkPreStep(double simt, double simdt, double mjd) override;
    int clbkConsumeBufferedKey(DWORD key, bool down, char* kstate) override;
    bool clbkDrawHUD(int mode, const HUDPAINTSPEC* hps, oapi::Sketchpad* skp) override;

    // Main-motor latch: once lit the motor is held at full level until its tank is empty.
    enum MotorState : int { unlatched = 0, latched = 1 };

    // Releases the kick stage and leaves the spent stage behind.
    void jettison();

private:
    void reduce_to_spent_stage();
    double remaining_delta_v() const;

    THRUSTER_HANDLE main_motor;
    THRUSTER_HANDLE attitude_thrusters[12];
    THRUSTER_HANDLE group_members[2];
    PROPELLANT_HANDLE main_tank;
    PROPELLANT_HANDLE attitude_tank;
    int motor_state;
    int jettisoned;  // 0 while the kick stage is aboard, 1 after its release
};

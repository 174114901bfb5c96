// The kick stage: a spin-stabilised solid stage carrying the spacecraft.
// It spins up on its two canted spin motors (N), burns its main motor to
// depletion once lit, despins with its yo-yos (M) and releases them, and
// separates the spacecraft (J), which takes the input focus.
#pragma once

#include "orbiter_api.h"

class dravon : public VESSEL3 {
public:
    dravon(OBJHANDLE hVessel, int flight_model) : VESSEL3(hVessel, flight_model) {}

    void clbkSetClassCaps(FILEHANDLE cfg) override;
    void clbkSaveState(FILEHANDLE scn) override;
    void clbkLoadStateEx(FILEHANDLE scn, void* status) override;
    void clbkPostCreation() override;
    void clbkPreStep(double simt, double simdt, double mjd) override;
    int clbkConsumeBufferedKey(DWORD key, bool down, char* kstate) override;
    bool clbkDrawHUD(int mode, const HUDPAINTSPEC* hps, oapi::Sketchpad* skp) override;

    // State codes of the flight sequence, as the YOYO and SPIN lines store them.
    enum MainMotorState : int { unlit = 0, burning = 1, burnt_out = 2 };
    enum SpinMotorState : int { idle = 0, firing = 1, spent = 2 };
    enum YoyoState : int { stowed = 0, deploying = 1, release_due = 2, released = 3 };

private:
    void define_yoyo_animation();
    void release_spacecraft();
    void release_yoyos();
    double remaining_delta_v() const;

    THRUSTER_HANDLE main_motor;
    THRUSTER_HANDLE spin_motors[2];
    THRUSTER_HANDLE attitude_thrusters[12];
    THRUSTER_HANDLE group_members[2];
    PROPELLANT_HANDLE main_tank;
    PROPELLANT_HANDLE spin_tanks[2];
    PROPELLANT_HANDLE attitude_tank;
    UINT yoyo_animation;
    double yoyo_deployment;
    int yoyo_state;
    int spin_motor_state;
    int spacecraft_separated;
    int main_motor_state;
    double spin_reference;
};

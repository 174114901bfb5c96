// The launch pad: a heavy fixed vessel that holds the launch vehicle on its
// attachment point "MT" and releases it when the vehicle's main engines come
// up. From the first main thrust on it smokes for two seconds, turns its
// tower away and removes itself ten minutes later. The service structure
// ("MSS") turns away and back on the M key, and two floodlights light the
// vehicle while the Sun is below the pad's horizontal plane.
//
// The pad's frame has z vertical and pointing up; x and y are horizontal.
#pragma once

#include "orbiter_api.h"

class corvel_pad : public VESSEL3 {
public:
    corvel_pad(OBJHANDLE hVessel, int flight_model) : VESSEL3(hVessel, flight_model) {}

    void clbkSetClassCaps(FILEHANDLE cfg) override;
    void clbkSaveState(FILEHANDLE scn) override;
    void clbkLoadStateEx(FILEHANDLE scn, void* status) override;
    void clbkPostCreation() override;
    void clbkPreStep(double simt, double simdt, double mjd) override;
    int clbkConsumeBufferedKey(DWORD key, bool down, char* kstate) override;
    bool clbkDrawHUD(int mode, const HUDPAINTSPEC* hps, oapi::Sketchpad* skp) override;

    // Motion state of the tower and of the service structure.
    enum MotionState : int { home = 0, moving_away = 1, away = 2, returning = 3 };

private:
    void define_pad_animations();
    void switch_floodlights();
    void watch_release();
    void run_launch_sequence(double dt);

    ATTACHMENTHANDLE attachment;
    THRUSTER_HANDLE smoke_thrusters[2];
    PROPELLANT_HANDLE smoke_tank;
    LightEmitter* floodlights[2];
    UINT tower_animation;
    UINT mss_animation;
    double tower_position;
    double mss_position;
    int tower_state;
    int mss_state;
    int launched;
    double launch_time;
};

// What the pad does while the simulation runs: the floodlights by the Sun,
// the release of the launch vehicle, the launch sequence, the tower and
// service-structure motion, the M key, the scenario lines and the HUD row.
#include <cstdio>

#include "corvel_pad.h"
#include "hud.h"
#include "scenario_line.h"

namespace {

constexpr const char* light_body = "Sun";
constexpr THGROUP_TYPE watched_group = THGROUP_MAIN;  // of the attached vehicle
constexpr double release_level = 0.8;    // released when the vehicle's main level is greater
constexpr double launch_level = 0.0;     // launched when the vehicle's main level is greater
constexpr double release_velocity = 0.0;  // m/s
constexpr double smoke_duration = 2.0;   // s after the launch
constexpr double removal_time = 600.0;   // s after the launch
constexpr double tower_rate = 1.0;       // animation units per second
constexpr double mss_rate = 0.002;       // animation units per second
constexpr int mss_hint_offset = 184;     // nominal HUD row offset

// Moves a part by step towards 1 (moving_away) or 0 (returning). A position
// that reaches an end exactly keeps its moving state for that step; the part
// comes to rest in the step in which it would pass the end.
void move_part(int& state, double& position, double step) {
    if (state == corvel_pad::moving_away) {
        position += step;
        if (position > 1.0) {
            position = 1.0;
            state = corvel_pad::away;
        }
    } else if (state == corvel_pad::returning) {
        position -= step;
        if (position < 0.0) {
            position = 0.0;
            state = corvel_pad::home;
        }
    }
}

}  // namespace

void corvel_pad::clbkPostCreation() {}

void corvel_pad::switch_floodlights() {
    VECTOR3 sun_global{0, 0, 0};
    oapiGetGlobalPos(oapiGetGbodyByName(light_body), &sun_global);
    VECTOR3 sun_local{0, 0, 0};
    Global2Local(sun_global, sun_local);
    // The Sun below the pad's horizontal plane: night. In the plane counts as day.
    const bool night = sun_local.z < 0.0;
    floodlights[0]->Activate(night);
    floodlights[1]->Activate(night);
}

void corvel_pad::watch_release() {
    OBJHANDLE vehicle = GetAttachmentStatus(attachment);
    if (vehicle == nullptr) return;
    const VESSEL* vehicle_iface = oapiGetVesselInterface(vehicle);
    if (vehicle_iface == nullptr) return;
    const double level = vehicle_iface->GetThrusterGroupLevel(watched_group);
    if (level > release_level) DetachChild(attachment, release_velocity);
    if (level > launch_level) launched = 1;
}

void corvel_pad::run_launch_sequence(double dt) {
    launch_time += dt;
    const double smoke = launch_time < smoke_duration ? 1.0 : 0.0;
    SetThrusterLevel(smoke_thrusters[0], smoke);
    SetThrusterLevel(smoke_thrusters[1], smoke);
    // The host deletes the pad after this frame; asking again in a later step is harmless.
    if (launch_time > removal_time) oapiDeleteVessel(GetHandle());
    if (tower_state == home || tower_state == returning) tower_state = moving_away;
}

void corvel_pad::clbkPreStep(double, double simdt, double) {
    switch_floodlights();
    watch_release();
    if (launched == 1) run_launch_sequence(simdt);

    move_part(tower_state, tower_position, simdt * tower_rate);
    SetAnimation(tower_animation, tower_position);
    move_part(mss_state, mss_position, simdt * mss_rate);
    SetAnimation(mss_animation, mss_position);
}

int corvel_pad::clbkConsumeBufferedKey(DWORD key, bool down, char* kstate) {
    if (!frame::plain_key_press(down, kstate)) return 0;
    if (key != OAPI_KEY_M) return 0;
    // Start the service structure, or reverse it from where it is. The motion
    // follows in the next pre-step; a state this pad does not name stays.
    switch (mss_state) {
    case home:
    case returning:
        mss_state = moving_away;
        break;
    case moving_away:
    case away:
        mss_state = returning;
        break;
    default:
        break;
    }
    return 1;
}

void corvel_pad::clbkSaveState(FILEHANDLE scn) {
    VESSEL2::clbkSaveState(scn);
    frame::write_line(scn, "ANMT", "%d %0.4f %d %0.4f", tower_state, tower_position, mss_state, mss_position);
    frame::write_line(scn, "LTEM", "%d %0.2f", launched, launch_time);
}

void corvel_pad::clbkLoadStateEx(FILEHANDLE scn, void* status) {
    char* line = nullptr;
    while (oapiReadScenario_nextline(scn, line)) {
        if (frame::is_tag(line, "ANMT")) {
            frame::scan_values(frame::line_value(line), tower_state, tower_position, mss_state, mss_position);
        } else if (frame::is_tag(line, "LTEM")) {
            frame::scan_values(frame::line_value(line), launched, launch_time);
        } else {
            ParseScenarioLineEx(line, status);
        }
    }
    // Show the loaded positions before the first step.
    SetAnimation(mss_animation, mss_position);
    SetAnimation(tower_animation, tower_position);
}

bool corvel_pad::clbkDrawHUD(int mode, const HUDPAINTSPEC* hps, oapi::Sketchpad* skp) {
    return frame::draw_hud(*this, mode, hps, skp,
                           {frame::hud_row(true, mss_hint_offset, frame::hud_normal_colour, "Move MSS = M")});
}

// What the spacecraft does in flight: reaction-wheel rate commands and
// kill-rotation, coming to rest on reaching the surface, its scenario line,
// keys and HUD rows.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "hud.h"
#include "scenario_line.h"
#include "spacecraft_constants.h"
#include "tavri.h"
#include "units.h"

namespace {

constexpr double wheel_acceleration = 2.0 * frame::degree;  // rad/s^2, rate commands and damping alike
constexpr double wheel_rate_limit = 10.0 * frame::degree;   // rad/s, largest commanded rate
constexpr double contact_altitude = 2.0;                    // m, below it the spacecraft is on the surface
constexpr double landed_propellant = 1.0;                   // kg, left in the tank on the surface

// The two keypad keys that turn the rate about one axis up and down.
struct RateKeys {
    DWORD increase;
    DWORD decrease;
};
constexpr RateKeys pitch_keys{OAPI_KEY_NUMPAD2, OAPI_KEY_NUMPAD8};  // about x
constexpr RateKeys yaw_keys{OAPI_KEY_NUMPAD1, OAPI_KEY_NUMPAD3};    // about y
constexpr RateKeys bank_keys{OAPI_KEY_NUMPAD6, OAPI_KEY_NUMPAD4};   // about z

// One axis of a rate command: the increase key adds a step while the rate is
// below the limit and the decrease key takes one while it is above the
// negative limit, each cut at the limit. A rate already beyond a limit is
// neither pushed further out nor pulled back by the key that points outwards.
void command_rate(double& w, const RateKeys& keys, const char* kstate, double step) {
    if (KEYDOWN(kstate, keys.increase) && w < wheel_rate_limit) {
        w += step;
        if (w > wheel_rate_limit) w = wheel_rate_limit;
    }
    if (KEYDOWN(kstate, keys.decrease) && w > -wheel_rate_limit) {
        w -= step;
        if (w < -wheel_rate_limit) w = -wheel_rate_limit;
    }
}

// One axis of the damping: a rate within one step of zero ends at exactly zero.
double damp(double w, double step) {
    if (std::fabs(w) <= step) return 0.0;
    return w > 0.0 ? w - step : w + step;
}

}  // namespace

void tavri::clbkPostCreation() {}

void tavri::clbkPreStep(double, double simdt, double) {
    if (kill_rotation == kill_rotation_on) damp_rotation(simdt);
    check_surface_contact();
}

void tavri::damp_rotation(double simdt) {
    VECTOR3 w{0, 0, 0};
    GetAngularVel(w);
    const double step = wheel_acceleration * simdt;
    w.x = damp(w.x, step);
    w.y = damp(w.y, step);
    w.z = damp(w.z, step);
    if (w.x == 0.0 && w.y == 0.0 && w.z == 0.0) kill_rotation = kill_rotation_off;
    SetAngularVel(w);
}

void tavri::check_surface_contact() {
    if (contact_state == free_flight && GetAltitude() < contact_altitude) contact_state = touchdown;
    if (contact_state == touchdown) {
        come_to_rest();
        contact_state = on_surface;
    }
}

// Sets the spacecraft at rest on the surface where it is now, leaves a little
// propellant in the tank and starts the surface plume.
void tavri::come_to_rest() {
    VESSELSTATUS2 vs;
    std::memset(&vs, 0, sizeof vs);
    vs.version = 2;
    vs.rbody = GetSurfaceRef();
    vs.status = 1;
    OBJHANDLE self = GetHandle();
    double radius = 0.0;
    oapiGetEquPos(self, &vs.surf_lng, &vs.surf_lat, &radius);
    oapiGetHeading(self, &vs.surf_hdg);
    DefSetStateEx(&vs);
    SetPropellantMass(propellant, landed_propellant);
    SetThrusterLevel(surface_plume, 1.0);
}

int tavri::clbkConsumeBufferedKey(DWORD key, bool down, char* kstate) {
    if (!down) return 0;
    if (!frame::shift_held(kstate)) return 0;
    if (key != OAPI_KEY_NUMPAD5) return 0;
    if (kill_rotation == kill_rotation_off)
        kill_rotation = kill_rotation_on;
    else if (kill_rotation == kill_rotation_on)
        kill_rotation = kill_rotation_off;
    return 1;
}

int tavri::clbkConsumeDirectKey(char* kstate) {
    if (kill_rotation != kill_rotation_off || !frame::shift_held(kstate)) return 0;
    VECTOR3 w{0, 0, 0};
    GetAngularVel(w);
    const double step = oapiGetSimStep() * wheel_acceleration;
    command_rate(w.x, pitch_keys, kstate, step);
    command_rate(w.y, yaw_keys, kstate, step);
    command_rate(w.z, bank_keys, kstate, step);
    SetAngularVel(w);
    // Not consumed: the host still handles the keys its own way.
    return 0;
}

void tavri::clbkSaveState(FILEHANDLE scn) {
    VESSEL2::clbkSaveState(scn);
    frame::write_line(scn, "KROT", "%d %d", kill_rotation, contact_state);
}

void tavri::clbkLoadStateEx(FILEHANDLE scn, void* status) {
    char* line = nullptr;
    while (oapiReadScenario_nextline(scn, line)) {
        if (frame::is_tag(line, "KROT"))
            frame::scan_values(frame::line_value(line), kill_rotation, contact_state);
        else
            ParseScenarioLineEx(line, status);
    }
}

double tavri::remaining_delta_v() const {
    const double empty = GetEmptyMass();
    const double fuel = GetPropellantMass(propellant);
    return frame::delta_v(engine_isp, fuel + empty, empty);
}

bool tavri::clbkDrawHUD(int mode, const HUDPAINTSPEC* hps, oapi::Sketchpad* skp) {
    using frame::hud_highlight_colour;
    using frame::hud_normal_colour;
    return frame::draw_hud(*this, mode, hps, skp,
                           {
                               frame::hud_row(true, frame::hud_delta_v_offset, hud_normal_colour,
                                              frame::hud_delta_v_format, remaining_delta_v()),
                               frame::hud_row(true, 184, hud_normal_colour, "Reaction Wheel Att.Ctrl. = SHIFT+NUMPAD"),
                               frame::hud_row(kill_rotation == kill_rotation_on, 200, hud_highlight_colour,
                                              "RW KillRot Active"),
                           });
}

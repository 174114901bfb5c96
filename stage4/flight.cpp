// What the fourth stage does in flight: the main-motor latch, the jettison of
// the kick stage, its scenario line, the top-up of a stage created in flight,
// the J key and the HUD rows.
#include <cstdio>

#include "corvel_stg4.h"
#include "hud.h"
#include "release.h"
#include "scenario_line.h"
#include "stage4_constants.h"

namespace {

constexpr VECTOR3 release_velocity{0, 0, 0.3};  // m/s, stage frame, added to the released kick stage
constexpr double top_up_time = 0.1;             // s of simulation time after which a new stage fills its tanks
constexpr DWORD kick_stage_tanks = 4;           // tanks of the kick stage, all filled at its release

// Fills the tanks of a newly created vessel to their capacity, the first
// kick_stage_tanks of them; a vessel with fewer tanks gets those it has filled.
void fill_tanks(OBJHANDLE vessel) {
    VESSEL* v = oapiGetVesselInterface(vessel);
    if (v == nullptr) return;
    for (DWORD i = 0; i < kick_stage_tanks; ++i) {
        PROPELLANT_HANDLE tank = v->GetPropellantHandleByIndex(i);
        if (tank == nullptr) break;
        v->SetPropellantMass(tank, v->GetPropellantMaxMass(tank));
    }
}

}  // namespace

void corvel_stg4::clbkPreStep(double, double, double) {
    if (GetThrusterLevel(main_motor) > 0.0) motor_state = latched;
    if (motor_state == latched) SetThrusterLevel(main_motor, 1.0);
    if (GetPropellantMass(main_tank) == 0.0) motor_state = unlatched;
}

void corvel_stg4::reduce_to_spent_stage() {
    DelMesh(kick_stage_mesh, false);
    DelMesh(spacecraft_mesh, false);
    SetEmptyMass(spent_empty_mass);
}

void corvel_stg4::jettison() {
    OBJHANDLE kick_stage =
        frame::release_child(*this, "Dravon", "tavri/dravon", kick_stage_offset, release_velocity, true, std::nullopt);
    // Without a new vessel the kick stage is still aboard: keep its meshes and mass so J can be tried again.
    if (kick_stage == nullptr) return;
    fill_tanks(kick_stage);
    reduce_to_spent_stage();
    jettisoned = 1;
    oapiSetFocusObject(kick_stage);
}

void corvel_stg4::clbkSaveState(FILEHANDLE scn) {
    VESSEL2::clbkSaveState(scn);
    frame::write_line(scn, "STTS", "%d %d", jettisoned, motor_state);
}

void corvel_stg4::clbkLoadStateEx(FILEHANDLE scn, void* status) {
    char* line = nullptr;
    while (oapiReadScenario_nextline(scn, line)) {
        if (frame::is_tag(line, "STTS"))
            frame::scan_values(frame::line_value(line), jettisoned, motor_state);
        else
            ParseScenarioLineEx(line, status);
    }
    if (jettisoned == 1) reduce_to_spent_stage();
}

void corvel_stg4::clbkPostCreation() {
    if (jettisoned == 1) reduce_to_spent_stage();
    // A stage created in flight starts full, whatever propellant its creator passed;
    // one set up when the simulation starts keeps what it was given.
    if (oapiGetSimTime() > top_up_time) {
        SetPropellantMass(main_tank, main_tank_capacity);
        SetPropellantMass(attitude_tank, attitude_tank_capacity);
    }
}

int corvel_stg4::clbkConsumeBufferedKey(DWORD key, bool down, char* kstate) {
    if (!frame::plain_key_press(down, kstate)) return 0;
    if (key != OAPI_KEY_J) return 0;
    if (jettisoned == 0) jettison();
    return 1;
}

double corvel_stg4::remaining_delta_v() const {
    const double dry = GetEmptyMass();
    return frame::delta_v(main_motor_isp, GetPropellantMass(main_tank) + dry, dry);
}

bool corvel_stg4::clbkDrawHUD(int mode, const HUDPAINTSPEC* hps, oapi::Sketchpad* skp) {
    using frame::hud_normal_colour;
    return frame::draw_hud(*this, mode, hps, skp,
                           {
                               frame::hud_row(true, frame::hud_delta_v_offset, hud_normal_colour,
                                              frame::hud_delta_v_format, remaining_delta_v()),
                               frame::hud_row(true, 184, hud_normal_colour, "Dravon dV = 3000m/s"),
                               frame::hud_row(jettisoned == 0, 200, hud_normal_colour, "J = Jettison Stage"),
                           });
}

// What the kick stage does in flight: the main-motor latch, the spin motors,
// the yo-yo despin and release, the spacecraft separation, its scenario
// lines, keys and HUD rows.
#include <optional>

#include "dravon.h"
#include "hud.h"
#include "kickstage_constants.h"
#include "release.h"
#include "scenario_line.h"

namespace {

constexpr double spin_reference_factor = 0.19;  // share of the spin rate lost per second of despin
constexpr double deployment_rate = 0.2;         // deployment fraction per second
constexpr double final_spin_factor = 0.25;      // final spin, of the reference, opposite in sign

// One child vessel made at a release. It records where the child starts and how fast, relative to
// the stage, whether its propellant starts full, and an optional spin; std::nullopt passes no
// spin.
struct ChildRelease {
    const char* name;
    const char* class_name;
    VECTOR3 point;     // m, stage frame
    VECTOR3 velocity;  // m/s, stage frame
    bool full_fuel;
    std::optional<double> spin;  // rad/s about z
};

// The spacecraft leaves from the point its mesh is drawn at, drifting forward at 0.3 m/s with full
// propellant and no imposed spin.
const ChildRelease spacecraft_release{"TAVRI", "tavri/tavri", spacecraft_offset, {0, 0, 0.3}, true, std::nullopt};
// The two yo-yos mirror each other through the z axis. They appear about 7 m out on opposite
// sides, move apart along y at 1 m/s and each turn at 0.1 rad/s.
const ChildRelease yoyo_releases[2] = {
    {"Yoyo1", "tavri/yoyo1", {7.009, -0.607, 0.455}, {0, -1, 0}, false, 0.1},
    {"Yoyo2", "tavri/yoyo2", {-7.009, 0.607, 0.455}, {0, 1, 0}, false, 0.1},
};

// Passes the record's fields to frame::release_child and returns its handle; release_spacecraft
// takes a null handle to mean no vessel was made.
OBJHANDLE release(VESSEL& stage, const ChildRelease& r) {
    return frame::release_child(stage, r.name, r.class_name, r.point, r.velocity, r.full_fuel, r.spin);
}

// The despin law: the spin about z falls by d towards zero; a step that would
// carry it past zero ends at zero; a spin of exactly d is left as it is.
double despin(double wz, double reference, double dt) {
    // d is the spin removed this step. With a reference of 1.14 rad/s and a 0.02 s step, d is
    // 0.0228 rad/s.
    const double d = reference * dt;
    if (reference > 0.0) {
        if (wz > d) return wz - d;
        if (wz < d) return 0.0;
    } else if (reference < 0.0) {
        if (wz < d) return wz - d;
        if (wz > d) return 0.0;
    }
    return wz;
}

}  // namespace

void dravon::clbkPreStep(double, double simdt, double) {
    // The main motor is a latch. Any throttle above zero marks it burning, and from then on it is
    // held at full every step, whatever the throttle says, until its tank reads empty.
    if (GetThrusterLevel(main_motor) > 0.0) main_motor_state = burning;
    if (main_motor_state == burning) SetThrusterLevel(main_motor, 1.0);
    if (GetPropellantMass(main_tank) == 0.0) main_motor_state = burnt_out;

    // The spin motors fire at full together until both tanks are empty, then drop to zero. They
    // never fire again, because N acts only from idle.
    if (spin_motor_state == firing) {
        SetThrusterLevel(spin_motors[0], 1.0);
        SetThrusterLevel(spin_motors[1], 1.0);
        if (GetPropellantMass(spin_tanks[0]) == 0.0 && GetPropellantMass(spin_tanks[1]) == 0.0) {
            SetThrusterLevel(spin_motors[0], 0.0);
            SetThrusterLevel(spin_motors[1], 0.0);
            spin_motor_state = spent;
        }
    }

    VECTOR3 w{0, 0, 0};
    GetAngularVel(w);

    // While the yo-yos are stowed, the despin rate is taken again every step as 0.19 of the
    // current spin, so it reflects the spin at the moment M is pressed: 6 rad/s gives 1.14 rad/s
    // per second.
    if (yoyo_state == stowed) spin_reference = spin_reference_factor * w.z;

    // Despin and cord deployment advance together. From 6 rad/s the spin falls by 1.14 rad/s each
    // second, and the deployment passes 1 just after 5 s with about 0.3 rad/s left; whichever
    // comes first, zero spin or full deployment, triggers the release.
    if (yoyo_state == deploying) {
        w.z = despin(w.z, spin_reference, simdt);
        // Reaching zero spin ends the despin early, but the animation is still advanced in this
        // step.
        if (w.z == 0.0) yoyo_state = release_due;
        SetAngularVel(w);
        yoyo_deployment = yoyo_deployment + deployment_rate * simdt;
        if (yoyo_deployment > 1.0) {
            yoyo_deployment = 1.0;
            yoyo_state = release_due;
        }
        SetAnimation(yoyo_animation, yoyo_deployment);
    }

    // Runs in the same step that set release_due, and also for a scenario saved in that state.
    if (yoyo_state == release_due) {
        // The stage's yo-yo mesh is hidden because the yo-yos now fly as vessels of their own.
        SetMeshVisibilityMode(yoyos_mesh, MESHVIS_NEVER);
        release_yoyos();
        yoyo_state = released;
        // The spin is then set to a quarter of the reference, against the original sense: a
        // reference of 1.14 rad/s leaves −0.285 rad/s.
        w.z = -(spin_reference * final_spin_factor);
        SetAngularVel(w);
    }
}

void dravon::release_spacecraft() {
    OBJHANDLE spacecraft = release(*this, spacecraft_release);
    // Without a new vessel the spacecraft is still aboard: keep its mesh and mass so J can be tried again.
    if (spacecraft == nullptr) return;
    // Dropping the spacecraft mesh and cutting the empty mass from 465 to 82 kg leaves the stage
    // as it is after separation. The flag is set last, so a failed release changes nothing.
    DelMesh(spacecraft_mesh, false);
    SetEmptyMass(separated_empty_mass);
    oapiSetFocusObject(spacecraft);
    spacecraft_separated = 1;
}

void dravon::release_yoyos() {
    for (const auto& yoyo : yoyo_releases) release(*this, yoyo);
}

void dravon::clbkSaveState(FILEHANDLE scn) {
    // The base class writes the usual vessel lines first. clbkLoadStateEx reads the YOYO and SPIN
    // fields back in the same order as they are written here.
    VESSEL2::clbkSaveState(scn);
    frame::write_line(scn, "YOYO", "%d %d %0.4f", spacecraft_separated, yoyo_state, yoyo_deployment);
    frame::write_line(scn, "SPIN", "%d %d %0.4f", main_motor_state, spin_motor_state, spin_reference);
}

void dravon::clbkLoadStateEx(FILEHANDLE scn, void* status) {
    char* line = nullptr;
    // Any line other than YOYO or SPIN goes to the default parser, so the standard state lines are
    // still restored.
    while (oapiReadScenario_nextline(scn, line)) {
        if (frame::is_tag(line, "YOYO")) {
            frame::scan_values(frame::line_value(line), spacecraft_separated, yoyo_state, yoyo_deployment);
        } else if (frame::is_tag(line, "SPIN")) {
            frame::scan_values(frame::line_value(line), main_motor_state, spin_motor_state, spin_reference);
        } else {
            ParseScenarioLineEx(line, status);
        }
    }
}

// clbkSetClassCaps built a full, stowed stack before the scenario was read. Here the loaded state
// hides the yo-yos once they are due for release or released, and removes the spacecraft's mesh
// and mass after separation.
void dravon::clbkPostCreation() {
    if (yoyo_state > deploying) SetMeshVisibilityMode(yoyos_mesh, MESHVIS_NEVER);
    if (spacecraft_separated == 1) {
        DelMesh(spacecraft_mesh, false);
        SetEmptyMass(separated_empty_mass);
    }
}

int dravon::clbkConsumeBufferedKey(DWORD key, bool down, char* kstate) {
    // Key events that frame::plain_key_press rejects return 0 and are left to other handlers.
    if (!frame::plain_key_press(down, kstate)) return 0;
    switch (key) {
    case OAPI_KEY_J:
        if (spacecraft_separated == 0) release_spacecraft();
        // J, N and M are consumed even when their action is no longer available, so pressing one
        // again does nothing.
        return 1;
    case OAPI_KEY_N:
        if (spin_motor_state == idle) spin_motor_state = firing;
        return 1;
    case OAPI_KEY_M:
        if (yoyo_state == stowed) yoyo_state = deploying;
        return 1;
    default:
        return 0;
    }
}

// Two rocket-equation terms, spin motors first. Their propellant burns from the full mass down to
// the mass without it, counted only by spin_axial_share, the 0.2588 z part of each spin motor's
// direction. The main motor then burns from there to the mass without main propellant. Attitude
// propellant stays aboard in both terms.
double dravon::remaining_delta_v() const {
    const double e = GetEmptyMass();
    const double m = GetPropellantMass(main_tank);
    const double s1 = GetPropellantMass(spin_tanks[0]);
    const double s2 = GetPropellantMass(spin_tanks[1]);
    const double a = GetPropellantMass(attitude_tank);
    const double spin_term = frame::delta_v(small_motor_isp, e + m + s1 + s2 + a, e + m + a) * spin_axial_share;
    const double main_term = frame::delta_v(main_motor_isp, e + m + a, e + a);
    return spin_term + main_term;
}

bool dravon::clbkDrawHUD(int mode, const HUDPAINTSPEC* hps, oapi::Sketchpad* skp) {
    using frame::hud_normal_colour;
    // The delta-v row is always drawn; each key prompt shows only while its action is still
    // available.
    return frame::draw_hud(*this, mode, hps, skp,
                           {
                               frame::hud_row(true, frame::hud_delta_v_offset, hud_normal_colour,
                                              frame::hud_delta_v_format, remaining_delta_v()),
                               frame::hud_row(spin_motor_state == idle, 200, hud_normal_colour, "Fire Spin Motors = N"),
                               frame::hud_row(yoyo_state == stowed, 216, hud_normal_colour, "Despin Yoyos = M"),
                               frame::hud_row(spacecraft_separated == 0, 232, hud_normal_colour, "Jettison TAVRI = J"),
                           });
}

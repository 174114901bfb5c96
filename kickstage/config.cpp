// What the kick stage is: masses, inertia, drag, meshes, tanks, thrusters,
// groups, flames and the yo-yo deployment animation.
#include <memory>

#include "attitude_layout.h"
#include "dravon.h"
#include "kickstage_constants.h"
#include "module.h"
#include "units.h"

VESSEL_MODULE(dravon)

namespace {

constexpr double stage_size = 2.0;                                       // m
constexpr VECTOR3 stage_pmi{0.28, 0.28, 0.19};                           // m^2
constexpr VECTOR3 stage_cross_sections{0.8, 0.8, 0.5};                   // m^2
constexpr VECTOR3 stage_rot_drag{2.0, 2.0, 1.0};
constexpr VECTOR3 touchdown[3] = {{0, -1, 5}, {-2, -1, -5}, {2, -1, -5}};  // m
constexpr VECTOR3 camera_offset{0, 2, -4};                               // m

constexpr double main_motor_thrust = 48130.0;          // N
constexpr VECTOR3 main_motor_pos{0, 0, -1.35};         // m
constexpr double attitude_thrust = 25.0;               // N
constexpr double spin_motor_thrust = 1037.0;           // N
// The positions and directions mirror each other, so the x pushes cancel and both motors twist the
// stage the same way about z: for each, r×F has a z part of −0.623 × 0.9659 ≈ −0.60 N·m per newton
// of thrust. Each also adds 0.2588 of its thrust along +z.
constexpr VECTOR3 spin_motor_pos[2] = {{-0.175, 0.623, -0.548}, {0.175, -0.623, -0.548}};  // m
constexpr VECTOR3 spin_motor_dir[2] = {{0.9659, 0, 0.2588}, {-0.9659, 0, 0.2588}};

// The yo-yo deployment transforms: module-wide, since the host keeps pointers to them.
UINT yoyo_group_1[1] = {1};
UINT yoyo_group_0[1] = {0};
UINT yoyo_group_3[1] = {3};
UINT yoyo_group_2[1] = {2};
// Built for the first kick stage; freed when the module is unloaded, after its last vessel.
std::unique_ptr<MGROUP_TRANSLATE> yoyo_shift_out;   // group 1 out along +x
std::unique_ptr<MGROUP_SCALE> yoyo_cord_out;        // group 0 stretched along x
std::unique_ptr<MGROUP_TRANSLATE> yoyo_shift_back;  // group 3 out along -x
std::unique_ptr<MGROUP_SCALE> yoyo_cord_back;       // group 2 stretched along x

// Both the outward shift and the stretch about the origin are reached at animation state 1; group
// 3 moves by the same 7.9 m, mirrored in x.
constexpr VECTOR3 yoyo_shift{7.9, 0, 0};         // m
constexpr VECTOR3 yoyo_scale{98.765, 1.0, 1.0};  // along x
constexpr VECTOR3 yoyo_scale_centre{0, 0, 0};    // m

}  // namespace

// The first vessel to get here builds the transforms, and every kick stage then shares them. Each
// vessel still creates its own animation and attaches all four transforms over the full range 0 to
// 1, so they move together as the deployment fraction rises.
void dravon::define_yoyo_animation() {
    if (!yoyo_shift_out)
        yoyo_shift_out = std::make_unique<MGROUP_TRANSLATE>(yoyos_mesh, yoyo_group_1, 1, yoyo_shift);
    if (!yoyo_cord_out)
        yoyo_cord_out = std::make_unique<MGROUP_SCALE>(yoyos_mesh, yoyo_group_0, 1, yoyo_scale_centre, yoyo_scale);
    if (!yoyo_shift_back)
        yoyo_shift_back = std::make_unique<MGROUP_TRANSLATE>(yoyos_mesh, yoyo_group_3, 1, _V(-yoyo_shift.x, 0, 0));
    if (!yoyo_cord_back)
        yoyo_cord_back = std::make_unique<MGROUP_SCALE>(yoyos_mesh, yoyo_group_2, 1, yoyo_scale_centre, yoyo_scale);

    yoyo_animation = CreateAnimation(0.0);
    AddAnimationComponent(yoyo_animation, 0.0, 1.0, yoyo_shift_out.get());
    AddAnimationComponent(yoyo_animation, 0.0, 1.0, yoyo_cord_out.get());
    AddAnimationComponent(yoyo_animation, 0.0, 1.0, yoyo_shift_back.get());
    AddAnimationComponent(yoyo_animation, 0.0, 1.0, yoyo_cord_back.get());
}

void dravon::clbkSetClassCaps(FILEHANDLE) {
    // The flight state is reset to a stowed, unlit, unseparated stack before the scenario lines
    // are read; clbkLoadStateEx and clbkPostCreation then bring it up to date.
    yoyo_deployment = 0.0;
    spin_reference = 0.0;
    spin_motor_state = idle;
    yoyo_state = stowed;
    spacecraft_separated = 0;
    main_motor_state = unlit;

    // The animation names the yo-yo mesh by the index yoyos_mesh, which the second AddMesh below
    // has to produce.
    define_yoyo_animation();

    SetSize(stage_size);
    // This empty mass counts the spacecraft while it is aboard; release_spacecraft and
    // clbkPostCreation lower it to separated_empty_mass.
    SetEmptyMass(stacked_empty_mass);
    SetPMI(stage_pmi);
    SetCrossSections(stage_cross_sections);
    SetCW(0.5, 0.5, 0.1, 0.3);
    SetRotDrag(stage_rot_drag);
    SetTouchdownPoints(touchdown[0], touchdown[1], touchdown[2]);
    SetCameraOffset(camera_offset);

    // The order of these three meshes gives them indices 0, 1 and 2, which stage_mesh, yoyos_mesh
    // and spacecraft_mesh assume. Reordering them would make the animation, the hiding and the
    // deletion act on the wrong mesh.
    SetMeshVisibilityMode(AddMesh("tavri/dravon"), MESHVIS_ALWAYS);
    SetMeshVisibilityMode(AddMesh("tavri/dravon_yoyos"), MESHVIS_ALWAYS);
    // The spacecraft is drawn at spacecraft_offset, the same point it is released from in flight.
    SetMeshVisibilityMode(AddMesh("tavri/tavri", &spacecraft_offset), MESHVIS_ALWAYS);

    main_tank = CreatePropellantResource(main_tank_capacity, main_tank_capacity, 1.0);
    // Each spin motor has its own full tank, so the two can run dry separately; the flight code
    // waits for both tanks before marking the motors spent.
    spin_tanks[0] = CreatePropellantResource(spin_tank_capacity, spin_tank_capacity, 1.0);
    spin_tanks[1] = CreatePropellantResource(spin_tank_capacity, spin_tank_capacity, 1.0);
    attitude_tank = CreatePropellantResource(attitude_tank_capacity, attitude_tank_capacity, 1.0);

    main_motor = CreateThruster(main_motor_pos, _V(0, 0, 1), main_motor_thrust, main_tank, main_motor_isp,
                                frame::thruster_isp_ref, frame::thruster_p_ref);
    // All twelve attitude thrusters draw on the one attitude tank.
    for (int i = 0; i < 12; ++i) {
        const auto& place = frame::attitude_thruster_places[i];
        attitude_thrusters[i] = CreateThruster(place.pos, place.dir, attitude_thrust, attitude_tank, small_motor_isp,
                                               frame::thruster_isp_ref, frame::thruster_p_ref);
    }
    // Each group pairs two thrusters whose numbers in frame::attitude_groups count from 1, hence
    // the −1. group_members is refilled for each group.
    for (const auto& group : frame::attitude_groups) {
        group_members[0] = attitude_thrusters[group.members[0] - 1];
        group_members[1] = attitude_thrusters[group.members[1] - 1];
        CreateThrusterGroup(group_members, 2, group.type);
    }
    // The spin motors join no group; their level is set only by clbkPreStep, from
    // spin_motor_state.
    for (int i = 0; i < 2; ++i)
        spin_motors[i] = CreateThruster(spin_motor_pos[i], spin_motor_dir[i], spin_motor_thrust, spin_tanks[i],
                                        small_motor_isp, frame::thruster_isp_ref, frame::thruster_p_ref);
    // The main group lets the ordinary main throttle light the motor; clbkPreStep reads that level
    // and latches it at full.
    CreateThrusterGroup(&main_motor, 1, THGROUP_MAIN);

    SURFHANDLE exhaust = oapiRegisterExhaustTexture("Exhaust2");
    AddExhaust(main_motor, 3.5, 0.4, exhaust);
    AddExhaust(spin_motors[0], 1.0, 0.1, exhaust);
    AddExhaust(spin_motors[1], 1.0, 0.1, exhaust);
}

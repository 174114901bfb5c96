// What the fourth stage is: masses, inertia, drag, meshes, tanks, thrusters,
// groups and the main motor's flame.
#include "attitude_layout.h"
#include "corvel_stg4.h"
#include "module.h"
#include "stage4_constants.h"
#include "units.h"

// Sets up the fourth stage's class capabilities. It defines the body figures and three meshes: the
// stage, plus the kick stage and the spacecraft at their offsets. It creates two tanks, one
// feeding the main motor and one feeding twelve attitude thrusters, then builds the thruster
// groups and adds the motor flame.
VESSEL_MODULE(corvel_stg4)

namespace {

constexpr double stage_size = 2.0;                                         // m
constexpr VECTOR3 stage_pmi{0.28, 0.28, 0.2};                              // m^2
constexpr VECTOR3 stage_cross_sections{1.0, 1.0, 0.5};                     // m^2
constexpr VECTOR3 stage_rot_drag{2.0, 2.0, 1.0};
constexpr VECTOR3 touchdown[3] = {{0, -1, 5}, {-2, -1, -5}, {2, -1, -5}};  // m
constexpr VECTOR3 camera_offset{0, 2, -4};                                 // m
constexpr VECTOR3 spacecraft_offset{0, 0, 3.852};                          // m, carried spacecraft mesh

constexpr double main_motor_thrust = 55400.0;   // N
constexpr VECTOR3 main_motor_pos{0, 0, -1.7};   // m
constexpr double attitude_thrust = 50.0;        // N
constexpr double attitude_isp = 100000.0;       // m/s

}  // namespace

void corvel_stg4::clbkSetClassCaps(FILEHANDLE) {
    // These defaults hold for a stage whose scenario has no STTS line: kick stage aboard, motor
    // unlatched.
    motor_state = unlatched;
    jettisoned = 0;

    SetSize(stage_size);
    // The stacked empty mass stays until reduce_to_spent_stage replaces it with spent_empty_mass.
    SetEmptyMass(stacked_empty_mass);
    SetPMI(stage_pmi);
    SetCrossSections(stage_cross_sections);
    SetCW(0.5, 0.5, 0.1, 0.3);
    SetRotDrag(stage_rot_drag);
    SetTouchdownPoints(touchdown[0], touchdown[1], touchdown[2]);
    SetCameraOffset(camera_offset);

    // reduce_to_spent_stage later deletes the kick stage and spacecraft meshes by index, so those
    // indices depend on the order of these three calls.
    SetMeshVisibilityMode(AddMesh("tavri/corvel_stg4"), MESHVIS_ALWAYS);
    SetMeshVisibilityMode(AddMesh("tavri/dravon", &kick_stage_offset), MESHVIS_ALWAYS);
    SetMeshVisibilityMode(AddMesh("tavri/tavri", &spacecraft_offset), MESHVIS_ALWAYS);

    main_tank = CreatePropellantResource(main_tank_capacity, main_tank_capacity, 1.0);
    attitude_tank = CreatePropellantResource(attitude_tank_capacity, attitude_tank_capacity, 1.0);

    main_motor = CreateThruster(main_motor_pos, _V(0, 0, 1), main_motor_thrust, main_tank, main_motor_isp,
                                frame::thruster_isp_ref, frame::thruster_p_ref);
    // Creates twelve thrusters, one for each entry of attitude_thrusters, placed from the shared
    // layout by index from 0.
    for (int i = 0; i < 12; ++i) {
        const auto& place = frame::attitude_thruster_places[i];
        attitude_thrusters[i] = CreateThruster(place.pos, place.dir, attitude_thrust, attitude_tank, attitude_isp,
                                               frame::thruster_isp_ref, frame::thruster_p_ref);
    }

    CreateThrusterGroup(&main_motor, 1, THGROUP_MAIN);
    for (const auto& group : frame::attitude_groups) {
        // Layout members are numbered from 1, hence the minus one; each group takes exactly its
        // first two members.
        group_members[0] = attitude_thrusters[group.members[0] - 1];
        group_members[1] = attitude_thrusters[group.members[1] - 1];
        CreateThrusterGroup(group_members, 2, group.type);
    }

    AddExhaust(main_motor, 4.0, 0.75, oapiRegisterExhaustTexture("Exhaust2"));
}

// What the spacecraft is: size, masses, inertia, drag, mesh, its one tank, the
// main engine, four canted attitude thrusters with their groups and flames,
// and the surface-plume thruster with its particle stream.
#include <array>

#include "module.h"
#include "spacecraft_constants.h"
#include "tavri.h"
#include "units.h"

VESSEL_MODULE(tavri)

namespace {

constexpr double craft_size = 2.0;                                         // m
constexpr double craft_empty_mass = 248.2;                                 // kg
constexpr VECTOR3 craft_pmi{2.0, 2.0, 1.0};                                // m^2
constexpr VECTOR3 craft_cross_sections{2.0, 2.0, 0.5};                     // m^2
constexpr VECTOR3 craft_rot_drag{2.0, 2.0, 1.0};
constexpr VECTOR3 touchdown_points[3] = {{0, -1, 5}, {-2, -1, -5}, {2, -1, -5}};  // m
constexpr VECTOR3 camera_offset{0, 2, -4};                                 // m

constexpr double tank_capacity = 134.8;  // kg

constexpr VECTOR3 main_engine_pos{0, 0, -1.35};  // m
constexpr VECTOR3 forward{0, 0, 1};
constexpr double main_engine_thrust = 455.0;     // N
constexpr double attitude_thrust = 22.0;         // N

// Attitude thrusters 1 to 4 at the corners of the rear face, thrusting forward
// at 45 degrees and canted towards the axis.
struct AttitudeThrusterPlace {
    VECTOR3 pos;  // m
    VECTOR3 dir;
};
constexpr std::array<AttitudeThrusterPlace, 4> attitude_places{{
    {{0.208, 0.603, -1.0}, {-0.7071, 0, 0.7071}},
    {{-0.208, 0.603, -1.0}, {0.7071, 0, 0.7071}},
    {{0.208, -0.603, -1.0}, {-0.7071, 0, 0.7071}},
    {{-0.208, -0.603, -1.0}, {0.7071, 0, 0.7071}},
}};

// The attitude groups in creation order, members as attitude thruster numbers from 1.
struct AttitudeGroup {
    THGROUP_TYPE type;
    int count;
    std::array<int, 4> members;
};
constexpr std::array<AttitudeGroup, 7> attitude_groups{{
    {THGROUP_ATT_PITCHUP, 2, {3, 4}},
    {THGROUP_ATT_PITCHDOWN, 2, {1, 2}},
    {THGROUP_ATT_YAWRIGHT, 2, {1, 3}},
    {THGROUP_ATT_YAWLEFT, 2, {2, 4}},
    {THGROUP_ATT_BANKRIGHT, 2, {2, 3}},
    {THGROUP_ATT_BANKLEFT, 2, {1, 4}},
    {THGROUP_ATT_FORWARD, 4, {1, 2, 3, 4}},
}};

constexpr double main_flame_length = 2.0;      // scale
constexpr double main_flame_width = 0.3;       // scale
constexpr double attitude_flame_length = 1.0;  // scale
constexpr double attitude_flame_width = 0.1;   // scale

// The surface plume: a thruster too weak to push, there to carry the particle cloud.
constexpr VECTOR3 plume_pos{0, 0, 0};    // m
constexpr double plume_thrust = 0.002;   // N
constexpr double plume_isp = 0.001;      // m/s

}  // namespace

void tavri::clbkSetClassCaps(FILEHANDLE) {
    kill_rotation = kill_rotation_off;
    contact_state = free_flight;

    SetSize(craft_size);
    SetEmptyMass(craft_empty_mass);
    SetPMI(craft_pmi);
    SetCrossSections(craft_cross_sections);
    SetCW(0.5, 0.5, 0.1, 0.3);
    SetRotDrag(craft_rot_drag);
    SetTouchdownPoints(touchdown_points[0], touchdown_points[1], touchdown_points[2]);
    SetCameraOffset(camera_offset);

    SetMeshVisibilityMode(AddMesh("tavri/tavri"), MESHVIS_ALWAYS);

    propellant = CreatePropellantResource(tank_capacity, tank_capacity, 1.0);

    main_engine = CreateThruster(main_engine_pos, forward, main_engine_thrust, propellant, engine_isp,
                                 frame::thruster_isp_ref, frame::thruster_p_ref);
    for (std::size_t i = 0; i < attitude_places.size(); ++i)
        attitude_thrusters[i] = CreateThruster(attitude_places[i].pos, attitude_places[i].dir, attitude_thrust,
                                               propellant, engine_isp, frame::thruster_isp_ref, frame::thruster_p_ref);

    for (const auto& group : attitude_groups) {
        for (int k = 0; k < group.count; ++k)
            group_members[k] = attitude_thrusters[group.members[static_cast<std::size_t>(k)] - 1];
        CreateThrusterGroup(group_members, group.count, group.type);
    }
    CreateThrusterGroup(&main_engine, 1, THGROUP_MAIN);

    SURFHANDLE main_flame = oapiRegisterExhaustTexture("Exhaust2");
    SURFHANDLE attitude_flame = oapiRegisterExhaustTexture("exhaust_atrcs");
    AddExhaust(main_engine, main_flame_length, main_flame_width, main_flame);
    for (THRUSTER_HANDLE th : attitude_thrusters) AddExhaust(th, attitude_flame_length, attitude_flame_width, attitude_flame);

    surface_plume = CreateThruster(plume_pos, forward, plume_thrust, propellant, plume_isp, frame::thruster_isp_ref,
                                   frame::thruster_p_ref);
    PARTICLESTREAMSPEC cloud{
        0,                             // flags
        75.0,                          // particle size at creation (m)
        15.0,                          // particles per second
        -200.0,                        // emission velocity (m/s)
        1.5,                           // emission velocity spread
        20.0,                          // particle lifetime (s)
        120.0,                         // growth rate (m/s)
        1.0,                           // slow-down in atmosphere
        PARTICLESTREAMSPEC::EMISSIVE,  // lighting
        PARTICLESTREAMSPEC::LVL_SQRT,  // thrust level to opacity
        0.0,                           // level range
        1.0,
        PARTICLESTREAMSPEC::ATM_FLAT,  // atmospheric density to opacity
        1.0,                           // density range
        1.0,
        nullptr,                       // the host's default particle texture
    };
    AddExhaustStream(surface_plume, plume_pos, &cloud);
}

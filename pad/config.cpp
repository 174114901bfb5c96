// What the pad is: mass, inertia, drag, touchdown points, mesh, the
// attachment point "MT", the smoke tank, generators and their particle
// streams, the floodlights and the tower and service-structure animations.
#include <memory>

#include "corvel_pad.h"
#include "module.h"
#include "units.h"

VESSEL_MODULE(corvel_pad)

namespace {

constexpr double pad_size = 30.0;                       // m
constexpr double pad_empty_mass = 1000000.0;            // kg
constexpr VECTOR3 pad_pmi{10, 10, 10};                  // m^2
constexpr VECTOR3 pad_cross_sections{2000, 2000, 2000};  // m^2
constexpr VECTOR3 pad_rot_drag{1, 1, 1};
constexpr VECTOR3 touchdown[3] = {{0, -100, -0.05}, {-100, 100, -0.05}, {100, 100, -0.05}};  // m
constexpr VECTOR3 camera_offset{0, 2, -4};                                                  // m

// The launch vehicle's point: the pad is the parent side.
constexpr VECTOR3 attachment_pos{0, 0, 11.2};  // m
constexpr VECTOR3 attachment_dir{0, 0, 1};
constexpr VECTOR3 attachment_rot{1, 0, 0};

constexpr double smoke_tank_capacity = 1.0;     // kg
constexpr double smoke_exhaust_velocity = 1e6;  // m/s; with no thrust the tank never drains
constexpr VECTOR3 smoke_pos{0, 0, 5};           // m, both generators
constexpr VECTOR3 smoke_dir[2] = {{0, -1, 0}, {0, -0.7071, -0.7071}};

struct Floodlight {
    VECTOR3 pos;  // m
    VECTOR3 dir;
};
// On opposite diagonals, 10 m up, pointing inwards and upwards.
constexpr Floodlight floodlight_places[2] = {
    {{30, 30, 10}, {-0.5773, -0.5773, 0.5773}},
    {{-30, -30, 10}, {0.5773, 0.5773, 0.5773}},
};
constexpr double floodlight_range = 350.0;  // m
constexpr double floodlight_att0 = 0.001;   // constant attenuation
constexpr double floodlight_att1 = 0.0;     // linear attenuation
constexpr double floodlight_att2 = 0.001;   // quadratic attenuation
constexpr double floodlight_umbra = 60.0;   // degrees
constexpr double floodlight_penumbra = 90.0;  // degrees
constexpr COLOUR4 floodlight_colour{1.0f, 1.0f, 0.9f, 0.0f};  // diffuse and specular
constexpr COLOUR4 floodlight_ambient{0.5f, 0.5f, 0.45f, 0.0f};

// Mesh 0 is the pad; the animations move its groups.
constexpr UINT pad_mesh = 0;

// The tower and service-structure transforms: module-wide, since the host keeps
// pointers to them, built for the first pad and shared by every later one, and
// freed when the module is unloaded, after its last vessel.
UINT tower_groups[2] = {3, 4};
UINT mss_groups[4] = {5, 6, 7, 8};
std::unique_ptr<MGROUP_ROTATE> tower_rotation;
std::unique_ptr<MGROUP_ROTATE> mss_rotation;

constexpr VECTOR3 tower_axis_point{0, 1.754, 10.73};  // m
constexpr VECTOR3 tower_axis{-1, 0, 0};               // horizontal
constexpr double tower_angle = 45.0;                  // degrees
constexpr VECTOR3 mss_axis_point{-20.163, 0, 0};      // m
constexpr VECTOR3 mss_axis{0, 0, 1};                  // vertical
constexpr double mss_angle = 150.0;                   // degrees

}  // namespace

void corvel_pad::define_pad_animations() {
    tower_animation = CreateAnimation(0.0);
    if (!tower_rotation)
        tower_rotation = std::make_unique<MGROUP_ROTATE>(pad_mesh, tower_groups, 2, tower_axis_point, tower_axis,
                                                         static_cast<float>(tower_angle * frame::degree));
    AddAnimationComponent(tower_animation, 0.0, 1.0, tower_rotation.get());

    mss_animation = CreateAnimation(0.0);
    if (!mss_rotation)
        mss_rotation = std::make_unique<MGROUP_ROTATE>(pad_mesh, mss_groups, 4, mss_axis_point, mss_axis,
                                                       static_cast<float>(mss_angle * frame::degree));
    AddAnimationComponent(mss_animation, 0.0, 1.0, mss_rotation.get());
}

void corvel_pad::clbkSetClassCaps(FILEHANDLE) {
    tower_position = 0.0;
    mss_position = 0.0;
    tower_state = home;
    launch_time = 0.0;
    mss_state = home;
    launched = 0;

    define_pad_animations();

    SetSize(pad_size);
    SetEmptyMass(pad_empty_mass);
    SetPMI(pad_pmi);
    SetCrossSections(pad_cross_sections);
    SetCW(1.0, 1.0, 1.0, 1.0);
    SetRotDrag(pad_rot_drag);
    SetTouchdownPoints(touchdown[0], touchdown[1], touchdown[2]);
    SetCameraOffset(camera_offset);

    SetMeshVisibilityMode(AddMesh("tavri/corvel_pad"), MESHVIS_ALWAYS);

    attachment = CreateAttachment(false, attachment_pos, attachment_dir, attachment_rot, "MT", false);

    smoke_tank = CreatePropellantResource(smoke_tank_capacity, smoke_tank_capacity, 1.0);
    for (int i = 0; i < 2; ++i)
        smoke_thrusters[i] = CreateThruster(smoke_pos, smoke_dir[i], 0.0, smoke_tank, smoke_exhaust_velocity,
                                            frame::thruster_isp_ref, frame::thruster_p_ref);

    PARTICLESTREAMSPEC smoke{};
    smoke.flags = 0;
    smoke.srcsize = 8.0;       // m
    smoke.srcrate = 20.0;      // per second
    smoke.v0 = 40.0;           // m/s
    smoke.srcspread = 3.0;
    smoke.lifetime = 3.0;      // s
    smoke.growthrate = 10.0;   // m/s
    smoke.atmslowdown = 3.0;
    smoke.ltype = PARTICLESTREAMSPEC::DIFFUSE;
    smoke.levelmap = PARTICLESTREAMSPEC::LVL_PSQRT;
    smoke.lmin = 0.0;
    smoke.lmax = 1.0;
    smoke.atmsmap = PARTICLESTREAMSPEC::ATM_PLOG;
    smoke.amin = 0.0001;
    smoke.amax = 1.0;
    smoke.tex = oapiRegisterParticleTexture("Contrail1");
    AddExhaustStream(smoke_thrusters[0], &smoke);
    AddExhaustStream(smoke_thrusters[1], &smoke);

    for (int i = 0; i < 2; ++i) {
        floodlights[i] = AddSpotLight(floodlight_places[i].pos, floodlight_places[i].dir, floodlight_range,
                                      floodlight_att0, floodlight_att1, floodlight_att2,
                                      frame::degree * floodlight_umbra, frame::degree * floodlight_penumbra,
                                      floodlight_colour, floodlight_colour, floodlight_ambient);
        floodlights[i]->Activate(false);
    }
}

// The host's record of one vessel: everything the vessel defined with the host
// and its flight state. Tests and the runner read it through World; modules
// only see it through VESSEL.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orbiter_api.h"
#include "physics/vecmath.h"
#include "world/object.h"
#include "world/part_list.h"
#include "world/vector3.h"

namespace host {

class Module;
struct Vessel;

// The attitudes the host can hold a vessel in with its own attitude groups.
enum class NavMode { none, killrot, prograde, retrograde, normal, antinormal, radial, antiradial, level };

struct LaunchProgram;

// What the host's piloting does with a vessel: the keypad's groups, its navigation mode,
// and a passive launcher's guidance with its progress.
struct PilotState {
    bool keypad_linear = false;       // the keypad fires the translation groups, not the rotation ones
    std::uint32_t keypad_groups = 0;  // bit per THGROUP type the held keypad keys fire now
    double keypad_level = 1.0;        // the level they fire at
    NavMode navmode = NavMode::none;
    Vec3 last_target = Vec3::Zero();  // the mode's direction at the last step, global frame (unit)
    double last_target_dt = 0.0;      // the step that direction was found for (s); 0: none yet
    std::shared_ptr<const LaunchProgram> program;  // a passive launcher's guidance, or none
    bool rows_given = false;          // the program's rows came from the scenario, not the class
    bool cutoff_given = false;        // and so did its cutoff speed
    double ignition = -1.0;           // simulation time the launcher's engines first fired (s); < 0: not yet
    std::size_t stage = 0;            // the program's stage now burning
    double cutoff = -1.0;             // simulation time of the engines' cutoff (s); < 0: not yet
    bool cutting = false;             // the last step burnt the share that reaches the cutoff speed
    bool released = false;            // the payload has gone
    bool turn_given = false;          // the gravity turn's times came from the scenario
    bool following = false;           // in the gravity turn, the launcher points along its path
    // The ascent's loads until cutoff: the largest dynamic pressure and the largest dynamic
    // pressure times angle of attack, each with when it was (s) and the state then.
    struct Peak {
        double value = 0.0;
        double t = 0.0;
        double q = 0.0;         // Pa
        double alpha = 0.0;     // rad, between +z and the path through the air
        double altitude = 0.0;  // m
        double airspeed = 0.0;  // m/s
    };
    Peak max_q, max_q_alpha;
};

// The largest empty mass the host takes (kg), above a star's: beyond it a step's mass
// products would overflow.
constexpr double max_mass = 1e30;

struct Mesh {
    std::string name;
    std::optional<Vec3> offset;
    WORD visibility = MESHVIS_EXTERNAL;
    bool deleted = false;
};

struct Tank {
    Vessel* owner = nullptr;
    double max_mass = 0.0;
    double mass = 0.0;
    double efficiency = 1.0;
};

struct Thruster {
    Vessel* owner = nullptr;
    Vec3 pos = Vec3::Zero();
    Vec3 dir = Vec3::UnitZ();
    double max_thrust = 0.0;
    Tank* tank = nullptr;
    double isp = 0.0;
    double isp_ref = 0.0;
    double p_ref = 101.4e3;

    double level() const { return level_; }
    // Sets the level (0 to 1) and keeps the owner's list of firing thrusters.
    void set_level(double level);

private:
    double level_ = 0.0;
};

struct ThrusterGroup {
    Vessel* owner = nullptr;
    THGROUP_TYPE type = THGROUP_MAIN;
    std::vector<Thruster*> thrusters;
};

struct Exhaust {
    Thruster* thruster = nullptr;
    double length = 0.0;
    double width = 0.0;
    std::string texture;  // empty: the host's default
};

struct Stream {
    Vessel* owner = nullptr;
    Thruster* thruster = nullptr;
    std::optional<Vec3> pos;  // none: emitted at the thruster
    PARTICLESTREAMSPEC spec{};
    std::string texture;      // name of spec.tex, empty for none
};

struct Attachment {
    Vessel* owner = nullptr;
    bool to_parent = false;  // true: a child-side point
    Vec3 pos = Vec3::Zero();
    Vec3 dir = Vec3::UnitZ();
    Vec3 rot = Vec3::UnitY();
    std::string id;
    bool loose = false;
    Vessel* child = nullptr;       // parent-side point: the attached child
    Attachment* partner = nullptr; // the point on the other vessel while attached
};

class Light final : public LightEmitter {
public:
    Light() = default;
    Vec3 pos = Vec3::Zero();
    Vec3 dir = Vec3::UnitZ();
    double range = 0.0;
    std::array<double, 3> attenuation{};
    double umbra = 0.0;
    double penumbra = 0.0;
    COLOUR4 diffuse{};
    COLOUR4 specular{};
    COLOUR4 ambient{};
};

// A copy of what a transform held when it was added, kept for inspection; the
// live transform is read through the pointer.
struct AnimationComponent {
    double state0 = 0.0;
    double state1 = 1.0;
    MGROUP_TRANSFORM* transform = nullptr;
    AnimationComponent* parent = nullptr;
};

struct Animation {
    double initial_state = 0.0;
    double state = 0.0;
    PartList<AnimationComponent> components;
};

struct Vessel final : Object {
    Vessel(std::string n, std::string cls) : Object(Kind::vessel, std::move(n)), class_name(std::move(cls)) {}

    // The fields a frame reads for every vessel come first and together, so that a frame
    // over many vessels reads few cache lines of each.
    VESSEL* iface = nullptr;         // the module's object, or the host's own for a passive vessel
    Module* module = nullptr;        // nullptr for a passive vessel

    // Flight state. Position and velocity relative to ref in the global
    // orientation; rot turns vessel-frame vectors into the global orientation.
    Body* ref = nullptr;
    Vec3 rpos = Vec3::Zero();
    Vec3 rvel = Vec3::Zero();
    Mat3 rot = Mat3::Identity();
    Vec3 avel = Vec3::Zero();        // vessel frame (rad/s)
    bool landed = false;
    bool delete_requested = false;
    Attachment* parent_point = nullptr;      // child-side point while attached to a parent
    std::uint64_t placed_round = 0;          // the last round of placing attached children it was placed in

    // What clbkSetClassCaps (or the class file) defined.
    double empty_mass = 0.0;
    Vec3 pmi = Vec3::Ones();
    std::array<Vec3, 3> touchdown{Vec3(0, -1, 1), Vec3(-1, -1, -1), Vec3(1, -1, -1)};
    PartList<Tank> tanks;
    PartList<Thruster> thrusters;

private:
    friend struct Thruster;
    std::vector<Thruster*> firing_;  // see firing()

public:
    PartList<ThrusterGroup> groups;
    double size = 1.0;
    Vec3 cross_sections = Vec3::Ones();
    std::array<double, 4> cw{};      // +z, -z, x, y
    Vec3 rot_drag = Vec3::Zero();
    Vec3 camera_offset = Vec3::Zero();
    PartList<Mesh> meshes;
    PartList<Exhaust> exhausts;
    PartList<Stream> streams;
    PartList<Attachment> attachments;
    PartList<Light> lights;
    PartList<Animation> animations;

    std::string class_name;
    int flight_model = 1;
    std::uint64_t serial = 0;        // creation order
    double lng = 0.0, lat = 0.0, hdg = 0.0;  // where it rests when landed (rad)

    // Poses worked out from values that seldom change, kept with the values they came from
    // and worked out again when any of them differs. A landed vessel's pose on its body: the
    // body turns under it every step, its place on the body stays.
    struct SurfacePose {
        const Body* body = nullptr;
        double lng = 0.0, lat = 0.0, hdg = 0.0;
        std::array<Vec3, 3> touchdown{};
        Vec3 up = Vec3::Zero();        // the ground's normal, vessel frame
        double height = 0.0;           // of the origin above the ground (m)
        Mat3 rot = Mat3::Identity();   // vessel frame to the body's own frame
        Vec3 pos = Vec3::Zero();       // in the body's own frame (m)
    };
    std::optional<SurfacePose> surface_pose;
    // An attached child's orientation relative to its parent, from the two points' directions.
    struct HeldPose {
        Vec3 parent_dir, parent_rot, child_dir, child_rot;
        Mat3 rot;  // child frame to parent frame
    };
    std::optional<HeldPose> held_pose;

    PilotState pilot;

    // Scenario lines the host did not understand, written back as they came.
    std::string kept_lines;  // each ended by a line feed

    // The thrusters with a level above 0, in definition order: a step burns these and
    // reads no other thruster, and most of a vessel's thrusters are idle most of the time.
    const std::vector<Thruster*>& firing() const { return firing_; }
    // Builds the list of firing thrusters anew from the levels (after copying the parts).
    void refresh_firing();

    // Inline: the dynamics step asks for it every step of every vessel.
    double propellant_mass() const {
        double m = 0.0;
        for (const auto& t : tanks) m += t.mass;
        return m;
    }
    double mass() const { return empty_mass + propellant_mass(); }
    Vessel* parent() const;
    ThrusterGroup* group(THGROUP_TYPE type);
    const ThrusterGroup* group(THGROUP_TYPE type) const;
    double group_level(THGROUP_TYPE type) const;
    void set_group_level(THGROUP_TYPE type, double level);

    // Definition order of a thruster or tank of this vessel, -1 if it is not one.
    int index_of(const Thruster* t) const { return thrusters.index_of(t); }
    int index_of(const Tank* t) const { return tanks.index_of(t); }

private:
    void note_firing(Thruster* t, bool firing);
};

}  // namespace host

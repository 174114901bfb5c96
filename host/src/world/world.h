// The simulation: bodies, vessels, time, focus, keys and the frame loop.
//
// One World is current at a time; the API functions that modules call act on
// it. The runner and the tests drive it and read its state through this
// header (the host's inspection interface).
//
// The world owns the bodies and the vessels and keeps a frame's order (world.cpp); what
// happens to them is done in the file named for it:
//   world/    vessels.cpp (lookups, focus), creation.cpp (vessels made and deleted),
//             events.cpp, status.cpp (VESSELSTATUS in and out), attachments.cpp,
//             surface.cpp (landed vessels, contacts), dynamics.cpp (the dynamics step),
//             sketchpad.cpp (the HUD), scenario.cpp and scenario_lines.cpp (scenario files)
//   piloting/ keys.cpp (key presses and the host's keys), navmodes.cpp, launcher.cpp
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "orbiter_api.h"
#include "physics/bodies.h"
#include "physics/gravity.h"
#include "world/launch_program.h"
#include "world/modules.h"
#include "world/pointer_set.h"
#include "world/sketchpad.h"
#include "world/vessel.h"

namespace host {

// Something that happened in the simulation, for the event log.
struct Event {
    double t = 0.0;
    std::string kind;             // start, created, deleted, focus, key, released, detached, hud, state, saved, end, warning, ...
    nlohmann::ordered_json data;  // the event's fields
};

using EventSink = std::function<void(const Event&)>;

// The forces the dynamics step applies beyond the reference body's point mass, all on by
// default; tests of the integrator itself switch them off.
struct ForceModels {
    bool third_bodies = true;  // the other bodies' gravity, with the reference body's fall
    bool oblateness = true;    // Earth's J2
    bool air = true;           // Earth's atmosphere: drag, rotational damping, exhaust velocity
};

// The air about a vessel.
struct AirData {
    double density = 0.0;           // kg/m^3
    double pressure = 0.0;          // Pa
    double dynamic_pressure = 0.0;  // Pa
    Vec3 flow = Vec3::Zero();       // the vessel's velocity relative to the air, global frame (m/s)
};

// A surface contact faster than this (m/s, relative to the ground) is an impact, not a landing.
constexpr double landing_speed_limit = 5.0;

// Where the host finds class files and module libraries.
struct HostPaths {
    std::filesystem::path config_dir;  // holds "tavri/dravon.cfg" for the class "tavri/dravon"
    std::filesystem::path module_dir;  // holds "dravon.so"
};

// One recorded HUD drawing.
struct HudPicture {
    std::string vessel;
    int width = 0;
    int height = 0;
    std::vector<RecordedText> rows;
};

// The state of a vessel read from its scenario block by the host's line parser.
struct LoadState {
    std::string file;       // for messages
    int first_line = 0;     // line number of the block's first line
    int line = 0;           // line being parsed
    std::optional<std::string> status_body;
    bool landed = false;
    std::optional<Vec3> rpos, rvel, arot_deg, vrot_deg;
    std::optional<double> lng_deg, lat_deg, heading_deg;
    std::vector<std::pair<int, double>> prplevel;
    std::vector<std::pair<int, double>> thlevel;
    struct Attached {
        int own_point = 0;
        int parent_point = 0;
        std::string parent;
    };
    std::optional<Attached> attached;
    // A launcher's program for this flight, in place of its class file's: its rows (degrees)
    // and its cutoff speed.
    std::vector<LaunchProgram::Point> guidance;
    std::size_t guidance_before = 0;  // GUIDANCE rows of the scenario's vessels before this one
    std::optional<double> cutoff;
    std::optional<std::pair<double, double>> gravity_turn;  // from, to (s)
    std::string kept;  // lines of the block the host does not use, each ended by a line feed
    std::string error;      // first bad host line, reported after the vessel's block was read
    int error_line = 0;
};

class World {
public:
    explicit World(HostPaths paths);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The world the API functions act on, or nullptr.
    static World* current() { return current_; }
    // Makes this world the one the API functions act on (a new world is current from its start).
    void make_current() { current_ = this; }

    const HostPaths& paths() const { return paths_; }

    // --- events
    void set_sink(EventSink sink) { sink_ = std::move(sink); }
    void emit(const std::string& kind, nlohmann::ordered_json data = nlohmann::ordered_json::object());
    // An event that happened at simulation time t within the frame now flown (s).
    void emit_at(double t, const std::string& kind, nlohmann::ordered_json data);
    // A launcher's largest dynamic pressure and q times angle of attack over its burn: the
    // "max_q" and "max_q_alpha" events, timed when each was reached.
    void report_loads(const Vessel& v);
    // A tank of v that ran dry in this step: the "depleted" event.
    void report_depleted(const Vessel& v, int tank);
    // Reports host misuse (bad handles, impossible requests) once per distinct message.
    void warn(const std::string& message);

    // --- bodies
    Body* body(std::string_view name) const;
    const std::vector<std::unique_ptr<Body>>& bodies() const { return bodies_; }

    // --- vessels
    // Creates a vessel as oapiCreateVessel does: class caps, the status, post-creation.
    // Throws HostError when the class cannot be served.
    Vessel& create_vessel(const std::string& name, const std::string& class_name, const VESSELSTATUS& status);
    // A vessel let go by parent as a lower stage lets an upper one go: the parent's state,
    // moved to pos and given vel more velocity (both in the parent's frame), full tanks and
    // its engines off. Throws HostError as create_vessel does.
    Vessel& create_released(const Vessel& parent, const std::string& name, const std::string& class_name,
                            const Vec3& pos, const Vec3& vel);
    // A passive vessel named name whose record copies source's configuration and flight
    // state (masses, tanks, thrusters and their levels, groups, ...), flown by the host's
    // base callbacks alone: the benchmarks weigh a module's callbacks against it.
    Vessel& create_passive_copy(const Vessel& source, const std::string& name);
    // All vessels in creation order.
    std::vector<Vessel*> vessels() const;
    Vessel* find(std::string_view name) const;
    // The record behind a handle, or nullptr for null, stale or foreign handles.
    Object* object(OBJHANDLE h) const {
        auto* o = reinterpret_cast<Object*>(h);
        return o != nullptr && o == last_checked_ ? o : look_up(o);
    }
    Vessel* vessel(OBJHANDLE h) const {
        Object* o = object(h);
        return (o != nullptr && o->kind == Object::Kind::vessel) ? static_cast<Vessel*>(o) : nullptr;
    }
    // Asks for deletion after the frame's callbacks; harmless when asked twice.
    void request_delete(Vessel& v, Vessel* new_focus = nullptr);
    // Deletes the vessels asked for (their ovcExit runs).
    void process_deletions();

    // --- focus
    Vessel* focus() const { return focus_; }
    // Gives the focus to v (nullptr leaves it as it is); returns the previous focus.
    Vessel* set_focus(Vessel* v);

    // --- forces
    const ForceModels& force_models() const { return force_models_; }
    void set_force_models(const ForceModels& m) { force_models_ = m; }
    // The air about v now (nothing away from Earth).
    AirData air_data(const Vessel& v) const;
    // The fields of a "landed" event for v coming into contact with body at rpos, rvel
    // (relative to body, global frame) at at_mjd: the speed relative to the ground, its
    // vertical part (negative going down) and whether it was an impact. A state from below the
    // surface (contact_radius, the distance from the centre where the vessel touches, beyond
    // rpos) counts the speed the vessel had where it crossed it.
    nlohmann::ordered_json contact_report(const Vessel& v, const Body& body, const Vec3& rpos, const Vec3& rvel,
                                          double at_mjd, double contact_radius = 0.0) const;

    // --- time
    // A frame starts at the time of the last change of step length plus the frames since then
    // times the step, so that time is not a running sum: 300 frames of 0.01 s end at 3 exactly.
    double time() const { return time_; }
    double step() const { return step_; }
    double mjd() const { return start_mjd_ + time_ / 86400.0; }
    double start_mjd() const { return start_mjd_; }
    void set_start_mjd(double mjd) { start_mjd_ = mjd; }
    std::uint64_t frame_count() const { return frames_; }

    // --- keys, delivered to the focus vessel in the next frame
    // A press and release of key with the modifier keys held.
    void press_key(DWORD key, const std::vector<DWORD>& modifiers, std::string label = {});
    // key (with modifiers) pressed now, held for seconds of simulation time, then released.
    void hold_key(DWORD key, const std::vector<DWORD>& modifiers, double seconds, std::string label = {});
    // A key pressed now (with modifiers) and held until release_key(key): a pilot's keyboard.
    void key_down(DWORD key, const std::vector<DWORD>& modifiers, std::string label = {});
    // Lets go of a key held by key_down (or hold_key) in the next frame; nothing if none is held.
    void release_key(DWORD key);

    // --- the frame: keys, pre-steps, the host's piloting, dynamics, deletions, time
    void frame(double dt);

    // --- piloting (piloting/keys.cpp, navmodes.cpp, launcher.cpp)
    // Sets v's navigation mode (NavMode::none: off), ending the one it had. A vessel that
    // lacks the attitude groups the mode needs gets a warning and no mode; false then.
    bool set_navmode(Vessel& v, NavMode mode);
    // The factor the runner multiplies its base step by for the next frame (1 to 10^4 by
    // the keys; a script may ask for any factor above 0 up to 10^4).
    double time_acceleration() const { return time_acceleration_; }
    // Sets the time acceleration, reported by a "warp" event when it changes.
    void set_time_acceleration(double factor);
    static constexpr double max_time_acceleration = 1e4;
    // Starts a passive launcher's guidance (its class file gave a program).
    void start_guidance(Vessel& v) { note_steered(v); }

    // --- HUD of the focus vessel (nullopt without a focus vessel)
    std::optional<HudPicture> draw_hud(int width, int height);

    // --- scenarios
    // Loads a scenario file into this (empty) world; throws HostError naming file and line.
    void load_scenario(const std::filesystem::path& path);
    void load_scenario_text(const std::string& text, const std::string& file_name);
    // The scenario text of the current state; throws HostError when the reader would refuse it
    // for its size.
    std::string save_scenario_text() const;
    // Writes the scenario to path, replacing it only once it is complete (nothing, with a
    // HostError naming path, when it would be too large to read again).
    void save_scenario(const std::filesystem::path& path) const;
    const std::string& description() const { return description_; }

    // --- used by the API implementation
    LoadState* active_load_state(void* status) const;
    void apply_status(Vessel& v, const VESSELSTATUS& vs);
    void fill_status(const Vessel& v, VESSELSTATUS& vs) const;
    void set_landed(Vessel& v, Body& body, double lng, double lat, double hdg);
    // Puts a landed vessel on its body's surface at its longitude, latitude and heading at mjd.
    void place_landed(Vessel& v, double at_mjd) const;
    // A landed vessel's pose on its reference body, worked out again when it moved.
    static const Vessel::SurfacePose& surface_pose(Vessel& v);
    // Longitude, latitude (rad) and distance from the centre (m) of v over its reference body,
    // with the body turned as it is at at_mjd (the vessel's state is that of at_mjd).
    void equatorial(const Vessel& v, double& lng, double& lat, double& radius, double at_mjd) const;
    void equatorial(const Vessel& v, double& lng, double& lat, double& radius) const {
        equatorial(v, lng, lat, radius, mjd());
    }
    // Heading of v over its reference body (rad, clockwise from north, 0..2 pi), as equatorial.
    double heading(const Vessel& v, double at_mjd) const;
    double heading(const Vessel& v) const { return heading(v, mjd()); }
    // Height of the vessel's origin above its touchdown plane (m) and the plane's normal.
    static Vec3 ground_normal(const Vessel& v, double* origin_height = nullptr);
    // The body whose surface is nearest to the vessel's reference body position.
    Body* surface_ref(const Vessel& v) const;
    Vec3 global_pos(const Object& o) const {
        if (o.kind == Object::Kind::body) return static_cast<const Body&>(o).position(mjd());
        const auto& v = static_cast<const Vessel&>(o);
        return (v.ref != nullptr ? v.ref->position(mjd()) : Vec3(Vec3::Zero())) + v.rpos;
    }
    Vec3 global_vel(const Object& o) const;
    void attach(Vessel& parent, Attachment& parent_point, Vessel& child, Attachment& child_point);
    // Whether v is carrier or rides, through any chain of attachments, on carrier.
    bool rides_on(const Vessel& v, const Vessel& carrier) const;
    void detach(Attachment& parent_point, double vel);
    // Puts an attached child where its parent's point holds it.
    void place_child(Vessel& child) const;
private:
    // A key event asked for and not yet delivered: a press and release, or the start of a hold.
    struct KeyRequest {
        DWORD key;
        std::vector<DWORD> modifiers;
        std::string label;
        std::optional<double> hold_seconds;  // none: pressed and released in the same frame
    };
    // A key being held, with the modifiers held along with it.
    struct KeyHold {
        DWORD key;
        std::vector<DWORD> modifiers;
        std::string label;
        double release_at;  // simulation time
    };
    using KeyState = std::array<char, 256>;

    // Throws unless name can be a new vessel's: one word that reads back from a scenario, not yet taken.
    void check_new_name(const std::string& name) const;
    Vessel& make_vessel(const std::string& name, const std::string& class_name);
    void destroy(Vessel& v);
    void deliver_keys();
    int send_buffered_key(DWORD key, bool down, const KeyState& state, const std::string& label,
                          std::optional<double> hold_seconds = std::nullopt);
    // The keyboard as the vessel sees it: every key held now, with the given keys down as well.
    KeyState held_keys(const std::vector<DWORD>& also, std::optional<DWORD> key) const;
    void integrate(double dt);  // the dynamics step
    // The time at the end of a frame of dt starting now.
    double time_after_frame(double dt) const {
        return dt == step_ ? run_time_ + static_cast<double>(frames_ + 1 - run_frame_) * dt : time_ + dt;
    }
    static constexpr std::size_t max_bodies = 4;
    // The step's gravity about each body at its start, middle and end.
    std::array<std::array<gravity::Field, 3>, max_bodies> gravity_fields_;
    // The host's handling of a key press the focus vessel left to it; true when it is one of its keys.
    bool pilot_key(DWORD key, const KeyState& state);
    // The keypad's groups from the keys held now (nullptr: none, or the vessel took them).
    void pilot_held_keys(const KeyState* state);
    // Navigation modes, held keypad groups and launchers' guidance, before the dynamics step.
    void steer(double dt);
    void note_steered(Vessel& v);
    // One step of a passive launcher's program: staging, steering, cutoff, payload release.
    void guide(Vessel& v, double dt);
    void apply_load_state(Vessel& v, const LoadState& ls);

    HostPaths paths_;
    EventSink sink_;
    std::set<std::string> warned_;
    Ephemeris ephemeris_;  // before the bodies, which move by it
    std::vector<std::unique_ptr<Body>> bodies_;
    std::vector<std::unique_ptr<Vessel>> vessels_;
    PointerSet<const Object*> live_;
    // The object found by the last handle check: a module's calls in a row name the same
    // vessel, and the check then costs one comparison. Cleared when an object goes.
    mutable Object* last_checked_ = nullptr;
    Object* look_up(Object* o) const;
    static World* current_;
    // The vessels by name, for the lookups by name of loading, creation and the API.
    std::unordered_map<std::string_view, Vessel*> by_name_;
    void note_vessel(Vessel& v) {
        live_.insert(&v);
        by_name_.emplace(v.name, &v);
    }
    void forget_object(const Object* o) {
        live_.erase(o);
        if (last_checked_ == o) last_checked_ = nullptr;
        if (o->kind != Object::Kind::vessel) return;
        if (auto it = by_name_.find(o->name); it != by_name_.end() && it->second == o) by_name_.erase(it);
    }
    std::vector<Vessel*> steered_;   // vessels with a navigation mode or a launch program
    Vessel* keyed_ = nullptr;         // the vessel whose keypad groups fire now
    double time_acceleration_ = 1.0;
    std::vector<Vessel*> deletions_;
    std::vector<Vessel*> stepping_;  // the frame's pre-step list, kept to spare an allocation a frame
    std::uint64_t next_serial_ = 0;
    std::uint64_t destroyed_ = 0;  // vessels destroyed so far
    Vessel* focus_ = nullptr;
    double time_ = 0.0;
    double step_ = 0.0;
    double run_time_ = 0.0;        // the time at which the step took its present length
    std::uint64_t run_frame_ = 0;  // the frame count then
    ForceModels force_models_;
    std::uint64_t placing_round_ = 0;  // the frames' count of placing attached children
    std::vector<Vessel*> chain_;       // a chain of attached vessels being placed, kept to spare allocations
    double start_mjd_ = 60000.5;
    std::uint64_t frames_ = 0;
    std::vector<KeyRequest> key_requests_;  // in the order they came
    std::vector<KeyHold> holds_;
    std::string description_;
    std::string system_ = "Sol";
    // What a loaded scenario held that this host does not use, written back on save: the
    // environment's other lines (trimmed) and whole blocks (BEGIN_CAMERA ... END_CAMERA and
    // the like, their lines as they were), in the order read.
    std::string kept_environment_;  // each line ended by a line feed
    std::vector<std::string> kept_blocks_;
    std::vector<std::unique_ptr<LoadState>> load_states_;
};

}  // namespace host

// The simulations the benchmarks fly: one vessel of each class in a state in
// which its module works every frame, the same vessel as a passive copy, many
// kick stages at once, and the five-vessel mix of a flight.
//
// Every simulation is held in a steady state: every refresh_every frames the
// vessels get back the tank contents and flight state they had after the first
// frame, so that a run of any length measures the same work (a solid motor does
// not burn out, a spin motor keeps firing, a stage does not fly off).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "world/world.h"

namespace bench {

// The vessel classes served by a module, with the state each is flown in.
enum class VesselClass { pad, stage4, kickstage, spacecraft };
inline constexpr VesselClass all_classes[] = {VesselClass::pad, VesselClass::stage4, VesselClass::kickstage,
                                              VesselClass::spacecraft};
const char* class_label(VesselClass c);

constexpr double frame_step = 0.01;      // s, the runner's default step
constexpr unsigned refresh_every = 64;   // frames

host::HostPaths project_paths();
std::string scenario_dir();

// A world, the vessels it flies and their state after the first frame.
class Flight {
public:
    // Loads the scenario text and flies its first frame.
    explicit Flight(const std::string& scenario_text);
    Flight(const Flight&) = delete;
    Flight& operator=(const Flight&) = delete;

    host::World& world() { return *world_; }
    std::size_t vessel_count() const { return world_->vessels().size(); }
    // Replaces the vessel named name by a passive copy of its record (same parts,
    // levels and state); the module's vessel is deleted before the next frame.
    void make_passive(const std::string& name);
    // One frame; every refresh_every frames the steady state is restored first.
    void frame() {
        if (++frames_ % refresh_every == 0) refresh();
        world_->frame(frame_step);
    }

private:
    struct Snapshot {
        host::Vessel* vessel;
        std::vector<double> tank_mass;
        host::Vec3 rpos, rvel, avel;
        host::Mat3 rot;
    };
    void take_snapshot();
    void refresh();

    std::unique_ptr<host::World> world_;
    std::vector<Snapshot> snapshot_;
    unsigned frames_ = 0;
};

// One vessel of the class, in its working state.
std::string single_vessel_scenario(VesselClass c);
// The name of that vessel.
std::string single_vessel_name(VesselClass c);
// n kick stages spread along a 400 km orbit, spin motors firing.
std::string kick_stage_swarm_scenario(std::size_t n);
// Five vessels: the pad holding the launch vehicle, the fourth stage burning,
// the kick stage spinning up and the spacecraft damping its rotation.
std::string five_vessel_scenario();

// Peak resident memory of this process (VmHWM) and the current one (VmRSS), in kB.
long peak_memory_kb();
long resident_memory_kb();

}  // namespace bench

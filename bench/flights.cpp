/*
 * Builds the scenario texts the benchmarks load and the Flight wrapper that keeps a world
 * repeatable. Every scenario is the shared head, one block per vessel and the shared tail, and
 * every orbiting block puts its vessel on the same circular orbit at a chosen angle, so the swarm
 * and the five-vessel mix differ only in angles and classes. A Flight loads a text, flies one
 * frame and records each vessel's tanks and motion; refresh writes that record back, and
 * make_passive records again after swapping a vessel for its copy. The memory readers scan Linux's
 * /proc/self/status.
 */
#include "flights.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string_view>

namespace bench {

namespace {

constexpr double orbit_radius = 6778000.0;  // m, 400 km above Earth's mean radius
constexpr double orbit_speed = 7668.633;    // m/s, circular at that radius

const char* const scenario_head = R"(BEGIN_ENVIRONMENT
  System Sol
  Date MJD 60000.5
END_ENVIRONMENT

BEGIN_SHIPS
)";
const char* const scenario_tail = "END_SHIPS\n";

// A free vessel's host lines at angle (rad) along the orbit.
std::string orbiting(double angle, const char* vrot = "0 0 0") {
    char text[256];
    // The position is (r cos a, r sin a, 0) and the velocity (-v sin a, v cos a, 0), perpendicular
    // to it, so the vessel circles counterclockwise in the plane: angle 0 gives RPOS 6778000.00
    // 0.00 0.00 and RVEL 0.000 7668.633 0.000.
    std::snprintf(text, sizeof text,
                  "  STATUS Orbiting Earth\n  RPOS %.2f %.2f 0.00\n  RVEL %.3f %.3f 0.000\n  AROT 0 0 0\n  VROT %s\n",
                  orbit_radius * std::cos(angle), orbit_radius * std::sin(angle), -orbit_speed * std::sin(angle),
                  orbit_speed * std::cos(angle), vrot);
    return text;
}

// The pad at rest with its structures home and no launch begun.
std::string pad_block() {
    return "Pad:tavri/corvel_pad\n  STATUS Landed Earth\n  POS 12.5 36.0\n  HEADING 0.0\n"
           "  ANMT 0 0.0000 0 0.0000\n  LTEM 0 0.00\nEND\n";
}

// The fourth stage with its solid motor lit and held by the module.
std::string stage4_block(double angle) {
    return "Stage4:tavri/corvel_stg4\n" + orbiting(angle) + "  THLEVEL 0:1.0\n  STTS 0 1\nEND\n";
}

// A kick stage with its spin motors firing.
std::string kick_stage_block(const std::string& name, double angle) {
    return name + ":tavri/dravon\n" + orbiting(angle) + "  YOYO 0 0 0.0000\n  SPIN 0 1 0.0000\nEND\n";
}

// The spacecraft turning on three axes with kill-rotation damping it.
std::string spacecraft_block(double angle) {
    // A nonzero VROT gives the kill-rotation damping something to work on every frame.
    return "TAVRI:tavri/tavri\n" + orbiting(angle, "5.0 -4.0 3.0") + "  KROT 1 0\nEND\n";
}

}  // namespace

const char* class_label(VesselClass c) {
    switch (c) {
    case VesselClass::pad: return "pad";
    case VesselClass::stage4: return "stage4";
    case VesselClass::kickstage: return "kickstage";
    case VesselClass::spacecraft: return "spacecraft";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

host::HostPaths project_paths() { return {TAVRI_CONFIG_DIR, TAVRI_MODULE_DIR}; }
std::string scenario_dir() { return TAVRI_SCENARIO_DIR; }

Flight::Flight(const std::string& scenario_text) : world_(std::make_unique<host::World>(project_paths())) {
    world_->load_scenario_text(scenario_text, "bench.scn");
    // The first frame lets every module set its thruster levels.
    world_->frame(frame_step);
    // The record is taken after the first frame, so refresh brings back the state the modules have
    // set up, not the scenario's raw one.
    take_snapshot();
}

void Flight::make_passive(const std::string& name) {
    host::Vessel* source = world_->find(name);
    // Throws before touching the world, so an unknown name leaves the flight as it was.
    if (source == nullptr) throw std::runtime_error("no vessel " + name + " to copy");
    world_->create_passive_copy(*source, name + "-passive");
    world_->request_delete(*source);
    // Deleting now rather than at the next frame keeps the new record from holding a pointer to
    // the vessel about to go.
    world_->process_deletions();
    take_snapshot();
}

void Flight::take_snapshot() {
    // The record holds raw vessel pointers, valid only while the world keeps those vessels; any
    // change to the vessel list needs a fresh record.
    snapshot_.clear();
    for (host::Vessel* v : world_->vessels()) {
        Snapshot s{v, {}, v->rpos, v->rvel, v->avel, v->rot};
        for (const auto& t : v->tanks) s.tank_mass.push_back(t.mass);
        snapshot_.push_back(std::move(s));
    }
}

void Flight::refresh() {
    for (auto& s : snapshot_) {
        host::Vessel& v = *s.vessel;
        // Tanks are restored for every vessel, landed or attached ones too, before the skip below.
        for (std::size_t i = 0; i < s.tank_mass.size(); ++i) v.tanks[i].mass = s.tank_mass[i];
        if (v.landed || v.parent_point != nullptr) continue;  // placed by the host every frame
        v.rpos = s.rpos;
        v.rvel = s.rvel;
        v.avel = s.avel;
        v.rot = s.rot;
    }
}

std::string single_vessel_scenario(VesselClass c) {
    std::string ships;
    switch (c) {
    case VesselClass::pad: ships = pad_block(); break;
    case VesselClass::stage4: ships = stage4_block(0.0); break;
    case VesselClass::kickstage: ships = kick_stage_block("Dravon", 0.0); break;
    case VesselClass::spacecraft: ships = spacecraft_block(0.0); break;
    }
    return scenario_head + ships + scenario_tail;
}

std::string single_vessel_name(VesselClass c) {
    switch (c) {
    case VesselClass::pad: return "Pad";
    case VesselClass::stage4: return "Stage4";
    case VesselClass::kickstage: return "Dravon";
    case VesselClass::spacecraft: return "TAVRI";
    }
    return {};
}

std::string kick_stage_swarm_scenario(std::size_t n) {
    std::string text = scenario_head;
    for (std::size_t i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "K%05zu", i);
        // The angles 2*pi*i/n spread the stages evenly round the orbit: n = 4 puts them at 0,
        // pi/2, pi and 3*pi/2.
        text += kick_stage_block(name, 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    }
    return text + scenario_tail;
}

std::string five_vessel_scenario() {
    // The launch vehicle has no position of its own; it rides on the pad. The three orbiting
    // vessels sit at 0, 0.5 and 1.0 rad, about 3,400 km apart along the orbit.
    return scenario_head + pad_block() +
           "Vehicle:tavri/corvel_lv\n  STATUS Orbiting Earth\n  ATTACHED 0:0,Pad\nEND\n" + stage4_block(0.0) +
           kick_stage_block("Dravon", 0.5) + spacecraft_block(1.0) + scenario_tail;
}

namespace {

long status_field_kb(std::string_view field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
    return -1;
}

}  // namespace

long peak_memory_kb() { return status_field_kb("VmHWM:"); }
long resident_memory_kb() { return status_field_kb("VmRSS:"); }

}  // namespace bench

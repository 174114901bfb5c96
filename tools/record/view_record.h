// The flight as the browser view replays it: every vessel's path and the Moon's, the Moon's
// turn, the flight's moments, the focus vessel's HUD rows as its module drew them, all in one
// JSON file of the record ("NN-phase-view.json"). The format:
//
//   {
//     "format": "tavri-view 1",
//     "epoch": "2023-02-25T15:03:56.000Z",  UTC of t = 0 (ISO 8601); "epoch_mjd" the same as MJD
//     "end": 226406.18,                     s, the phase's last time
//     "frame": "ICRF",                      axes of every position; origin Earth's centre
//     "earth": {"radius": 6371000},         m
//     "moon": {"radius": 1737400,
//              "track": [t, x, y, z, vx, vy, vz, ...],       s, m, m/s
//              "turn": [t, qx, qy, qz, qw, ...]},            the Moon's own axes (x to longitude 0,
//                                                              z to its north pole) in the ICRF's
//     "target": {"body": "Moon", "latitude": 18, "longitude": -57},   degrees; absent if none
//     "vessels": [{"name": "TAVRI", "class": "tavri/tavri", "from": 6393.88, "to": 226406.18,
//                  "track": [t, x, y, z, vx, vy, vz, ...]}, ...],
//     "focus": [[t, "Pad"], [0.5, "Launcher"], ...],         the focus vessel from each time on
//     "moments": [{"t": 1, "kind": "lift_off", "vessel": "Launcher", "label": "lift-off"}, ...],
//     "hud": [{"t": 0.01, "vessel": "Pad", "rows": ["Move MSS = M"]}, ...]   at each change
//   }
//
// A track is the vessel's states at the times where a cubic through the neighbouring states
// and their velocities (Hermite) would stray from the flown path by more than
// `track_tolerance`: thinned where nothing changes, dense through burns, staging and contact.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "record/milestones.h"
#include "runner/flight.h"

namespace runner {

// A place on a body's surface, degrees.
struct SurfacePlace {
    std::string body;
    double latitude = 0.0;
    double longitude = 0.0;
};

// One vessel's (or the Moon's) states at chosen times, ICRF about Earth's centre.
struct TrackState {
    double t = 0.0;  // s
    host::Vec3 pos = host::Vec3::Zero();  // m
    host::Vec3 vel = host::Vec3::Zero();  // m/s
};

// Keeps the states that a cubic Hermite curve through each pair of neighbours needs to follow
// the path within tolerance(pos) of every state given to it.
class ThinnedTrack {
public:
    static constexpr double max_gap = 3600.0;  // s between kept states, whatever the fit
    void add(const TrackState& s);
    // The kept states, with the last state given.
    std::vector<TrackState> states() const;

private:
    bool fits(const TrackState& to) const;
    std::vector<TrackState> kept_;
    std::vector<TrackState> pending_;  // given since the last kept state, in order
};

// An object's state about Earth's centre in the ICRF at the world's time (zero without Earth).
TrackState icrf_state(const host::World& world, const host::Object& object);
// A body's own right-handed axes (x to longitude 0, z to its north pole) in the ICRF.
Eigen::Quaterniond icrf_turn(const host::World& world, const host::Body& body);

// The greatest distance a thinned track strays from the states it was given (m): 1 m near
// Earth, growing with the distance from its centre (40 cm more per 100,000 km).
double track_tolerance(const host::Vec3& pos);

class ViewRecorder final : public FlightObserver {
public:
    static constexpr double sample_every = 1.0;     // s of simulated time between states looked at
    static constexpr double turn_every = 3600.0;    // s between the Moon's orientations
    static constexpr double hud_every = 1.0;        // s between looks at the focus vessel's HUD

    void event(const host::Event& e) override;
    std::optional<std::string> frame(const host::World& world) override;
    void sample(const host::World& world) override;
    double hud_rows_every() const override { return hud_every; }
    void hud_rows(const host::World& world, const host::HudPicture& picture) override;

    // Writes the view file (replacing path only once it is complete); throws InputError when it
    // cannot.
    void write(const std::filesystem::path& path, const std::vector<Mark>& moments,
               const std::optional<SurfacePlace>& target) const;

private:
    struct VesselTrack {
        std::string name, class_name;
        double from = 0.0, to = 0.0;
        ThinnedTrack track;
    };
    struct HudRows {
        double t = 0.0;
        std::string vessel;
        std::vector<std::string> rows;
    };
    void look(const host::World& world);

    double epoch_mjd_ = 0.0;
    double next_look_ = 0.0;
    double next_turn_ = 0.0;
    double end_ = 0.0;
    double earth_radius_ = 0.0, moon_radius_ = 0.0;
    std::vector<VesselTrack> vessels_;
    ThinnedTrack moon_;
    std::vector<std::pair<double, Eigen::Quaterniond>> moon_turn_;
    std::pair<double, Eigen::Quaterniond> last_turn_{0.0, Eigen::Quaterniond::Identity()};
    std::vector<std::pair<double, std::string>> focus_;
    std::vector<HudRows> hud_;
};

}  // namespace runner
